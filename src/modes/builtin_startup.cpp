/*
 * Holds the built-in startup text as one raw string literal, so its quotes, backslashes and '#'
 * colours need no escapes. The text sets the global options, declares the styles and a type list,
 * and defines the Fundamental and C modes. A backslash at the end of a line carries a value on to
 * the next line.
 */
#include "modes/builtin_startup.h"

// NUVEK's own startup file. Every global option it sets is explained in one line.
const char builtin_startup_text[] = R"nuvkrc(# NUVEK startup file
#
# A value runs to the end of its line: comments stand on lines of their own.

# ---- Windows and pointer
# Milliseconds the overview strip stays after a scroll.
shape_timeout = 800
# Lines per wheel step, without and with Ctrl.
wheel_acceleration = 1 5
# Keys that make the focus follow the pointer.
follow_mouse_modifiers = Alt
# Keys that drag a tab out of its window.
drag_tab_modifiers = Ctrl
# Window colours of the focused and of the other editor windows.
gui_background = #cab78d
inactive_gui_background = #9a875d

# ---- PDF export
# Font size in points, margins in millimetres.
pdf_fontsize = 10
pdf_hmargin = 15
pdf_vmargin = 15
# The program that shows an exported file.
if (SYSTEM == Linux) pdf_viewer_cmd = evince

# ---- Styles every mode may colour
styles = LineCommentStyle (ChangeStyle), BlockCommentStyle, StringStyle, KeywordStyle, \
         PreprocessorStyle

defmode Fundamental {
  word_delimiters: \!";:.,~}*()[]=+-|@$%&?<>
  tabsize: 8
  indent_with_tabs: false
}

set c_types = int char long short unsigned signed float double void

defmode C {
  suffix: *.c *.h *.cpp *.hpp *.cc
  tabsize: 4
  indent_with_tabs: false
  display_line_number: true
  line_comment: "//" "$" true false false false
  line_comment_colour: #80a0ff
  block_comment: "/\*" "\*/" true true true false
  block_comment_colour: #80a0ff
  string: "\"" "\"" true true false false
  string_colour: #ffa0a0
  keyword_colour: #ffff60
  keywords: $c_types \
            if else for while do switch case default break continue return
}
)nuvkrc";
// sizeof counts the closing NUL of the literal, so one byte is taken off.
const unsigned builtin_startup_size = sizeof builtin_startup_text - 1;
