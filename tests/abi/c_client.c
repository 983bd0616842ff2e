/* SPDX-License-Identifier: MIT */
/* A C99 program that uses the library only through its header and its
 * exports: it fails when a name, a signature or a data export is wrong. */
#include <stdio.h>
#include <string.h>

#include "q5util.h"

static int failures = 0;

static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    char text[40];
    ChnList list = ChnListCreate();
    ChnListNode node;
    unsigned char code[2];
    unsigned char data = 0;

    check(list != NULL, "ChnListCreate");
    node = ChnListAddAfter(list, NULL, "abc", 3);
    check(node != NULL && ChnListGetCount(list) == 1, "ChnListAddAfter");
    check(memcmp(ChnListGetPtr(list, node), "abc", 3) == 0, "ChnListGetPtr");
    check(ChnListGetLastError(list, text, sizeof text) == CHNLIST_NO_ERROR &&
              strcmp(text, "No error") == 0,
          "ChnListGetLastError");
    ChnListDestroy(list);

    check(chHammingEncodeTable[0] == 0x15 && chHammingEncodeTable[15] == 0xEA,
          "chHammingEncodeTable");
    check(chHammingDecodeTable[0x15] == 0x00 && chHammingDecodeTable[0x16] == 0xFF,
          "chHammingDecodeTable");
    check(HammingEncodeBuffer((const unsigned char*)"\x12", 1, code, 2) == 1 &&
              code[0] == 0x49 && code[1] == 0x02,
          "HammingEncodeBuffer");
    check(HammingDecodeBuffer(code, 2, &data, 1) == 1 && data == 0x12, "HammingDecodeBuffer");
    check(Get_CRC16_CheckSum("123456789", 9) == 0x593C, "Get_CRC16_CheckSum");

    if (failures == 0) printf("1 passed, 0 failed\n");
    return failures == 0 ? 0 : 1;
}
