#include "digit_walk.h"

int count_digits(std::int32_t number) {
  int count = 0;
  for (std::int32_t rest = number; rest != 0; rest /= 10) {
    ++count;
  }
  return count;
}

digit_walk walk_digits(std::int32_t number) {
  digit_walk walk{};
  walk.count = count_digits(number);

  // The place value of the leading digit. It stays positive and at most 10^9, so dividing the
  // number by it never overflows, not even for -2147483648.
  std::int32_t leading_power = 1;
  for (int k = 1; k < walk.count; ++k) {
    leading_power *= 10;
  }

  for (int position = 1; position <= walk.count; ++position) {
    // Division and remainder both truncate toward zero, so each digit takes the number's sign.
    // leading_power is 10^(count - position) here, never 0.
    const int digit = (number / leading_power) % 10;  // NOLINT(clang-analyzer-core.DivideZero)
    walk.pairs[static_cast<std::size_t>(position - 1)] = digit_pair{position, digit};
    walk.sum += digit;
    leading_power /= 10;
  }
  return walk;
}
