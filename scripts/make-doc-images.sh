#!/usr/bin/env bash
# Remakes the manual's pictures in doc/images/: the editor's own windows captured under a
# virtual display and scaled down, the status icons, flags and colour dialog drawn by
# doc_image_tool. The PNG files are committed and compiled into the program.
#   scripts/make-doc-images.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

if [ -z "${NUVK_DOC_IMAGES_INNER:-}" ]; then
  scripts/install-deps.sh
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target nuvk doc_image_tool
  NUVK_DOC_IMAGES_INNER=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$build"
fi

build=$(realpath "$build")
out=$PWD/doc/images
work=$(mktemp -d)
export HOME=$work/home
mkdir -p "$HOME" "$out"
export ASAN_OPTIONS=detect_leaks=0
cleanup() {
  "$build/nuvk" -q >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/doc_image_tool" "$work"
for f in "$work"/*.png; do cp "$f" "$out/"; done

# The built-in startup file, with keys for the two character lists.
sed 's|^\(    keytable: ^S^D  show-diff-window\)$|\1\\\n              ^S^E  insert-emoji\\\n              ^S^Y  insert-symbol|' \
  "$work/builtin-startup" >"$HOME/.nuvkrc"
grep -q 'insert-emoji' "$HOME/.nuvkrc" || { echo "make-doc-images: no place for the key bindings" >&2; exit 1; }

cat >"$HOME/sample.c" <<'EOF'
#include <stdio.h>

/* Counts the lines of its input. */
int main(void) {
  int c, lines = 0;
  while ((c = getchar()) != EOF)
    if (c == '\n')
      lines++;
  printf("%d lines\n", lines);  // one number
  return 0;
}
EOF
printf 'Notes\n=====\n\nThe editor keeps one server per user.\n' >"$HOME/notes.txt"

window() {   # the first window whose title matches
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "make-doc-images: no window '$1'" >&2; exit 1; }
  echo "$id"
}
keys() {     # keys to a window, then a moment for it to draw
  local id=$1; shift
  xdotool windowfocus --sync "$id"
  xdotool key --delay 40 "$@"
  sleep 0.8
}
shot() {     # the window, scaled down
  import -window "$1" "$work/shot.png"
  convert "$work/shot.png" -resize "${3:-60}%" -colors 96 -strip "$out/$2"
}
screen() {   # what the screen shows over the window (its pop-ups too), scaled down
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$work/root.png"
  convert "$work/root.png" +repage -resize 60% -colors 96 -strip "$out/$2"
}

cd "$HOME"
"$build/nuvk" sample.c >/dev/null 2>&1
main=$(window sample.c)
sleep 1
shot "$main" main-window.png

keys "$main" ctrl+x ctrl+g
shot "$main" buffer-shape.png
keys "$main" ctrl+x ctrl+g

# A second tab, its file chosen in the file selector.
keys "$main" Escape y
keys "$main" ctrl+x ctrl+f
shot "$main" file-selector.png
keys "$main" n o t e s period t x t Return
keys "$main" shift+ctrl+p

keys "$main" Escape m
screen "$main" mode-sel.png
keys "$main" ctrl+g

keys "$main" ctrl+s ctrl+e
screen "$main" emoji-selector.png
keys "$main" ctrl+g
keys "$main" ctrl+s ctrl+y
screen "$main" symbol-selector.png
keys "$main" ctrl+g

# Two versions of the C file compared.
sed -e 's/lines = 0/lines = 0, words = 0/' -e '/one number/d' sample.c >sample-new.c
"$build/nuvk" -D sample.c sample-new.c >/dev/null 2>&1
diff_win=$(window "Diff window")
sleep 1
shot "$diff_win" diff-window.png

icon=$(window "NUVEK icon")
import -window "$icon" -strip "$out/launcher-icon.png"

total=$(du -cb "$out"/*.png | tail -1 | cut -f1)
echo "make-doc-images: $(ls "$out"/*.png | wc -l) images, $total bytes in $out"
