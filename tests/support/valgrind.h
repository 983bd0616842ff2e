/* SPDX-License-Identifier: MIT */
// RUNNING_ON_VALGRIND: non-zero under valgrind, where the heavier tests
// shrink their work; 0 where valgrind's header is missing.
#pragma once

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#ifndef RUNNING_ON_VALGRIND
#define RUNNING_ON_VALGRIND 0
#endif
