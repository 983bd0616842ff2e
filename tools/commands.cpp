// SPDX-License-Identifier: MIT
// The command table: names, synopses, help texts and options.
#include "cli.h"

namespace q5tool {

namespace {

// Holds the constant table that drives the program. main walks it through Commands() to list the
// commands, to find the one named by argv[1], to hand its row to ParseArgs, and then to print its
// help or call its function. A row with options refers to one of the arrays defined ahead of it,
// and a row without any has empty braces there.
constexpr OptionDef kSequence[] = {{'b', "bits", false}};
// The last field is true for an option that takes a value: RunLog reads f, a, l and t with
// options.at, but only tests n and c with Has. A letter changed here must change there too. The
// table cannot say that --file is required, so RunLog checks that itself.
constexpr OptionDef kLog[] = {
    {'f', "file", true},     {'a', "app", true},      {'l', "label", true},
    {'n', "no-time", false}, {'c', "console", false}, {'t', "timeout", true},
};
constexpr OptionDef kDemo[] = {{'k', "keep", false}};

// main compares names exactly and stops at the first match, so a second row with the same name
// would never run. The general help lists rows in this order and pads names to 12 characters;
// unrandomize, with 11, still fits. Help texts end without a newline because main adds it. They
// are written by hand beside the option arrays, so a new option needs an entry in both. The 5000
// in the log help is not set by RunLog: without -t it leaves timeout_ms at the default of
// q5::log_options, which this text has to match.
constexpr Command kCommands[] = {
    {"crc16", "crc16 [FILE...]", "the CRC-16 checksum of files or of standard input",
     "Prints the CRC-16 of each FILE (standard input when none is given, or for -)\n"
     "as four hexadecimal digits, two spaces and the name.",
     {}, RunCrc16},
    {"hamming", "hamming encode|decode [FILE]", "Hamming 8/4 coding and decoding of a byte stream",
     "encode: writes two Hamming 8/4 code bytes for each byte of FILE or standard\n"
     "input to standard output, the low nibble first.\n"
     "decode: turns code bytes back into bytes, correcting one bit error per code\n"
     "byte; an odd last code byte gives one byte with only its low nibble. Stops\n"
     "with exit status 1 at a code byte that cannot be corrected, after writing the\n"
     "bytes decoded before it.",
     {}, RunHamming},
    {"randomize", "randomize [FILE...]", "combines blocks with the pseudo-random sequence of their length",
     "Combines each FILE in place (or standard input, written to standard output)\n"
     "with the pseudo-random sequence chosen by its length. At most 131072 bytes.\n"
     "A FILE is rewritten where it is: through a symbolic link its target, and with\n"
     "several hard links the one file that they all name. A FILE that you may not\n"
     "write is refused and stays as it is; nothing is written before the whole new\n"
     "content is ready, and when writing fails the old content is put back.",
     {}, RunRandomize},
    {"unrandomize", "unrandomize [FILE...]", "undoes randomize",
     "Undoes randomize: the same operation on a block of the same length.", {},
     RunUnrandomize},
    {"bits", "bits [FILE]", "the bits of a file or of standard input as text",
     "Writes the bits of FILE or standard input as characters 0 and 1, most\n"
     "significant bit of each byte first, in lines of 60 characters.",
     {}, RunBits},
    {"sequence", "sequence [--bits] L", "the pseudo-random sequence of a register length",
     "Writes the pseudo-random sequence of register length L (5 to 20), 2^(L-3)\n"
     "bytes, to standard output.\n"
     "  -b, --bits   as bit-string lines of 60 characters instead of raw bytes",
     kSequence, RunSequence},
    {"log", "log --file F [--app A] [--label L] [--no-time] [--console] [--timeout MS] TEXT...",
     "appends one line to a log file shared with other writers",
     "Appends one line, the TEXT arguments joined by spaces, to the log file F,\n"
     "taking turns with every other writer of F. Exit status 1 when the line was\n"
     "not written.\n"
     "  -f, --file F       the log file (required)\n"
     "  -a, --app A        application column\n"
     "  -l, --label L      label column\n"
     "  -n, --no-time      no time stamp\n"
     "  -c, --console      copy the line to standard output\n"
     "  -t, --timeout MS   wait at most MS milliseconds for the file's lock (5000)",
     kLog, RunLog},
    {"mkdir", "mkdir PATH...", "creates directories with their parents, undone on failure",
     "Creates each PATH with every missing parent; a failure part of the way removes\n"
     "again the directories it created. Prints each path as tidied by the library.",
     {}, RunMkdir},
    {"attr", "attr PATH...", "what paths name: directory, file, nothing, ...",
     "Prints what each PATH names: exists (a directory), read-only (a directory\n"
     "without write permission), not-a-directory, not-found, access-denied or\n"
     "path-too-long, then two spaces and the path. Exit status 0 when every PATH\n"
     "exists (the first three), 1 otherwise.",
     {}, RunAttr},
    {"demo", "demo [--keep]", "each family of the library once",
     "Uses each family of the library once, in a new temporary directory, and\n"
     "prints what it did.\n"
     "  -k, --keep   keep the temporary directory (its log files) afterwards",
     kDemo, RunDemo},
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run; its length comes from
// the array, so a new row needs no count changed.
std::span<const Command> Commands() { return kCommands; }

}  // namespace q5tool
