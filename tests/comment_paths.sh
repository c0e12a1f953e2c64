#!/bin/bash
# Every source path a comment names exists: a path with folders relative to the tree, src/,
# src/core/, tests/ or the commenting file's own folder; a bare file name anywhere in the tree.
root=${1:?usage: comment_paths.sh SOURCE_DIR}
cd "$root" || exit 1
names=$(git ls-files 2>/dev/null || find . -type f | sed 's|^\./||')
bad=0
while IFS=: read -r file line text; do
  comment=${text#*//}
  [ "$comment" = "$text" ] && comment=${text#*/\*}
  for p in $(grep -oE '([A-Za-z0-9_.-]+/)*[A-Za-z0-9_-]+\.(cpp|h|c|sh|cmake)\b' <<<"$comment"); do
    dir=$(dirname "$file")
    case "$p" in
      */*) [ -e "$p" ] || [ -e "src/$p" ] || [ -e "src/core/$p" ] || [ -e "tests/$p" ] ||
             [ -e "$dir/$p" ] && continue ;;
      *.c) continue ;;   # a bare *.c is a file a test makes
      *) grep -qE "(^|/)${p//./\\.}\$" <<<"$names" && continue ;;
    esac
    echo "$file:$line: $p"
    bad=1
  done
done < <(grep -rnE '(//|/\*|^ *\*).*[A-Za-z0-9_-]+\.(cpp|h|c|sh|cmake)\b' \
           --include='*.cpp' --include='*.h' --include='*.c' --include='*.sh' src tests fuzz bench scripts)
[ $bad = 0 ] || echo "comments above name files that do not exist"
exit $bad
