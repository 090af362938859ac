#ifndef DIGIT_REPORT_DIGIT_WALK_H
#define DIGIT_REPORT_DIGIT_WALK_H

#include <array>
#include <cstdint>

// The most decimal digits a 32-bit number has: 10, for any magnitude of 10^9 or more.
constexpr int max_digits = 10;

// One digit of a number with its 1-based position, counted from the most significant digit.
// The digit carries the number's sign: -9 to 9, and a zero digit is plain 0.
struct digit_pair {
  int position;
  int digit;
};

// What one walk over a number produces: `count` pairs in order, most significant first,
// then the sum of their digits (0 when there are none).
struct digit_walk {
  std::array<digit_pair, max_digits> pairs;
  int count;
  int sum;
};

// How many decimal digits the number has: 0 for 0, 10 for -2147483648.
int count_digits(std::int32_t number);

// Takes the number apart into its decimal digits, most significant first, and adds them up.
// It works on the signed value as given, so a negative number yields negative digits and a
// negative sum, and nothing overflows anywhere in the 32-bit range.
digit_walk walk_digits(std::int32_t number);

#endif
