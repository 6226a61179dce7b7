#!/bin/sh
# Fails when the plug-in $1 exports any symbol but its setup function $2: Pd loads every
# plug-in into one global namespace, where a stray export can collide with another's.
extra=$(nm -D --defined-only "$1" | awk 'NF == 3 { print $3 }' | grep -v -x "$2")
[ -z "$extra" ] || { echo "$1 also exports: $extra"; exit 1; }
