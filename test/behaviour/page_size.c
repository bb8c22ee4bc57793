/* Prints the page size the system gives this program. */
#include <stdio.h>
#include <unistd.h>

int main(void) {
  printf("page size %ld\n", sysconf(_SC_PAGESIZE));
  return 0;
}
