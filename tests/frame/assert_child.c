/* SPDX-License-Identifier: MIT */
/* Fails an assertion COUNT times through the library and says on standard
 * output before and after each report what it is doing:
 *   q5_assert_child CONDITION LINE FILE [COUNT]
 * Exits with 0 when every report returned. */
#include <stdio.h>
#include <stdlib.h>

#include "q5util.h"

int main(int argc, char** argv) {
  int count;
  int i;
  if (argc < 4) {
    fprintf(stderr, "usage: q5_assert_child CONDITION LINE FILE [COUNT]\n");
    return 2;
  }
  count = argc > 4 ? atoi(argv[4]) : 1;
  for (i = 1; i <= count; ++i) {
    printf("asking %d\n", i);
    fflush(stdout);
    __q5assert(argv[1], (int32_t)atol(argv[2]), argv[3]);
    printf("returned %d\n", i);
    fflush(stdout);
  }
  return 0;
}
