/*
 * Runs a table of numbers through count_digits and walk_digits, comparing count, positions, digits
 * and sum, then probes count_digits alone around powers of ten.
 */
#include "digit_walk.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct walk_case {
  std::int32_t number;
  std::vector<int> digits;  // most significant first; position i + 1 holds digits[i]
  int sum;
};

TEST(digit_walk, yields_numbered_signed_digits_and_their_sum) {
  // The minimum has no positive 32-bit counterpart, so its row would expose code that negates
  // first; its last digit is -8, giving -47 against 46 for the maximum.
  const std::vector<walk_case> cases = {
      {0, {}, 0},
      {7, {7}, 7},
      {-9, {-9}, -9},
      {407, {4, 0, 7}, 11},
      {-105, {-1, 0, -5}, -6},
      {1000000000, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
      {-1000000000, {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {1999999999, {1, 9, 9, 9, 9, 9, 9, 9, 9, 9}, 82},
      {std::numeric_limits<std::int32_t>::max(), {2, 1, 4, 7, 4, 8, 3, 6, 4, 7}, 46},
      {std::numeric_limits<std::int32_t>::min(), {-2, -1, -4, -7, -4, -8, -3, -6, -4, -8}, -47},
  };
  for (const walk_case& c : cases) {
    // Names the failing row, since all rows share these assertions.
    SCOPED_TRACE(c.number);
    const int expected_count = static_cast<int>(c.digits.size());
    EXPECT_EQ(count_digits(c.number), expected_count);

    const digit_walk walk = walk_digits(c.number);
    // Must stop the test on a mismatch: a larger walk.count would make the loop index past the end
    // of c.digits.
    ASSERT_EQ(walk.count, expected_count);
    for (int i = 0; i < walk.count; ++i) {
      const digit_pair& pair = walk.pairs[static_cast<std::size_t>(i)];
      EXPECT_EQ(pair.position, i + 1);
      EXPECT_EQ(pair.digit, c.digits[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(walk.sum, c.sum);
  }
}

TEST(count_digits, changes_at_each_power_of_ten) {
  EXPECT_EQ(count_digits(9), 1);
  EXPECT_EQ(count_digits(10), 2);
  EXPECT_EQ(count_digits(-99), 2);
  EXPECT_EQ(count_digits(-100), 3);
  EXPECT_EQ(count_digits(999999999), 9);
  EXPECT_EQ(count_digits(-999999999), 9);
}

}  // namespace
