/* The floor for digit-report's benchmark: the same dialogue and report, written with stdio in
 * C and linked statically. It makes the same system calls (a flush before each read and after
 * each line), so the difference in cost is the runtime's, not the work's. */
#include <signal.h>
#include <stdio.h>

int main(void) {
  signal(SIGPIPE, SIG_IGN);
  fputs("Enter Number: ", stdout);
  fflush(stdout);
  int number = 0;
  if (scanf("%d", &number) != 1) number = 0;

  int count = 0;
  for (int rest = number; rest != 0; rest /= 10) ++count;
  int power = 1;
  for (int k = 1; k < count; ++k) power *= 10;
  int sum = 0;
  for (int position = 1; position <= count; ++position) {
    int digit = (number / power) % 10;
    printf(" Number %d = %d\n", position, digit);
    fflush(stdout);
    sum += digit;
    power /= 10;
  }
  printf("\n Summa all number: %d\n", sum);
  fflush(stdout);
  int closing_value = 0;
  if (scanf("%d", &closing_value) != 1) closing_value = 0;
  return 0;
}
