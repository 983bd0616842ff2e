#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine in the project's private prefix.
: "${WINEPREFIX:=${Q5_WINEPREFIX:-$HOME/.cache/q5util-wine}}"
mkdir -p "$(dirname "$WINEPREFIX")"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if command -v wine64 >/dev/null 2>&1; then WINE=wine64; else WINE=wine; fi
exec "$WINE" "$@"
