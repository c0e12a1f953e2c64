#include "commands/keymap.h"

// Printable and Latin-1 keys that a text does not name self-insert (the keymaps are made
// full). Esc, ^S and ^X are prefixes; ^S alone, followed by a key not bound under it, runs
// default-search with that key.

// Rows every keymap has, the entry fields' too: moving and editing by characters and words,
// the mark, kills and yanks, the numeric argument.
#define EDITING_ROWS \
    "^@     set-the-mark\n" \
    "^A     beginning-of-line\n" \
    "^B     backward-char\n" \
    "^C     repeat-command\n" \
    "^D     delete-char\n" \
    "^E     end-of-line\n" \
    "^F     forward-char\n" \
    "^H     rubout-char\n" \
    "^K     kill-end-of-line\n" \
    "^T     twiddle-chars\n" \
    "^U     multiplier\n" \
    "$^V    paste\n" \
    "^W     wipe-point-mark\n" \
    "^X^X   swap-point-mark\n" \
    "^Y     yank\n" \
    "^?     delete-char\n" \
    "^\\     delete-begline\n" \
    "$E^H   rubout-word\n" \
    "$Eb    backward-word\n" \
    "$Ec    capitalise-word\n" \
    "$Ed    delete-word\n" \
    "$Ee    end-word\n" \
    "$Ef    forward-word\n" \
    "$Ek    copy-line\n" \
    "$El    lower-case-word\n" \
    "$Eu    upper-case-word\n" \
    "$Ew    copy-point-mark\n" \
    "$E1    multiplier\n" \
    "$E2    multiplier\n" \
    "$E3    multiplier\n" \
    "$E4    multiplier\n" \
    "$E5    multiplier\n" \
    "$E6    multiplier\n" \
    "$E7    multiplier\n" \
    "$E8    multiplier\n" \
    "$E9    multiplier\n" \
    "$T     tabulation\n" \
    "$L     backward-char\n" \
    "$R     forward-char\n"

// Rows the default and comparison keymaps share: moving by lines and pages, searches, marks,
// the window, the file and the help.
#define VIEW_ROWS \
    "$^A    beginning-of-folded-line\n" \
    "$^C    copy-buffer\n" \
    "$^E    end-of-folded-line\n" \
    "^G     goto-line\n" \
    "^L     center-curline\n" \
    "^N     next-line\n" \
    "^P     prev-line\n" \
    "^S     default-search\n" \
    "^S^S   forward-search\n" \
    "^S^R   backward-search\n" \
    "^S^F   forward-regexp-search\n" \
    "^S^B   backward-regexp-search\n" \
    "^S^G   goto-line\n" \
    "^S{    find-opening-brace\n" \
    "^S}    find-closing-brace\n" \
    "^S[    find-opening-bracket\n" \
    "^S]    find-closing-bracket\n" \
    "^S(    find-opening-par\n" \
    "^S)    find-closing-par\n" \
    "$^T    change-tab-equivalent\n" \
    "^V     next-page\n" \
    "^X^C   close-window\n" \
    "^X^J   goto-next-mark\n" \
    "^X^L   toggle-line-numbers\n" \
    "^X^N   scroll-down\n" \
    "^X^P   scroll-up\n" \
    "^X^S   save-same-file\n" \
    "^X^V   load-same-file\n" \
    "^X^Z   quit-the-editor\n" \
    "^X=    line-counter\n" \
    "^X-    word-counter\n" \
    "^X#    insert-line-number\n" \
    "$^Y    yank-previous\n" \
    "^Z     set-a-mark\n" \
    "$E$E   show-help\n" \
    "$Ej    fix-spelling\n" \
    "$E^I   fix-spelling\n" \
    "$E^U   toggle-iso-utf8\n" \
    "$Ev    prev-page\n" \
    "$EW    copy-top-kill-stack\n" \
    "$E^W   toggle-wrap-mode\n" \
    "$E<    beginning-of-buffer\n" \
    "$E>    end-of-buffer\n" \
    "$E?    explain-key\n" \
    "$<     beginning-of-buffer\n" \
    "$E~    unmodify-buffer\n" \
    "$>     end-of-buffer\n" \
    "$E{    find-opening-brace\n" \
    "$E}    find-closing-brace\n" \
    "$E[    find-opening-bracket\n" \
    "$E]    find-closing-bracket\n" \
    "$E(    find-opening-par\n" \
    "$E)    find-closing-par\n" \
    "$N     next-page\n" \
    "$P     prev-page\n" \
    "$U     prev-line\n" \
    "$D     next-line\n"

const char fundamental_keymap[] =
    EDITING_ROWS
    VIEW_ROWS
    "^I     expand-alias\n"
    "^J     next-underlined-word\n"
    "$^J    prev-underlined-word\n"
    "$^K    set-crypt-key\n"
    "^M     new-line\n"
    "$^N    select-next-tab\n"
    "^O     open-line\n"
    "$^P    select-prev-tab\n"
    "^Q     insert-octal\n"
    "^R     delete-lines\n"
    "^S^T   toggle-replace-mode\n"
    "^S^I   update-project\n"
    "^S^K   commit-project\n"
    "^S^L   project-file-list\n"
    "^S^P   create-repository\n"
    "^S^A   add-to-project\n"
    "^S^E   remove-from-project\n"
    "^S^V   get-project-version\n"
    "^S^C   apropos\n"
    "^S^J   next-underlined-word\n"
    "^S^X   remove-word\n"
    "$^W    adjust-window-size\n"
    "^X^A   infer-mode\n"
    "^X^B   binary-display\n"
    "^X^D   add-word-to-dict\n"
    "^X^E   exec-macro\n"
    "^X^F   load-file\n"
    "^X^G   toggle-split-window\n"
    "^X^I   insert-file\n"
    "^X^K   clear-buffer\n"
    "^X^M   save-macro\n"
    "^X^O   open-file\n"
    "^X^Q   check-spelling\n"
    "^X^R   read-file\n"
    "^X^T   window-to-tab\n"
    "^X^W   write-file\n"
    "^X^Y   unclose-window\n"
    "^Xp    toggle-pane\n"
    "^Xw    select-window\n"
    "^X(    start-macro-learn\n"
    "^X)    stop-macro-learn\n"
    "^-     undo\n"
    "^+     redo\n"
    "^_     undo\n"
    "^=     redo\n"
    "^<     re-indent(-)\n"
    "^>     re-indent(+)\n"
    "@A     copy-buffer\n"
    "@C     copy\n"
    "@F     forward-search\n"
    "@H     show-help\n"
    "@O     load-file\n"
    "@P     view-PDF\n"
    "@Q     quit-the-editor\n"
    "@S     save-same-file\n"
    "@V     paste\n"
    "@W     close-window\n"
    "$Ea    restart-the-editor\n"
    "$E^C   cycle-check-spelling\n"
    "$E^E   cycle-gzip-encrypt\n"
    "$Eg    grep-file\n"
    "$Em    select-mode\n"
    "$E^M   load-macro\n"
    "$En    new-window\n"
    "$Eq    process-buffer\n"
    "$E^R   toggle-replace-mode\n"
    "$Er    backward-regexp-search\n"
    "$Es    forward-regexp-search\n"
    "$Et    tab-to-window\n"
    "$E^T   toggle-auto-mode\n"
    "$Ex    export-to-PDF\n"
    "$Ey    new-tab\n"
    "$Ez    view-PDF\n"
    "$E%    query-replace\n"
    "$E\\$   query-replace(regexpr)\n"
    "$E+    change-fontsize(+)\n"
    "$E-    change-fontsize(-)\n"
    "$E`    toggle-read-only\n"
    "$E;    toggle-word-replace-mode\n"
    "$^S    backward-search\n";

const char diff_keymap[] =
    EDITING_ROWS
    VIEW_ROWS
    "^S^A   prev-empty-line\n"
    "^S^D   make-diff\n"
    "^S^E   next-empty-line\n"
    "^S^N   next-diff\n"
    "^S^P   prev-diff\n"
    "^-     diff-undo\n"
    "^+     diff-redo\n"
    "^_     diff-undo\n"
    "^=     diff-redo\n";

// In the entry fields the apostrophe and grave-accent keys replace the character before the
// cursor by its partner in the (from, to) pairs of their argument (e by e acute, e acute by
// e ...), and type themselves when it has none. The pairs are in the internal code.
const char mono_keymap[] =
    EDITING_ROWS
    "'      replace-char(e\351\351eE\311\311E'\273\273')\n"
    "`      replace-char(e\350\350eE\310\310Ea\340\340aA\300\300Au\371\371uU\331\331U`\253\253`)\n"
    "^G     key-stroke\n"
    "^I     tabulation\n"
    "^M     key-stroke\n"
    "^N     key-stroke\n"
    "^P     key-stroke\n"
    "^Q     insert-octal\n"
    "^R     key-stroke\n"
    "^S     key-stroke\n"
    "^V     key-stroke\n"
    "^X^B   binary-display\n"
    "^Z     key-stroke\n"
    "$^Z    key-stroke\n"
    "$Ev    key-stroke\n"
    "$U     key-stroke\n"
    "$D     key-stroke\n"
    "$P     key-stroke\n"
    "$N     key-stroke\n"
    "$<     key-stroke\n"
    "$>     key-stroke\n"
    "^-     key-stroke\n"
    "^+     key-stroke\n"
    "^=     key-stroke\n";
