/* SPDX-License-Identifier: MIT */
/* One writer's lines through the shipped library: one_writer FILE LINES
 * STAMP. Exits 0 when every line was written. */
#include <stdio.h>
#include <stdlib.h>

#include "q5util.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int lines = atoi(argv[2]);
  LogFile log = LogCreate(argv[1], "writer", 0xFFFFFFFFu, LOG_TO_FILE, atoi(argv[3]));
  if (log == NULL) return 3;
  int failed = 0;
  for (int i = 0; i < lines; ++i) {
    if (Log(log, "label", "a line of a usual length, with a number: 1234567890") != 1) ++failed;
  }
  LogDestroy(log);
  return failed == 0 ? 0 : 1;
}
