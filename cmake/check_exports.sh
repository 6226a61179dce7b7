#!/bin/sh
# Fails when the plug-in $1 exports any symbol but its setup function $2, when it does not
# export that function, or when its symbols cannot be read: Pd loads every plug-in into one
# global namespace, where a stray export can collide with another's. NM names another nm
# (for a cross build, say).
symbols=$("${NM:-nm}" -D --defined-only "$1") || { echo "cannot read the symbols of $1" >&2; exit 1; }
names=$(printf '%s\n' "$symbols" | awk 'NF == 3 { print $3 }')
extra=$(printf '%s\n' "$names" | grep -v -x -e "$2" -e '')
[ -z "$extra" ] || { echo "$1 also exports: $extra" >&2; exit 1; }
printf '%s\n' "$names" | grep -q -x -e "$2" || { echo "$1 does not export $2" >&2; exit 1; }
