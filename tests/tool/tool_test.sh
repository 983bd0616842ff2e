#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every command of the q5util tool as a process and checks its exit
# status, standard output and standard error, with binary input included.
# Usage: tool_test.sh TOOL SOURCE_DIR [WINDOWS [PROGRAM LIBRARY [EMULATOR...]]]
#   WINDOWS 1: run under Wine. PROGRAM: the tool's own file (TOOL may be a
#   launcher); LIBRARY: the shared library it loads, - for none; EMULATOR:
#   the command that starts PROGRAM in a cross build. These three give the
#   copy that another user runs.
set -u
tool=$1
source=$2
windows=${3:-0}
program=${4:-$tool}
library=${5:--}
if [ $# -gt 5 ]; then shift 5; else shift $#; fi
# Q5_TOOL_EMULATED=1: the tool runs under qemu-user, whose own address space
# is far larger than any limit below, so the memory checks run without it.
emulated=${Q5_TOOL_EMULATED:-0}

work=$(mktemp -d "${TMPDIR:-/tmp}/q5util-tool-test.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

# Caps the virtual memory of the subshell at 50 MB (not under an emulator).
limit_memory() {
  if [ "$emulated" != 1 ]; then ulimit -v 50000; fi
}

# run [< input] ARGS...: the tool's status in $status, its output in out, err.
run() {
  if [ "$windows" = 1 ]; then
    # Under load, Wine's own loader now and then fails to start the program
    # at all and says so on standard output; nothing of the tool ran then
    # (no file was touched), so the run is tried again, twice at most.
    for attempt in 1 2 3; do
      "$source/scripts/wine-run.sh" "$tool" "$@" >out 2>err
      status=$?
      if ! grep -q "Application could not be started" out err; then break; fi
      echo "note: Wine could not start the tool (try $attempt): $*" >&2
    done
  else
    "$tool" "$@" >out 2>err
    status=$?
  fi
}

fail() {
  echo "FAIL: $*"
  echo "  status $status; stdout: $(od -An -c out | head -c 300)"
  echo "  stderr: $(head -c 300 err)"
  failures=$((failures + 1))
}

# expect STATUS TEXT NAME: exit status and the whole standard output.
expect() {
  if [ "$status" != "$1" ] || [ "$(cat out)" != "$2" ]; then fail "$3 (wanted status $1, output '$2')"; fi
}
# expect_bytes STATUS FILE NAME: exit status and output byte for byte.
expect_bytes() {
  if [ "$status" != "$1" ] || ! cmp -s out "$2"; then fail "$3 (wanted status $1 and the bytes of $2)"; fi
}
# expect_error STATUS PATTERN NAME: failure status, nothing on standard
# output, and a message matching PATTERN on standard error.
expect_error() {
  if [ "$status" != "$1" ] || [ -s out ] || ! grep -q -- "$2" err; then fail "$3 (wanted status $1 and '$2' on stderr)"; fi
}
# expect_usage CMD PATTERN NAME: a wrong command line, told in two lines,
# "q5util CMD: ..." and where to find help.
# (Standard error is a text stream: on Windows its lines end in CR LF.)
expect_usage() {
  prefix="q5util${1:+ $1}"
  tr -d '\r' <err >err.lines
  if [ "$status" != 2 ] || [ -s out ] || [ "$(wc -l <err.lines)" -ne 2 ] ||
     ! head -n 1 err.lines | grep -q -- "^$prefix: .*$2" || [ "$(tail -n 1 err.lines)" != "Try '$prefix --help'." ]; then
    fail "$3 (wanted status 2, '$prefix: ...$2' and the hint to --help on stderr)"
  fi
}
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }
# native: true when the tool runs natively (not under Wine).
native() { [ "$windows" != 1 ]; }
# as_other CMD...: runs the tool as another user when this is root (the
# checks of permissions mean nothing to root), or as this user otherwise.
# That user runs a copy in the work directory ($other/run): the build tree
# may be closed to it (a checkout in a home directory of mode 0700).
other_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
as_other() {
  if [ "$(id -u)" = 0 ]; then
    other_user "$other/run" "$@" >out 2>err
    status=$?
  else
    "$tool" "$@" >out 2>err
    status=$?
  fi
}
other_owns() { if [ "$(id -u)" = 0 ]; then chown nobody "$@"; fi; }
# quote WORD: WORD as one word of a shell command.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
# The copy: the program and its library, and a launcher that starts the
# program (under the emulator, the remaining arguments) with that library.
other=$work/other
if [ "$(id -u)" = 0 ] && [ "$windows" != 1 ]; then
  mkdir "$other" && cp "$program" "$other/q5util" || exit 1
  if [ "$library" != - ]; then cp "$library" "$other/" || exit 1; fi
  {
    echo '#!/bin/sh'
    if [ "$library" != - ]; then echo "LD_LIBRARY_PATH=$(quote "$other"); export LD_LIBRARY_PATH"; fi
    printf 'exec'
    for word in "$@" "$other/q5util"; do printf ' %s' "$(quote "$word")"; done
    echo ' "$@"'
  } >"$other/run"
  printf '#!/bin/sh\n' >"$other/probe"
  chmod 755 "$other" "$other"/*
fi
# other_reachable: true when the other user can start programs from the
# copy's directory; otherwise tells why the cases run as that user are left
# out. Only the work directory's place (TMPDIR) can keep them from running:
# a copy that is reached and still does not run fails those cases.
other_reachable() {
  if [ "$(id -u)" != 0 ]; then return 0; fi
  if ! other_user test -x "$other"; then
    echo "SKIP: the checks as another user: user nobody cannot enter $other (TMPDIR=${TMPDIR:-})"
    return 1
  fi
  if ! "$other/probe" 2>/dev/null; then
    echo "SKIP: the checks as another user: no program starts from $other (a file system mounted noexec?)"
    return 1
  fi
}

# Binary input: line ends, Ctrl-Z, zero and high bytes.
printf '\r\n\032\000\377\r\nA\n' >binary.bin
printf '' >empty.bin

# ---- tool-wide options ----------------------------------------------------
run --version;            expect 0 "q5util ${Q5_VERSION:-1.0.0}
Copyright (c) the q5util authors
License: MIT" "--version"
run --help
if [ "$status" != 0 ] || [ "$(grep -c '^  [a-z0-9]\{1,\}  \{1,\}[a-zA-Z]' out)" -ne 10 ] ||
   ! grep -q "^  crc16  *the CRC-16 checksum" out || ! grep -q "^  demo  *each family" out; then
  fail "--help lists every command with one line of description"
fi
for command in crc16 hamming randomize unrandomize bits sequence log mkdir attr demo; do
  run "$command" --help
  if [ "$status" != 0 ] || ! head -n 1 out | grep -q "^usage: q5util $command"; then fail "$command --help"; fi
  run "$command" -h
  if [ "$status" != 0 ] || ! head -n 1 out | grep -q "^usage: q5util $command"; then fail "$command -h"; fi
done
run;                      expect_usage "" "no command given" "no command"
run frobnicate;           expect_usage "" "unknown command: frobnicate" "unknown command"
run crc16 -x;             expect_usage crc16 "unknown option -x" "unknown short option"
run crc16 --nope;         expect_usage crc16 "unknown option --nope" "unknown long option"
run sequence -bx 5;       expect_usage sequence "unknown option -x" "an unknown letter bundled behind a flag"
run sequence --bits=1 5;  expect_usage sequence "takes no value" "flag with a value"
run log --file;           expect_usage log "needs a value" "option without its value"
run log -n --file;        expect_usage log "needs a value" "option without its value behind a flag"

# ---- crc16 ----------------------------------------------------------------
printf '123456789' >digits.txt
printf '\360' >f0.bin
printf '\377' >ff.bin
run crc16 digits.txt f0.bin ff.bin empty.bin
expect 0 "593C  digits.txt
4600  f0.bin
4240  ff.bin
0000  empty.bin" "crc16 of files"
run crc16 <digits.txt;    expect 0 "593C  -" "crc16 of standard input"
run crc16 binary.bin;     from_file=$(cat out)
run crc16 - <binary.bin;  expect 0 "${from_file%  *}  -" "crc16 of binary standard input equals that of the file"
# Checksums of pieces carried on: values from an implementation of the
# checksum's definition. A large input is never held whole.
run sequence 20;          cat out out out >seq20x3.bin
head -c 200000 /dev/zero | tr '\0' '\245' >a5.bin
run crc16 seq20x3.bin a5.bin
expect 0 "3170  seq20x3.bin
8E21  a5.bin" "crc16 of inputs longer than one piece"
run crc16 - <seq20x3.bin; expect 0 "3170  -" "crc16 of a long standard input"
if native; then
  truncate -s 100M sparse.bin && printf '123456789' >>sparse.bin
  (limit_memory; "$tool" crc16 sparse.bin >out 2>err); status=$?
  expect 0 "593C  sparse.bin" "crc16 of 100 MB in 50 MB of memory"
  rm -f sparse.bin
fi
run crc16 missing.bin digits.txt
if [ "$status" != 1 ] || [ "$(cat out)" != "593C  digits.txt" ] || ! grep -q "missing.bin" err; then
  fail "crc16 with a missing file reports it and goes on"
fi

# ---- hamming --------------------------------------------------------------
printf '\022\245' >data.bin
printf '\111\002\163\214' >code.bin
run hamming encode <data.bin;        expect_bytes 0 code.bin "hamming encode"
run hamming encode data.bin;         expect_bytes 0 code.bin "hamming encode FILE"
run hamming decode <code.bin;        expect_bytes 0 data.bin "hamming decode"
printf '\111\003\163\214' >onebit.bin
run hamming decode <onebit.bin;      expect_bytes 0 data.bin "hamming decode corrects one bit"
run hamming encode <binary.bin;      cp out binary.code
if [ "$(wc -c <binary.code)" -ne 18 ]; then fail "hamming encode of binary input: two code bytes per byte"; fi
run hamming decode <binary.code;     expect_bytes 0 binary.bin "hamming round trip of binary input"
run hamming encode <empty.bin;       expect_bytes 0 empty.bin "hamming encode of nothing"
printf '\111\002\111\026' >broken.bin
run hamming decode <broken.bin
if [ "$status" != 1 ] || [ "$(hex out)" != "12" ] || ! grep -q "offset 3" err; then
  fail "hamming decode stops at an uncorrectable byte after the bytes before it"
fi
printf '\111' >odd.bin
run hamming decode <odd.bin;         expect 0 "$(printf '\002')" "hamming decode of an odd last code byte"
# Longer than one call of the library (16384 data bytes per call).
head -c 40000 /dev/zero | tr '\0' '\245' >long.bin
run hamming encode long.bin;         cp out long.code
run hamming decode long.code;        expect_bytes 0 long.bin "hamming round trip across calls"
run hamming;                         expect_usage hamming "encode or decode" "hamming without a direction"
run hamming encode a b;              expect_usage hamming "too many arguments" "hamming with two files"
if native; then
  truncate -s 100M sparse.bin
  (limit_memory; "$tool" hamming encode sparse.bin | wc -c >out 2>err); status=$?
  expect 0 "209715200" "hamming encode of 100 MB in 50 MB of memory"
  rm -f sparse.bin
fi

# ---- sequence, randomize, unrandomize ----------------------------------------
run sequence 5
if [ "$status" != 0 ] || [ "$(wc -c <out)" -ne 4 ]; then fail "sequence 5 gives 4 bytes"; fi
cp out seq5.bin
run sequence 6;                      cp out seq6.bin
run sequence 20
if [ "$status" != 0 ] || [ "$(wc -c <out)" -ne 131072 ]; then fail "sequence 20 gives 131072 bytes"; fi
run sequence 7;                      cp out seq7.bin
run sequence --bits 7;               cp out seq7.bits
run bits seq7.bin;                   expect_bytes 0 seq7.bits "sequence --bits equals bits of the raw sequence"
if [ "$(awk '{ printf "%d ", length($0) }' seq7.bits)" != "60 60 8 " ]; then fail "sequence --bits lines of 60"; fi
run sequence -b 7;                   expect_bytes 0 seq7.bits "sequence -b"
for bad in 4 21; do
  run sequence $bad;                 expect_error 1 "invalid parameter" "sequence $bad is rejected"
done
run sequence 31;                     expect_error 1 "invalid parameter" "sequence 31 is rejected"
run sequence five;                   expect_usage sequence "not a register length" "sequence of a word"
run sequence;                        expect_usage sequence "one register length" "sequence without a length"

# Zero bytes randomized are the sequence itself: 4 bytes use length 5, 5 bytes
# the first 5 of length 6.
printf '\0\0\0\0' >zero4.bin
run randomize <zero4.bin;            expect_bytes 0 seq5.bin "randomize 4 zero bytes"
printf '\0\0\0\0\0' >zero5.bin
head -c 5 seq6.bin >seq6.head
run randomize <zero5.bin;            expect_bytes 0 seq6.head "randomize 5 zero bytes"
run randomize <binary.bin;           cp out binary.rnd
if cmp -s binary.rnd binary.bin; then fail "randomize changes the block"; fi
run unrandomize <binary.rnd;         expect_bytes 0 binary.bin "unrandomize of standard input"
cp binary.bin inplace.bin
run randomize inplace.bin
if [ "$status" != 0 ] || [ -s out ] || ! cmp -s inplace.bin binary.rnd; then fail "randomize FILE in place"; fi
run unrandomize inplace.bin
if [ "$status" != 0 ] || ! cmp -s inplace.bin binary.bin; then fail "unrandomize FILE in place"; fi
if ls | grep -q q5tmp; then fail "randomize leaves no temporary file"; fi
head -c 131073 /dev/zero >toolong.bin
run randomize toolong.bin;           expect_error 1 "longer than 131072" "randomize of a too long file"
if [ "$(wc -c <toolong.bin)" -ne 131073 ] || [ -n "$(tr -d '\0' <toolong.bin)" ]; then fail "a refused file stays unchanged"; fi
head -c 131072 /dev/zero >longest.bin
run randomize longest.bin
if [ "$status" != 0 ] || [ "$(tail -c 16 longest.bin | od -An -tx1)" = "$(head -c 16 /dev/zero | od -An -tx1)" ]; then
  fail "randomize of the longest block"
fi
run randomize missing.bin;           expect_error 1 "missing.bin" "randomize of a missing file"
run randomize <toolong.bin;          expect_error 1 "standard input is longer than 131072" "randomize of a too long standard input"
if native; then
  # Reading stops behind the longest block.
  (limit_memory; timeout 20 "$tool" randomize /dev/zero >out 2>err); status=$?
  expect_error 1 "longer than 131072" "randomize of an endless file"
  (limit_memory; timeout 20 "$tool" randomize </dev/zero >out 2>err); status=$?
  expect_error 1 "longer than 131072" "randomize of an endless standard input"
fi

# A file is rewritten where it is: the same file (its links, owner and
# permissions stay), through a symbolic link its target.
inode() { ls -i "$1" | awk '{ print $1 }'; }
cp binary.bin kept.bin
chmod 640 kept.bin
before=$(inode kept.bin)
run randomize kept.bin
if [ "$status" != 0 ] || ! cmp -s kept.bin binary.rnd || [ "$(inode kept.bin)" != "$before" ] ||
   [ "$(ls -l kept.bin | cut -c1-10)" != "-rw-r-----" ]; then
  fail "randomize FILE rewrites the same file and keeps its mode"
fi
cp binary.bin linked.bin
ln linked.bin hardlink.bin
run randomize linked.bin
if [ "$status" != 0 ] || ! cmp -s hardlink.bin binary.rnd || [ "$(inode hardlink.bin)" != "$(inode linked.bin)" ]; then
  fail "randomize FILE with a hard link changes the file of both names"
fi
cp binary.bin target.bin
ln -s target.bin symlink.bin
run randomize symlink.bin
if [ "$status" != 0 ] || [ ! -L symlink.bin ] || ! cmp -s target.bin binary.rnd; then
  fail "randomize through a symbolic link changes its target and keeps the link"
fi
chmod 711 "$work"
if native && other_reachable; then
  # Another user's view: a file that may not be written is refused, even in
  # a directory open to writing; a writable file is rewritten although its
  # directory is closed to writing, so no temporary file is made beside it.
  mkdir open guarded && cp binary.bin open/readonly.bin && cp binary.bin guarded/secret.bin
  other_owns open/readonly.bin guarded/secret.bin
  chmod 444 open/readonly.bin
  chmod 600 guarded/secret.bin
  chmod 777 open
  chmod 555 guarded
  as_other randomize open/readonly.bin
  expect_error 1 "readonly.bin for writing" "randomize of a file that may not be written"
  if ! cmp -s open/readonly.bin binary.bin; then fail "a file that may not be written stays unchanged"; fi
  as_other randomize guarded/secret.bin
  if [ "$status" != 0 ] || ! cmp -s guarded/secret.bin binary.rnd; then
    fail "randomize rewrites a file in a directory closed to writing (no temporary file): $(cat err)"
  fi
  if [ "$(ls -l guarded/secret.bin | cut -c1-10)" != "-rw-------" ]; then fail "randomize keeps mode 0600"; fi
  chmod 700 guarded
fi
chmod 700 "$work"

# ---- bits -----------------------------------------------------------------
printf '\200\001' >two.bin
run bits two.bin;                    expect 0 "1000000000000001" "bits of a file"
run bits <binary.bin
expect 0 "000011010000101000011010000000001111111100001101000010100100
000100001010" "bits of binary standard input, lines of 60"
run bits <empty.bin;                 expect 0 "" "bits of nothing"
run bits missing.bin;                expect_error 1 "missing.bin" "bits of a missing file"
run bits a b;                        expect_usage bits "too many arguments" "bits with two files"
# Lines stay whole across the pieces read: 61440 bytes, then 8 more.
head -c 61448 /dev/zero | tr '\0' '\201' >pieces.bin
run bits pieces.bin
if [ "$status" != 0 ] || [ "$(awk '{ print length($0) }' out | sort -n | uniq -c | awk '{ printf "%d:%d ", $1, $2 }')" != "1:4 8193:60 " ]; then
  fail "bits in lines of 60 across pieces: $(awk '{ print length($0) }' out | sort | uniq -c | head -5)"
fi
if native; then
  truncate -s 4M sparse.bin
  (limit_memory; "$tool" bits sparse.bin | wc -l >out 2>err); status=$?
  expect 0 "559241" "bits of 4 MiB in 50 MB of memory"
  rm -f sparse.bin
fi

# ---- log ------------------------------------------------------------------
crlf=$(printf '\r')
# A log's lock is named after its path as given, and is shared by every
# process on the machine: names of this run's own (the shell's process id)
# keep runs that go on at the same time apart, above all runs of builds for
# other processors under an emulator, whose lock layout may differ.
u=$$
run log --file app-$u.log --no-time --app tool --label first hello  world
expect 0 "" "log writes nothing to standard output"
run log -fapp-$u.log -n -l second -a tool '50% done'
expect 0 "" "log with short options"
printf 'tool         first        hello world\r\ntool         second       50%% done\r\n' >app.expected
if ! cmp -s app-$u.log app.expected; then fail "log lines: $(od -c app-$u.log | head -5)"; fi
run log --file=stamped-$u.log --timeout 1000 --console stamped line
if [ "$status" != 0 ] || ! grep -q "^[0-9]\{4\}/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\}  stamped line$crlf\$" stamped-$u.log; then
  fail "log with a time stamp: $(cat stamped-$u.log)"
fi
if ! cmp -s out stamped-$u.log; then fail "log --console copies the line to standard output"; fi
# Writers in parallel: every line arrives whole.
for writer in 1 2 3; do
  (
    for n in 1 2 3 4 5; do
      if [ "$windows" = 1 ]; then
        "$source/scripts/wine-run.sh" "$tool" log --file shared-$u.log --no-time --app "w$writer" line "$n" || echo "w$writer $n" >>lost
      else
        "$tool" log --file shared-$u.log --no-time --app "w$writer" line "$n" || echo "w$writer $n" >>lost
      fi
    done
  ) &
done
wait
if [ -e lost ] || [ "$(grep -c "^w[123]           line [1-5]$crlf\$" shared-$u.log)" -ne 15 ] || [ "$(wc -l <shared-$u.log)" -ne 15 ]; then
  fail "log from parallel writers: $(od -c shared-$u.log | head -20)"
fi
mkdir adir-$u
run log --file adir-$u --no-time text; expect_error 1 "not written" "log into a directory is not written"
run log --file nodir/sub/x-$u.log text; expect_error 1 "nodir/sub/x-$u.log" "log into a missing directory"
if [ "$windows" != 1 ] && [ -w /dev/full ]; then
  run log --file /dev/full text;    expect_error 1 "not written" "log into a full device is not written"
fi
run log text;                       expect_usage log "required" "log without --file"
run log --file x-$u.log --timeout soon text; expect_usage log "milliseconds" "log with a bad time-out"
run log --file x-$u.log;            expect_usage log "TEXT" "log without a text"
if [ -e x-$u.log ]; then fail "log without a text writes nothing"; fi
# Bundled letters and shortened long options, as getopt_long takes them.
run log -nc -fbundled-$u.log -a tool one
run log -ncfbundled-$u.log --app=tool two
run log --no --con --fi bundled-$u.log --ap tool --la x three
printf 'tool         one\r\ntool         two\r\ntool         x            three\r\n' >bundled.expected
if [ "$status" != 0 ] || ! cmp -s bundled-$u.log bundled.expected; then fail "log with bundled and shortened options: $(od -c bundled-$u.log | head -5)"; fi
if [ "$(cat out)" != "$(printf 'tool         x            three\r')" ]; then fail "log --con copies the line"; fi
# A named pipe without a reader is not waited for.
if native; then
  mkfifo pipe-$u.log
  (timeout 20 "$tool" log --file pipe-$u.log text >out 2>err); status=$?
  expect_error 1 "pipe-$u.log" "log into a named pipe without a reader ends with status 1"
fi

# ---- mkdir and attr -------------------------------------------------------
if [ "$windows" = 1 ]; then sep='\'; else sep='/'; fi
run mkdir a/b/c
if [ "$status" != 0 ] || [ "$(cat out)" != "a${sep}b${sep}c" ] || [ ! -d a/b/c ]; then fail "mkdir creates the chain"; fi
run mkdir a/b/ x/y
if [ "$status" != 0 ] || [ "$(cat out)" != "a${sep}b
x${sep}y" ] || [ ! -d x/y ]; then fail "mkdir of an existing path and a second one"; fi
: >afile
run mkdir afile/sub;                expect_error 1 "not a directory" "mkdir below a file"
run mkdir 'new//';                  expect_error 1 "invalid path" "mkdir with an empty last component"
if [ -e new ]; then fail "mkdir removes what it created when it fails"; fi
run mkdir p//q;                     expect_error 1 "invalid path" "mkdir with two separators in a row"
if [ -e p ]; then fail "mkdir p//q creates nothing"; fi
run mkdir ok1 afile/x ok2
if [ "$status" != 1 ] || [ "$(cat out)" != "ok1
ok2" ] || [ ! -d ok2 ]; then fail "mkdir goes on after a failing path"; fi
run mkdir;                          expect_usage mkdir "at least one PATH" "mkdir without a path"
run attr a afile missing
expect 1 "exists  a
not-a-directory  afile
not-found  missing" "attr with a missing path"
run attr a afile;                   expect 0 "exists  a
not-a-directory  afile" "attr of existing paths"
run attr;                           expect_usage attr "at least one PATH" "attr without a path"

# ---- demo -----------------------------------------------------------------
run demo extra;                     expect_usage demo "takes no arguments" "demo with an argument"
run demo
if [ "$status" != 0 ] || [ -s err ]; then fail "demo runs cleanly"; fi
for line in 'chained list: 3 nodes: first second third' \
            'fifo: read 8 bytes across blocks: "hellowor", 3 bytes left' \
            'crc16: "123456789" -> 593C' \
            'decoded whole: "Hi"' \
            'unrandomize: back to "attack at dawn"' \
            "options: scanning demo -fname file -v -x with \"f:v\": 'f'=name 'v' 'x'" \
            'demo         start        one line of the demo'; do
  if ! grep -qF -- "$line" out; then fail "demo prints: $line"; fi
done
if [ "$windows" != 1 ]; then
  made=$(sed -n 's/^directories: created //p' out)
  if [ -z "$made" ] || [ -e "$made" ]; then fail "demo removes its directory ($made)"; fi
  run demo --keep
  made=$(sed -n 's/^directories: created //p' out)
  if [ "$status" != 0 ] || [ ! -f "$made/demo.log" ]; then fail "demo --keep keeps its log files"; fi
  case $made in */logs) rm -rf "${made%/logs}" ;; esac
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all tool checks passed"
