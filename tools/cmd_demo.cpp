// SPDX-License-Identifier: MIT
// demo: each family of the library used once, in a new temporary directory.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "q5util.hpp"

namespace q5tool {

namespace {

namespace fs = std::filesystem;

// Runs the library's containers, codings, logs, directory calls and option scanner on fixed inputs
// and prints what came back. RunDemo first makes a directory with a random number in its name,
// then calls Containers. It opens a log that Coding also writes to, calls Options, prints the log
// file and removes the directory unless -k was given. Once the directory exists, only a failed
// write of the first log line changes the exit status; other failures just show in the printed
// text.
void Containers() {
  q5::chained_list list;
  (void)list.push_back("second");
  (void)list.push_back("third");
  (void)list.push_front("first");
  // "first" was pushed to the front after the other two, so the loop prints first, second, third.
  std::printf("chained list: %u nodes:", static_cast<unsigned>(list.size()));
  for (const auto& node : list) std::printf(" %.*s", static_cast<int>(node.text().size()), node.text().data());
  (void)list.erase({});
  std::printf("\nchained list: deleting no node fails with \"%s\"\n", list.last_error_text().c_str());

  q5::fifo queue(16);
  (void)queue.push("hello");
  (void)queue.push("world!");
  // The queue already holds 5 + 6 = 11 bytes; 10 more would make 21, above the capacity of 16.
  const auto full = queue.push("0123456789");
  std::printf("fifo: capacity 16, %u blocks with %u bytes queued; a third of 10 bytes: \"%s\"\n",
              static_cast<unsigned>(queue.size()), static_cast<unsigned>(queue.bytes()),
              full ? "queued" : std::string(q5::to_string(full.error())).c_str());
  // Eight bytes span both blocks: "hello" and then "wor", which leaves 3 bytes queued.
  std::vector<std::byte> out(8);
  const auto got = queue.read(out);
  // The buffer has no terminating zero, so the count limits the print; a failed read prints as
  // empty text.
  std::printf("fifo: read 8 bytes across blocks: \"%.*s\", %u bytes left\n",
              static_cast<int>(got.value_or(0)), reinterpret_cast<const char*>(out.data()),
              static_cast<unsigned>(queue.bytes()));
}

void Coding(q5::log_ref log) {
  // "123456789" is the customary check input for CRCs, so the result can be compared with
  // published tables.
  std::printf("crc16: \"123456789\" -> %04X\n", static_cast<unsigned>(q5::crc16("123456789")));

  // Each data byte becomes two code bytes, so two characters need four.
  std::vector<std::byte> code(4), data(2);
  (void)q5::hamming_encode("Hi", code);
  std::printf("hamming: \"Hi\" -> %s\n", Hex(code).c_str());
  // Flips one bit in the third code byte, which belongs to the second character, 'i'.
  code[2] ^= std::byte{0x08};
  // Decoding the byte by itself shows how the flip is classified; the call on the whole block
  // shows whether the text survives.
  const auto flipped = q5::hamming_decode(static_cast<unsigned char>(code[2]));
  const bool decoded = q5::hamming_decode(code, data);
  std::printf("hamming: one bit flipped in code byte 2 (%s), decoded %s: \"%.*s\"\n",
              std::string(q5::to_string(flipped.result)).c_str(), decoded ? "whole" : "with a failure",
              2, reinterpret_cast<const char*>(data.data()));

  const auto sequence = q5::make_sequence(5);
  if (sequence) {
    std::printf("sequence: register length 5, %u bytes: %s\n", static_cast<unsigned>(sequence->size()),
                Hex(*sequence).c_str());
    const auto logged = q5::log_sequence(log, *sequence);
    std::printf("sequence: its bit string %s to the log: %s\n", logged ? "written" : "not written",
                q5::bit_string(*sequence).c_str());
  }

  std::string message = "attack at dawn";
  // The span refers to the characters of message itself, so both calls change the string in place.
  // The scrambled bytes may not be printable, hence Hex.
  std::span<std::byte> block = std::as_writable_bytes(std::span<char>(message));
  (void)q5::randomize(block);
  std::printf("randomize: \"attack at dawn\" -> %s\n", Hex(block).c_str());
  (void)q5::unrandomize(block);
  std::printf("unrandomize: back to \"%s\"\n", message.c_str());
  std::printf("bits: 'A' -> %s\n", q5::bit_string(static_cast<unsigned char>('A')).c_str());
}

void Options() {
  const char* argv[] = {"demo", "-fname", "file", "-v", "-x"};
  // "f:v" gives -f a value and -v none, so "-fname" carries "name"; -x is left out to show an
  // unknown letter.
  q5::option_scanner scanner("f:v", 5, argv);
  std::printf("options: scanning demo -fname file -v -x with \"f:v\":");
  while (const auto option = scanner.next()) {
    std::printf(" '%c'", option->letter);
    if (!option->value.empty()) std::printf("=%s", option->value.c_str());
  }
  std::printf("\n");
}

}  // namespace

int RunDemo(const Args& args) {
  if (!args.operands.empty()) return Usage("demo", "takes no arguments: " + args.operands[0]);
  std::error_code ec;
  std::random_device seed;
  // The random number keeps runs apart. If the lookup fails, ec is tested before anything is
  // created.
  const fs::path base = fs::temp_directory_path(ec) / ("q5util-demo-" + std::to_string(seed()));
  if (ec) {
    Error("demo", "no temporary directory: " + ec.message());
    return kFailed;
  }

  // Creating "logs" also creates base above it.
  const auto made = q5::create_directories((base / "logs").string());
  if (!made) {
    Error("demo", "cannot create " + (base / "logs").string() + ": " + std::string(q5::to_string(made.error())));
    return kFailed;
  }
  std::printf("directories: created %s\n", made->path.c_str());
  const fs::path dir = base / "logs";
  // base / "none" is not created, so the second status is that of a missing path.
  std::printf("directories: %s is \"%s\"; %s is \"%s\"\n", dir.string().c_str(),
              std::string(q5::to_string(q5::dir_attributes(dir.string()))).c_str(),
              (base / "none").string().c_str(),
              std::string(q5::to_string(q5::dir_attributes((base / "none").string()))).c_str());

  Containers();

  const std::string log_path = (dir / "demo.log").string();
  int status = kOk;
  {
    // The inner block ends the three logs before the file is read back and the directory removed.
    q5::log_file log(log_path, {.app = "demo", .timeout_ms = 5000, .flags = q5::log_flags::to_file,
                                .time_stamp = true});
    const bool written = log.write("start", "one line of the demo");
    std::printf("log file: a line %s %s\n", written ? "appended to" : "NOT written to", log_path.c_str());
    if (!written) status = kFailed;
    // Coding writes its sequence through this log, so log must outlive the call.
    Coding(log);

    q5::debug_log on((dir / "debug.log").string(), true, {.app = "demo", .time_stamp = false});
    // This log is switched off, and the fs::exists test below checks that its write created no
    // file.
    q5::debug_log off((dir / "never.log").string(), false);
    const bool on_written = on.write("debug", "switched on");
    const bool off_written = off.write("debug", "switched off");
    std::printf("debug log: switched on %s, switched off %s (no file %s)\n",
                on_written ? "writes" : "did not write", off_written ? "wrote" : "writes nothing",
                fs::exists(dir / "never.log", ec) ? "?!" : "created");
  }
  Options();
  std::printf("assertion report: not shown here, since it waits for the user's answer\n");

  // Binary mode shows the line ends as they are stored.
  std::ifstream in(log_path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("\n%s:\n%s", log_path.c_str(), content.c_str());
  // Windows normally refuses to delete a file that is still open, so the stream is closed before
  // remove_all.
  in.close();

  if (args.Has('k')) {
    std::printf("\nkept %s\n", base.string().c_str());
  } else {
    // With ec passed, a failed removal does not throw and leaves the status as it was.
    fs::remove_all(base, ec);
  }
  return status;
}

}  // namespace q5tool
