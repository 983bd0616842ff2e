#!/bin/sh
# SPDX-License-Identifier: MIT
# The ABI check can fail: two temporary copies of the library's sources are
# changed on purpose and built, and scripts/abi.sh must judge them right.
#   broken: Get_CRC16_CheckSum's size parameter becomes 16-bit, and
#           DbgLogRecord's bEnabled 64-bit (so chBuffer moves);
#   added:  one new exported function in a new version node, nothing else;
#   added-old-node: the same function in the release's node Q5UTIL_1.
# The broken library fails as version 1.0.0 and 1.1.0 and passes only as a new
# major version; the added one fails as 1.0.0 and passes as 1.1.0; the one
# in the old node fails as 1.1.0 too.
# Usage: abi_check_test.sh SOURCE_DIR WORK_DIR  (CC and CXX: the compilers)
set -eu
source=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

# make VARIANT: a copy of what the library is built from.
make_copy() {
  mkdir -p "$work/$1"
  (cd "$source" && tar -cf - CMakeLists.txt CHANGELOG.md LICENSE cmake include src) | tar -xf - -C "$work/$1"
}

make_copy broken
(
  cd "$work/broken"
  sed -i 's/Get_CRC16_CheckSum(const void\* pData, uint32_t dwSize)/Get_CRC16_CheckSum(const void* pData, uint16_t dwSize)/' \
    include/q5util.h src/coding/crc16_api.cpp
  sed -i 's/^    int32_t bEnabled; /    int64_t bEnabled; /' include/q5util.h
  grep -q 'uint16_t dwSize' src/coding/crc16_api.cpp && grep -q 'int64_t bEnabled' include/q5util.h
) || fail "the deliberate changes could not be made"

# add_function VARIANT NODE: the probe function added, in NODE if given.
add_function() {
  make_copy "$1"
  (
    cd "$work/$1"
    sed -i 's|^} /\* extern "C" \*/|Q5UTIL_API uint32_t Q5UtilAbiProbe(void);\n&|' include/q5util.h
    printf '\nextern "C" uint32_t Q5UtilAbiProbe(void) { return 1; }\n' >>src/coding/crc16_api.cpp
    printf '53 Q5UtilAbiProbe function%s\n' "${2:+ $2}" >>src/exports.txt
    grep -q 'Q5UtilAbiProbe(void);' include/q5util.h
  ) || fail "the deliberate addition could not be made ($1)"
}
add_function added Q5UTIL_1.1
add_function added-old-node

for variant in broken added added-old-node; do
  (
    cmake -S "$work/$variant" -B "$work/$variant/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER="${CC:-cc}" -DCMAKE_CXX_COMPILER="${CXX:-c++}" \
      -DQ5UTIL_BUILD_TESTS=OFF -DQ5UTIL_BUILD_TOOLS=OFF -DQ5UTIL_INSTALL=OFF &&
      cmake --build "$work/$variant/build" --target q5util -j 3
  ) >"$work/$variant.log" 2>&1 &
  echo $! >"$work/$variant.pid"
done
for variant in broken added added-old-node; do
  if ! wait "$(cat "$work/$variant.pid")"; then
    tail -30 "$work/$variant.log"
    fail "the $variant copy did not build"
  fi
done
[ $status -eq 0 ] || exit 1

arch=$(uname -m)
# expect VARIANT VERSION STATUS TEXT...: scripts/abi.sh check ends with
# STATUS and its output holds every TEXT.
expect() {
  variant=$1
  version=$2
  want=$3
  shift 3
  got=0
  sh "$source/scripts/abi.sh" check "$work/$variant/build/libq5util.so.1.0.0" "$arch" "$version" \
    >"$work/$variant-$version.out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    cat "$work/$variant-$version.out"
    fail "$variant as $version: exit status $got, not $want"
  fi
  for text in "$@"; do
    grep -qF -- "$text" "$work/$variant-$version.out" || {
      cat "$work/$variant-$version.out"
      fail "$variant as $version: no \"$text\" in the report"
    }
  done
}

expect broken 1.0.0 1 "'function uint16_t Get_CRC16_CheckSum(" "parameter 2 of type 'typedef uint32_t' changed" \
  "type size changed from 32 to 16" "type of 'int32_t bEnabled' changed" \
  "'char chBuffer[1024]' offset changed from 96 to 128" "changes that break programs built against 1.0.0"
expect broken 1.1.0 1 "changes that break programs built against 1.0.0"
expect broken 2.0.0 0 "allowed in the new major version 2.0.0"
expect added 1.0.0 1 "Q5UtilAbiProbe" "need a new minor version"
expect added 1.1.0 0 "{Q5UtilAbiProbe@@Q5UTIL_1.1}" "allowed in version 1.1.0"
expect added-old-node 1.1.0 1 "{Q5UtilAbiProbe@@Q5UTIL_1}" "added names in a version node of 1.0.0 (or none): Q5UtilAbiProbe@@Q5UTIL_1"
[ $status -eq 0 ] && echo "abi check: 6 verdicts on 3 changed copies as expected"
exit $status
