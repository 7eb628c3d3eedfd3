/* The stand-in common-controls updater: the setup program only fetches and starts it;
   it says what it is and ends. */
#include <stdio.h>

int main(void) {
  printf("Common controls updater (stand-in): nothing to update\n");
  return 0;
}
