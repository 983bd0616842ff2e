/* SPDX-License-Identifier: MIT */
/* Uses each implemented family of q5util once and prints what it got. */
#include <stdio.h>
#include <string.h>

#include "q5util.h"

static void containers(void) {
    char text[64];
    ChnList list = ChnListCreate();
    ChnListNode node;
    if (list == NULL) return;
    ChnListAddAfter(list, NULL, "first", 6);
    ChnListAddAfter(list, NULL, "second", 7);
    ChnListAddBefore(list, NULL, "zeroth", 7);
    printf("chained list: %u nodes:", (unsigned)ChnListGetCount(list));
    for (node = ChnListFirst(list); node != NULL; node = ChnListNext(list, node)) {
        printf(" %s", (const char*)ChnListGetPtr(list, node));
    }
    ChnListGetPtr(list, NULL);
    printf("\nchained list: after a bad call the status reads 0x%08X \"%s\"\n",
           (unsigned)ChnListGetLastError(list, text, sizeof text), text);
    ChnListDestroy(list);
}

static void coding(void) {
    const char* message = "123456789";
    unsigned char code[4];
    unsigned char data[2] = {0};
    const unsigned char input[2] = {0x12, 0xA5};
    printf("crc16: \"%s\" -> 0x%04X\n", message, (unsigned)Get_CRC16_CheckSum(message, 9));
    HammingEncodeBuffer(input, 2, code, sizeof code);
    printf("hamming: 12 A5 -> %02X %02X %02X %02X\n", code[0], code[1], code[2], code[3]);
    code[1] ^= 0x01; /* one bit error */
    {
        int result = HammingDecodeBuffer(code, 4, data, 2);
        printf("hamming: decoded with one bit flipped: result %d, %02X %02X\n", result, data[0],
               data[1]);
    }
}

/* A failed assertion: asks whether to end the process (on a terminal, the
 * answer is read from it). Yes ends the program abnormally. */
static void assertion(void) {
    int value = 0;
    if (!(value != 0)) __q5assert("value != 0", __LINE__, __FILE__);
    printf("assertion: answered No, the program goes on\n");
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "assert") == 0) {
        assertion();
        return 0;
    }
    containers();
    coding();
    printf("assertion report: run with the argument \"assert\" to fail an assertion\n");
    return 0;
}
