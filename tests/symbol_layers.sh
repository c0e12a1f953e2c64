#!/bin/bash
# Calls between the folders of src/ by linked symbols: an object of one folder that uses a symbol
# defined by an object of a higher layer is a call upwards. Layers as in include_order.sh.
# usage: symbol_layers.sh SRC_DIR OBJ_DIR [--list]
src=${1:?usage: symbol_layers.sh SRC_DIR OBJ_DIR [--list]}
obj=${2:?usage: symbol_layers.sh SRC_DIR OBJ_DIR [--list]}
list=${3:-}
layers=$(sed -n "/^layers='/,/^'/p" "$(dirname "$0")/include_order.sh" | sed '1d;$d')
declare -A rank
n=0
while read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  for d in $line; do rank[$d]=$n; done
done <<< "$layers"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
# One line per symbol: folder<TAB>symbol, defined (D) and used (U).
while IFS= read -r -d '' o; do
  rel=${o#*/src/}; rel=${rel%.o}; dir=$(dirname "$rel")
  [ -f "$src/$rel" ] || continue
  nm -C --defined-only "$o" 2>/dev/null | awk -v d="$dir" '$2 ~ /^[TWVBDR]$/ { $1=""; $2=""; sub(/^  /,""); print d "\t" $0 }' >> "$tmp/def"
  nm -C -u "$o" 2>/dev/null | awk -v d="$dir" '{ $1=""; sub(/^ /,""); print d "\t" $0 }' >> "$tmp/use"
done < <(find "$obj" -path '*/src/*' -name '*.cpp.o' -print0)
sort -u "$tmp/def" -o "$tmp/def"; sort -u "$tmp/use" -o "$tmp/use"
# A symbol defined in several folders (inline code emitted weakly) belongs to the lowest.
awk -F'\t' -v L="$layers" 'BEGIN { n=0; k=split(L, lines, "\n"); for (i=1;i<=k;i++) if (lines[i] != "") { n++; m=split(lines[i], ds, " "); for (j=1;j<=m;j++) r[ds[j]]=n } }
  NR==FNR { if (!($2 in owner) || r[$1] < r[owner[$2]]) owner[$2]=$1; next }
  ($2 in owner) && r[owner[$2]] > r[$1] { print $1 " -> " owner[$2] "\t" $2 }' "$tmp/def" "$tmp/use" > "$tmp/up"
if [ "$list" = --list ]; then cat "$tmp/up"; else cut -f1 "$tmp/up" | sort | uniq -c | sort -rn; fi
[ -s "$tmp/up" ] && exit 1 || exit 0
