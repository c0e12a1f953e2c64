#!/bin/bash
# The folders of src/ in layers, the lowest first. A file may include headers of its own layer
# and of the layers under it, never of one above; folders on one line form one layer. The
# core/ folders make the display-free core and include no toolkit header. A new folder fails
# the check until it is given its place here.
layers='
core/cipher
core/text
core/search
core/modes
core/compare
core/help
core/spelling
core/projects
platform
widget
prompt
modes
window
compare
help
projects
shell
commands
pdf
launch .
'
src=${1:?usage: include_order.sh SRC_DIR}
cd "$src" || exit 1
declare -A rank
n=0
while read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  for d in $line; do rank[$d]=$n; done
done <<< "$layers"

status=0
while IFS= read -r -d '' f; do
  dir=$(dirname "${f#./}")
  r=${rank[$dir]:-}
  if [ -z "$r" ]; then echo "$f: folder $dir has no place in the layers"; status=1; continue; fi
  case "$dir" in
    core/*) if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]FL/' "$f"; then
              echo "$f: the core includes the toolkit"; status=1; fi;;
  esac
  while IFS= read -r inc; do
    idir=$(dirname "$inc")
    [ "$idir" = . ] && continue            # beside the file, or generated
    ir=${rank[$idir]:-}
    if [ -z "$ir" ]; then echo "$f: includes $inc, of no known folder"; status=1
    elif [ "$ir" -gt "$r" ]; then echo "$f: includes $inc, of a higher layer"; status=1; fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done < <(find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print0)
exit $status
