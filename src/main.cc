#include <cstdint>
#include <iostream>
// WASI has no signals, and its <csignal> refuses to compile unless signals are emulated. There
// a write to a reader that has gone away simply fails, which is what ignoring SIGPIPE gives
// elsewhere.
#if !defined(__wasi__)
#include <csignal>
#endif

#include "digit_walk.h"

int main() {
#ifdef SIGPIPE
  // A reader that has gone away makes writes fail quietly instead of killing the run, which
  // still goes on to its closing read and ends with status 0.
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
#endif
  std::cout << "Enter Number: ";
  std::int32_t number = 0;  // stays 0 when the read supplies no value
  std::cin >> number;       // std::cin is tied to std::cout: the prompt is flushed first

  const digit_walk walk = walk_digits(number);
  for (int i = 0; i < walk.count; ++i) {
    const digit_pair& pair = walk.pairs[static_cast<std::size_t>(i)];
    std::cout << " Number " << pair.position << " = " << pair.digit << std::endl;
  }
  std::cout << "\n Summa all number: " << walk.sum << std::endl;

  std::int32_t closing_value = 0;  // read only to hold the window until a value is typed
  std::cin >> closing_value;
  return 0;
}
