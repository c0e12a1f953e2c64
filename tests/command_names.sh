#!/bin/bash
# Each command's operation is named after it: its name with underscores, "_cmd" after it where
# a function of the editor holds that name already. Prints each row that is not.
root=${1:?usage: command_names.sh SOURCE_DIR}
table=$root/src/commands/command_table.cpp
rows=$(grep -oE '\{"[a-z0-9-]+", *&NuvWidget::[A-Za-z0-9_]+' "$table" |
       sed -E 's/\{"([^"]+)", *&NuvWidget::(.*)/\1 \2/')
[ -n "$rows" ] || { echo "$table: no rows found"; exit 1; }
bad=0
while read -r name op; do
  want=${name//-/_}
  [ "$op" = "$want" ] || [ "$op" = "${want}_cmd" ] && continue
  echo "$name: operation $op, not $want"
  bad=1
done <<<"$rows"
exit $bad
