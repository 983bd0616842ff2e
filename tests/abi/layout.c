/* SPDX-License-Identifier: MIT */
/* The layout that programs built against q5util.h rely on, pinned by value
 * for each target: the DbgLog record, the handles, the two tables, the types
 * of the parameters, and every constant with its value, size and signedness.
 * A C99 program against the real shared library, so the record that the
 * library fills is read at the pinned offsets too. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "q5util.h"

#if defined(__x86_64__) || defined(_WIN64) || defined(__aarch64__) || defined(__s390x__)
#  define POINTER 8u
#  define RECORD_SIZE 1040u
#  define RECORD_ALIGN 8u
#  define OFFSET_ENABLED 8u
#  define OFFSET_BUFFER 12u
#elif defined(__i386__) || defined(_M_IX86)
#  define POINTER 4u
#  define RECORD_SIZE 1032u
#  define RECORD_ALIGN 4u
#  define OFFSET_ENABLED 4u
#  define OFFSET_BUFFER 8u
#else
#  error "no layout pinned for this target"
#endif

static int failures = 0;

static void expect(unsigned long long actual, unsigned long long expected, const char* what) {
    if (actual != expected) {
        fprintf(stderr, "FAILED: %s is %llu, pinned %llu\n", what, actual, expected);
        ++failures;
    }
}

struct AlignProbe {
    char c;
    struct DbgLogRecord record;
};

/* value, size in bytes, 1 for an unsigned type */
#define CONSTANT(name, value, size, is_unsigned) \
    {#name, (unsigned long long)(name), sizeof(name), (name) * 0 - 1 > 0, value, size, is_unsigned},

struct Constant {
    const char* name;
    unsigned long long value;
    size_t size;
    int is_unsigned;
    unsigned long long pinned_value;
    size_t pinned_size;
    int pinned_unsigned;
};

static const struct Constant constants[] = {
    CONSTANT(CHNLIST_NO_ERROR, 0x600023A0u, 4, 1)
    CONSTANT(CHNLIST_MEMORY_ERROR, 0x600023A1u, 4, 1)
    CONSTANT(CHNLIST_INVALID_PARAMETER, 0x600023A2u, 4, 1)
    CONSTANT(FIFO_NO_ERROR, 0x60002472u, 4, 1)
    CONSTANT(FIFO_INVALID_PARAMETER, 0x60002473u, 4, 1)
    CONSTANT(FIFO_FULL, 0x60002474u, 4, 1)
    CONSTANT(FIFO_NOT_ENOUGH_MEMORY, 0x60002475u, 4, 1)
    CONSTANT(FIFO_EMPTY, 0x60002476u, 4, 1)
    CONSTANT(FIFO_INVALID_DATA, 0x60002477u, 4, 1)
    CONSTANT(LOG_LOCK_TAKEN, 0u, 4, 1)
    CONSTANT(LOG_LOCK_TIMEOUT, 258u, 4, 1)
    CONSTANT(LOG_LOCK_FAILED, 0xFFFFFFFFu, 4, 1)
    CONSTANT(LOG_TO_FILE, 1u, 4, 1)
    CONSTANT(LOG_TO_CONSOLE, 4u, 4, 1)
    CONSTANT(HAMMING_UNCORRECTABLE, 0, 4, 0)
    CONSTANT(HAMMING_NO_ERROR, 1, 4, 0)
    CONSTANT(HAMMING_CORRECTED, 2, 4, 0)
    CONSTANT(PSEUDORANDOM_NO_ERROR, 0, 4, 0)
    CONSTANT(PSEUDORANDOM_INVALID_PARAMETER, 1, 4, 0)
    CONSTANT(PSEUDORANDOM_BUFFER_TOO_SMALL, 2, 4, 0)
    CONSTANT(PSEUDORANDOM_SEQUENCE_TOO_SHORT, 3, 4, 0)
    CONSTANT(PSEUDORANDOM_NOT_ENOUGH_MEMORY, 4, 4, 0)
    CONSTANT(DIR_CREATED, 0, 4, 0)
    CONSTANT(DIR_NOT_ENOUGH_MEMORY, 2, 4, 0)
    CONSTANT(DIR_NOT_FOUND, 13, 4, 0)
    CONSTANT(DIR_ACCESS_DENIED, 14, 4, 0)
    CONSTANT(DIR_READ_ONLY, 15, 4, 0)
    CONSTANT(DIR_EXISTS, 16, 4, 0)
    CONSTANT(DIR_NOT_A_DIRECTORY, 17, 4, 0)
    CONSTANT(DIR_INVALID_PATH, 18, 4, 0)
    CONSTANT(DIR_PATH_TOO_LONG, 19, 4, 0)
};

int main(void) {
    size_t i;
    DbgLog log;
    void* owned = NULL;
    int32_t enabled = 0;

    /* The record and the handles. */
    expect(sizeof(struct DbgLogRecord), RECORD_SIZE, "sizeof(struct DbgLogRecord)");
    expect(offsetof(struct AlignProbe, record), RECORD_ALIGN, "alignment of struct DbgLogRecord");
    expect(offsetof(struct DbgLogRecord, pLog), 0, "offsetof(pLog)");
    expect(sizeof(((DbgLog)0)->pLog), POINTER, "sizeof(pLog)");
    expect(offsetof(struct DbgLogRecord, bEnabled), OFFSET_ENABLED, "offsetof(bEnabled)");
    expect(sizeof(((DbgLog)0)->bEnabled), 4, "sizeof(bEnabled)");
    expect(offsetof(struct DbgLogRecord, chBuffer), OFFSET_BUFFER, "offsetof(chBuffer)");
    expect(sizeof(((DbgLog)0)->chBuffer), 1024, "sizeof(chBuffer)");
    expect(sizeof(DbgLog), POINTER, "sizeof(DbgLog)");
    expect(sizeof(ChnList), POINTER, "sizeof(ChnList)");
    expect(sizeof(ChnListNode), POINTER, "sizeof(ChnListNode)");
    expect(sizeof(Fifo), POINTER, "sizeof(Fifo)");
    expect(sizeof(LogFile), POINTER, "sizeof(LogFile)");

    /* The tables, as declared and as exported. */
    expect(sizeof chHammingEncodeTable, 16, "sizeof(chHammingEncodeTable)");
    expect(sizeof chHammingDecodeTable, 256, "sizeof(chHammingDecodeTable)");
    expect(chHammingEncodeTable[15], 0xEA, "chHammingEncodeTable[15]");
    expect(chHammingDecodeTable[255], 0x1E, "chHammingDecodeTable[255]"); /* one bit from 0xFD, nibble 14 */

    /* The parameter and result types that are not of fixed width. */
    expect(sizeof(int), 4, "sizeof(int)");
    expect(sizeof(unsigned char), 1, "sizeof(unsigned char)");
    expect(sizeof(void*), POINTER, "sizeof(void*)");
    expect(sizeof(HammingEncoder(0)), 1, "sizeof(HammingEncoder's result)");
    expect(sizeof(Get_CRC16_CheckSum(NULL, 0)), 2, "sizeof(Get_CRC16_CheckSum's result)");
    expect(sizeof(ChnListGetLastError(NULL, NULL, 0)), 4, "sizeof(ChnListGetLastError's result)");
    expect(sizeof(GetCmdLineOpt("", 0, "", &(int8_t){0}, NULL)), 1, "sizeof(GetCmdLineOpt's result)");

    for (i = 0; i < sizeof constants / sizeof constants[0]; ++i) {
        const struct Constant* c = &constants[i];
        char what[80];
        snprintf(what, sizeof what, "%s", c->name);
        expect(c->value, c->pinned_value, what);
        snprintf(what, sizeof what, "sizeof(%s)", c->name);
        expect(c->size, c->pinned_size, what);
        snprintf(what, sizeof what, "unsigned type of %s", c->name);
        expect((unsigned long long)c->is_unsigned, (unsigned long long)c->pinned_unsigned, what);
    }

    /* A record made by the library, read at the pinned offsets: switched on
     * without LOG_TO_FILE, so no file is made. */
    log = DbgLogCreate("q5_layout.log", NULL, 0, 0, 0, 0x5A5A);
    if (log == NULL) {
        fprintf(stderr, "FAILED: DbgLogCreate\n");
        return 1;
    }
    memcpy(&owned, (const char*)log + 0, POINTER);
    memcpy(&enabled, (const char*)log + OFFSET_ENABLED, 4);
    expect(owned != NULL, 1, "the record's pLog at offset 0");
    expect((unsigned long long)enabled, 0x5A5A, "the record's bEnabled at its offset");
    DbgLogDestroy(log);

    if (failures == 0) printf("layout: %u constants and the record as pinned\n", (unsigned)(sizeof constants / sizeof constants[0]));
    return failures == 0 ? 0 : 1;
}
