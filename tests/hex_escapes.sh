#!/bin/bash
# A hex escape takes every hex digit after \x: "\x93Caf" is one escape (gcc keeps its last
# byte, clang refuses it), not 0x93 and "Caf". Such a literal is to be split ("\x93" "Caf").
# An escape is a backslash not itself escaped; more than two hex digits after it are flagged.
root=${1:?usage: hex_escapes.sh SOURCE_DIR}
cd "$root" || exit 1
found=$(grep -rnP '(?<!\\)(\\\\)*\\x[0-9A-Fa-f]{3}' --include='*.cpp' --include='*.h' \
        --include='*.c' --include='*.inc' src tests fuzz bench)
if [ -n "$found" ]; then
  echo "hex escapes running into more hex digits:"
  echo "$found"
  exit 1
fi
exit 0
