#!/bin/sh
# SPDX-License-Identifier: MIT
# The assertion's message box of the Windows build, under Wine:
# - without a display the report returns and the next one is made;
# - on a virtual display (Xvfb) a box with the caption and the message shows
#   for each report; No returns and the next report asks again, Yes ends the
#   process abnormally. xdotool plays the user.
#   assert_box_wine.sh WINE_RUN CHILD_EXE
set -u
run=$1
child=$2
caption='Q5 Assertion Failed !!!'
work=$(mktemp -d)
xvfb=""
# Wine's desktop keeps the display driver of the process that started it, so
# the boxes on the virtual display get a prefix of their own, whose Wine
# server ends with the test; the shared prefix has no display.
shared_prefix="${WINEPREFIX:-${Q5_WINEPREFIX:-$HOME/.cache/q5util-wine}}"
display_prefix="$shared_prefix-display"
cleanup() {
  WINEPREFIX="$display_prefix" wineserver -k 2>/dev/null
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
expect_out() {  # EXPECTED: compares the child's standard output
  if [ "$(tr -d '\r' <"$work/out")" != "$1" ]; then
    fail "output was:"; cat "$work/out"
  fi
}

# Without a display the box cannot show (Wine's MessageBoxA returns -1): the
# call returns.
env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX="$shared_prefix" "$run" "$child" "p != 0" 42 reader 2 >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" = 0 ] || fail "without a display: exit status $rc"
expect_out "$(printf 'asking 1\nreturned 1\nasking 2\nreturned 2')"

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "FAIL: $tool is missing (scripts/setup.sh installs it)"
    exit 1
  fi
done
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
n=0
while [ ! -s "$work/display" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1
fi
DISPLAY=":$(cat "$work/display")"
WINEPREFIX="$display_prefix"
export DISPLAY WINEPREFIX
wineserver -k 2>/dev/null  # a server left by an earlier run has an old display

# Runs the child for COUNT reports and answers every box that has the
# caption with KEY (the box's keyboard shortcut for Yes or No) until the
# child ends; a box may take a moment to take keys, so the key is repeated.
# The box's text comes from Wine's trace of the message box.
answer() {  # KEY COUNT
  : >"$work/boxes"
  WINEDEBUG=trace+msgbox "$run" "$child" "p != 0" 42 reader "$2" >"$work/out" 2>"$work/err" &
  pid=$!
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    if [ $n -ge 300 ]; then
      fail "the box was not answered"; kill "$pid"; break
    fi
    for w in $(xdotool search --name "^$caption\$" 2>/dev/null); do
      grep -qx "$w" "$work/boxes" || echo "$w" >>"$work/boxes"
      xdotool key --window "$w" "$1" 2>/dev/null
    done
    sleep 0.1
    n=$((n + 1))
  done
  wait "$pid"
  rc=$?
}
message='L"Condition: ( p != 0 ).\nFile ( reader ),  Line ( 42 ) \n\n Abort Process ?"'
shown() {  # how many boxes Wine showed with the message
  grep -F "msgbox:MSGBOX_OnInit $message" "$work/err" | wc -l
}

answer n 2
[ "$rc" = 0 ] || fail "answered No: exit status $rc"
expect_out "$(printf 'asking 1\nreturned 1\nasking 2\nreturned 2')"
[ "$(wc -l <"$work/boxes")" = 2 ] || fail "answered No: $(wc -l <"$work/boxes") boxes with the caption, expected 2"
[ "$(shown)" = 2 ] || { fail "answered No: the message was not shown twice"; cat "$work/err"; }

answer y 2
# The runtime's abort routine ends the process with status 3.
[ "$rc" = 3 ] || fail "answered Yes: exit status $rc, expected 3"
expect_out "asking 1"
[ "$(wc -l <"$work/boxes")" = 1 ] || fail "answered Yes: $(wc -l <"$work/boxes") boxes with the caption, expected 1"
[ "$(shown)" = 1 ] || { fail "answered Yes: the message was not shown"; cat "$work/err"; }

[ $status = 0 ] && echo "assertion box under Wine: all cases passed"
exit $status
