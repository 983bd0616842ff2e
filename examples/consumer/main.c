/* SPDX-License-Identifier: MIT */
/* Links against an installed q5util and checks a few results. */
#include <stdio.h>
#include <string.h>

#include <q5util.h>

#if !defined(Q5UTIL_VERSION_MAJOR) || Q5UTIL_VERSION_MAJOR < 1
#error "q5util.h gives no version"
#endif

/* Chains the checks through ok, so that the first failure skips the remaining ones, and reports
   the outcome as a printed line and the exit code. */
int main(void) {
    char text[32];
    ChnList list = ChnListCreate();
    int ok = list != NULL;
    /* The size 9 is 8 letters plus the terminating zero, which the strcmp below relies on. */
    ok = ok && ChnListAddAfter(list, NULL, "consumer", 9) != NULL;
    ok = ok && strcmp((const char*)ChnListGetPtr(list, ChnListFirst(list)), "consumer") == 0;
    ok = ok && ChnListGetLastError(list, text, sizeof text) == CHNLIST_NO_ERROR;
    ok = ok && Get_CRC16_CheckSum("123456789", 9) == 0x593C;
    ok = ok && chHammingEncodeTable[10] == 0x8C;
    ChnListDestroy(list);
    printf("consumer (q5util %s): %s\n", Q5UTIL_VERSION_STRING, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
