/*
 * Holds the manual's fixed HTML prose as three format strings, plus the list of global option
 * names whose values fill the first one. The macros below build the repeated markup. OPT and KEY
 * make list items that carry one value slot each and link to a setting. SECTION and SUB make
 * headings. The pairing depends only on order: the n-th "%s" of _html_man_1 receives the value of
 * the n-th name of kManualOptionNames. So adding, removing or moving an OPT item without the same
 * change to the list shifts every later value onto the wrong option. The null entry closes the
 * list.
 */
#include "help/manual_templates.h"

// The fixed prose of the manual. Every "%s" is filled in order: in the first template from
// kManualOptionNames, in the others by the mode-key codes the generator lists. Images are
// read from /tmp, where saving the manual writes them.

const char* const kManualOptionNames[] = {
    "highlight_colour", "background", "foreground", "mono_background", "mono_foreground",
    "gui_background", "gui_foreground", "inactive_gui_background", "long_line_colour",
    "fold_mark_colour", "dummy_mark_colour", "accented_colour", "alt_lang_colour",
    "misspell_colour", "mult_spell_colour", "lift_width", "lift_always_visible",
    "lift_background", "lift_colour", "lift_motion_colour", "active_lift_colour",
    "selection_colour", "mono_selection_colour", "yes_no_colour", "use_native_fsel",
    "fsel_case_sensitive", "fsel_exec_colour", "fsel_dir_colour", "fsel_file_colour",
    "fsel_match_colour", "active_tab_colour", "always_show_tab", "case_sensitive",
    "highlight_all_found", "alias_prefix", "pdf_frame", "pdf_page_num", "pdf_fontsize",
    "pdf_hmargin", "pdf_vmargin", "pdf_viewer_cmd", "show_config_file", "scroll_full_screen",
    "accented_variants_only", "strict_accent_check", "multiple_edit", "select_do_copy",
    "follow_mouse", "follow_mouse_modifiers", "warp_pointer", "near_pointer", "aes_crypt",
    "save_search_pattern", "killstack_to_clipboard", "auto_update", "auto_commit",
    "master_host", "scp_cmd", "fontsize", "help_fontsize", "gui_fontsize", "list_fontsize",
    "query_fontsize", "num_columns", "num_lines", "alt_num_columns", "alt_num_lines",
    "wm_x_offset", "wm_y_offset", "adjust_offset", "click_interval", "checkpoint_interval",
    "info_delay", "shape_timeout", "wheel_acceleration", "show_launch_icon",
    "launch_icon_geometry", "dir_umask", "info_path", "pop_emoji", "pop_symbol",
    "drag_tab_modifiers", "linecomment_name", "blockcomment_name", nullptr};

// Builds one global-option item with exactly one "%s", the option's value. The href prefix "#$@"
// marks a setting link for a global option; the viewer's edits_options tests for "$@", and
// follow_link hands such links to the setting hook on release. name is pasted twice by literal
// concatenation, so it must be a string literal. For example, OPT("fontsize") expands to "<li><a
// href=#$@fontsize>fontsize</a> = %s<br>", and a value of 14 then gives "fontsize</a> = 14<br>". A
// name written here must match its entry in kManualOptionNames character for character.
#define OPT(name) "<li><a href=#$@" name ">" name "</a> = %s<br>"
// Top-level heading, font size 5. It is followed by a paragraph break so that the prose after it
// starts a new block. title must be a string literal because it is joined by concatenation.
#define SECTION(title) "<p><font color=#000080 size=5><b>" title "</b></font><p>\n"
// Second-level heading, font size 4, otherwise built like SECTION. The anchors that page links
// jump to are placed before these headings, not inside them.
#define SUB(title) "<p><font color=#000080 size=4><b>" title "</b></font><p>\n"

// First template: the overview, settings and global-parameter prose. Its only format directives
// are the "%s" in the OPT items, one per option, so the number of OPT items must equal the number
// of non-null names in kManualOptionNames. A stray percent sign added to the prose would be read
// as a directive and must be written "%%". Links of the form "#$@name" in plain prose, such as
// aes_crypt and wheel_acceleration, are setting links without a value slot. Anchors such as
// overview, nuvk, keys, spelling, config, settings and globp are targets of page links.
const char _html_man_1[] =
    "<a name=overview></a>" SECTION("1. Overview")
    "NUVEK is a keyboard-driven text editor for programmers and writers. Every key sequence "
    "runs a command of the <a href=#kbcom>command table</a>; the modes of the "
    "<a href=#config>startup file</a> choose the colours, the keys and the word lists of each "
    "kind of file. This page is made from the settings in use: a <font color=#0000cc>blue "
    "name</font> in a setting opens its editor in the line above, and the change is written "
    "back into the startup file.\n"
    "<a name=nuvk></a>" SUB("1.0 Quick start")
    "Run <kbd>nuvk file...</kbd> from a shell. The first run starts the editor server, which "
    "owns every editing window of the user; each further <kbd>nuvk</kbd> hands its files to "
    "that server over a private local socket and returns at once. The first file opens a "
    "window, each further one a tab of it.\n<ul>\n"
    "<li><kbd>nuvk -w file</kbd> returns only when the last tab of these files is closed, "
    "which makes NUVEK usable as the editor of other programs.\n"
    "<li><kbd>nuvk -q</kbd> ends the running server; <kbd>nuvk -daemon</kbd> runs the server "
    "in the foreground.\n"
    "<li><kbd>nuvk -s text file</kbd> goes to the first occurrence of text, "
    "<kbd>nuvk -g 100x40+10+20 file</kbd> sets the window size in columns and lines and its "
    "place.\n"
    "<li><kbd>nuvk -f file</kbd> opens a file in the Fundamental mode, <kbd>nuvk -o</kbd> "
    "prints the global options and <kbd>nuvk -x</kbd> the list of every option.\n"
    "</ul>\n"
    "<a name=keys></a>This documentation is shown by <kbd>Esc Esc</kbd> or "
    "<kbd>Meta-H</kbd>. Keys are written as follows: <kbd>^X</kbd> is Ctrl and X held "
    "together, <kbd>Esc x</kbd> is Escape and then x (Escape works as the Meta key), "
    "<kbd>Meta-x</kbd> is x typed with the Meta (Alt) key held, <kbd>^X^F</kbd> is the prefix "
    "^X followed by ^F. An Escape and digits before a command give it a numeric argument "
    "(<i>numarg</i>): <kbd>Esc 1 2 ^N</kbd> moves down twelve lines. In a prompt, "
    "<kbd>^G</kbd> abandons it.\n"
    "<p><center><img src=/tmp/main-window.png></center>\n"
    SUB("1.1 Windows, tabs and panes")
    "A window holds tabs, one buffer each; the tab bar shows when there are two tabs or more. "
    "<kbd>Esc y</kbd> opens an empty tab, <kbd>Shift-^N</kbd> and <kbd>Shift-^P</kbd> select "
    "the next and previous one, <kbd>^X^C</kbd> closes the current tab (the window with its "
    "last tab). A tab's label can be dragged to another place of its bar, into another "
    "window, or out of every window to become one. <kbd>^X^G</kbd> splits the window in two "
    "panes over the same buffer and <kbd>^Xp</kbd> moves between them; an edit in one pane "
    "shows in the other at once:\n"
    "<p><center><img src=/tmp/buffer-shape.png></center>\n"
    "<p>The editor comes back as it was left: the state file <tt>~/.flstate</tt> keeps the "
    "windows, their tabs, the cursors and the search patterns. A file opened again comes "
    "back at the place where it was left. A window with two tabs:\n"
    "<p><center><img src=/tmp/diff-window.png></center>\n"
    SUB("1.2 The status bar")
    "The bar at the bottom of a window shows the messages of the commands, the mode of the "
    "buffer (a right click shows the key chart of the mode) and these indicators; a click on "
    "the charset or line-end indicator changes it:<ul>\n"
    "<li><img src=/tmp/pt_vert.png> the buffer is unchanged, <img src=/tmp/pt_rouge.png> it "
    "is modified, <img src=/tmp/pt_bleu.png> it is read only.\n"
    "<li><img src=/tmp/ascii.png> plain ASCII text, <img src=/tmp/iso1.png> Latin-1 (ISO "
    "8859-1) text, <img src=/tmp/utf8.png> UTF-8 text.\n"
    "<li><img src=/tmp/unx.png> lines end with a newline, <img src=/tmp/dos.png> lines end "
    "with carriage return and newline.\n"
    "<li><img src=/tmp/awm.png> long lines are wrapped on the screen, "
    "<img src=/tmp/llm.png> long lines run past the window's edge.\n"
    "<li><img src=/tmp/ins.png> typed characters are inserted, <img src=/tmp/repl.png> they "
    "replace the characters under the cursor.\n"
    "<li><img src=/tmp/std.png> the file is stored as it is, <img src=/tmp/zip.png> "
    "compressed with gzip, <img src=/tmp/crypt.png> ciphered, "
    "<img src=/tmp/zipcrypt.png> compressed and ciphered.\n"
    "<li><img src=/tmp/nsp.png> spelling is off; while it is on, the flag of the language "
    "of the word list in use is shown (<a href=#spelling>1.4</a>); a click turns it on or "
    "changes the language.\n"
    "</ul>\n"
    SUB("1.3 Files")
    "<kbd>^X^F</kbd> opens a file through the file selector: typing narrows the list, Tab "
    "completes, and a name that does not exist makes a new buffer.\n"
    "<p><center><img src=/tmp/file-selector.png></center>\n"
    "<p>A file is read as UTF-8 when it is valid UTF-8, else as Latin-1; it is written back "
    "in the same encoding and with the same line ends. A name ending in <tt>.gz</tt> is "
    "compressed with gzip. A ciphered file is read and written with the key asked for when "
    "it is opened (<kbd>Esc ^K</kbd> sets the key of a buffer); with <a href=#$@aes_crypt>"
    "aes_crypt</a> new ciphered files use AES-256. Every change is logged in "
    "<tt>~/.nuvk-undo</tt>, so that undo reaches back past a save, and a closed buffer can "
    "be opened again from its log.\n"
    "<a name=spelling></a>" SUB("1.4 Spelling and languages")
    "A mode names its word lists (<a href=#modef>main_dictionary</a>, alt_dictionary, "
    "user_dictionary). With spelling on, misspelt words are underlined as they are typed "
    "(<kbd>^X^Q</kbd> checks the whole buffer, <kbd>Esc j</kbd> offers spellings of the "
    "word under the cursor). The status bar shows the flag of the language checked:"
    "<p><center>"
    "<img src=/tmp/ukflag.png> English &nbsp; <img src=/tmp/frflag.png> French &nbsp; "
    "<img src=/tmp/geflag.png> German &nbsp; <img src=/tmp/itflag.png> Italian &nbsp; "
    "<img src=/tmp/spflag.png> Spanish &nbsp; <img src=/tmp/ptflag.png> Portuguese"
    "</center><p>\nTab completes the word before the cursor from the aliases, the buffer and "
    "the word lists, one candidate per Tab.\n"
    SUB("1.5 Mouse usage and dialog boxes")
    "A click puts the cursor, a double click selects a word, a triple click a line, and a "
    "drag selects text; the middle button pastes the selection. The wheel scrolls (faster "
    "when turned quickly, see <a href=#$@wheel_acceleration>wheel_acceleration</a>). The "
    "prompt line at the bottom of the window asks for names and answers; a list of choices "
    "under it is narrowed as a name is typed:\n"
    "<p><center><img src=/tmp/mode-sel.png></center>\n"
    "<p>Colours are chosen in the colour selector, emoji and symbols in their lists:\n"
    "<p><center><img src=/tmp/colour-selector.png>&nbsp;<img src=/tmp/emoji-selector.png>"
    "&nbsp;<img src=/tmp/symbol-selector.png></center>\n"
    "<p>The launch icon opens an empty window with a click and the About window with a right "
    "click; files dropped on it open in a new window:\n"
    "<p><center><img src=/tmp/launcher-icon.png></center>\n"
    "<a name=config></a>" SECTION("2. Settings")
    SUB("2.1 Overview")
    "The editor reads its startup file <tt>~/.nuvkrc</tt> once as it starts; on the first "
    "run a standard one is written there. The file holds global options "
    "(<tt>NAME = VALUE</tt>), variables, conditions on the machine and the user, "
    "<tt>include</tt> of other files, <tt>defmode</tt> blocks for the <a href=#modef>modes</a> "
    "and <tt>defcmd</tt> blocks for user commands. A value runs to the end of its line (a "
    "trailing backslash continues it), so comments stand on lines of their own. An error "
    "names its file and line and ends the start-up.\n"
    "<a name=settings></a>" SUB("2.2 Settings")
    "Every setting on this page whose name is a link can be edited here: a click on it asks "
    "for the new value in the line at the top of this window (colours in the colour "
    "selector). The value takes effect at once in every window and is written into the "
    "startup file on the line that set it, or appended to it. In the search line, "
    "<kbd>^Z</kbd> or <kbd>^-</kbd> undoes the last change and <kbd>^=</kbd>, <kbd>^+</kbd> "
    "or <kbd>Shift-^Z</kbd> redoes it.\n"
    "<a name=globp></a>" SUB("2.3 Global parameters")
    "Colours are written as six hexadecimal digits (red, green, blue), with a second one for "
    "the border where there is one.<ul>\n"
    OPT("highlight_colour") "Background and border of the text found by a search.\n"
    OPT("background") "Background of the editing panes.\n"
    OPT("foreground") "Colour of the plain text of the editing panes.\n"
    OPT("mono_background") "Background of the prompt line and the one-line entries.\n"
    OPT("mono_foreground") "Text colour of the prompt line and the one-line entries.\n"
    OPT("gui_background") "Background of the status bar and the tab bar.\n"
    OPT("gui_foreground") "Text colour of the status bar and the tab bar.\n"
    OPT("inactive_gui_background") "Background of the status bar of a window without focus.\n"
    OPT("long_line_colour") "Colour of the mark of the wrap column.\n"
    OPT("fold_mark_colour") "Colour of the mark that ends a wrapped screen line.\n"
    OPT("dummy_mark_colour") "Colour of the filler lines of the comparison window.\n"
    OPT("accented_colour") "Underline of a word known only with other accents.\n"
    OPT("alt_lang_colour") "Underline of a word found in the alternate word list.\n"
    OPT("misspell_colour") "Underline of a misspelt word.\n"
    OPT("mult_spell_colour") "Underline of a word with several known spellings.\n"
    OPT("lift_width") "Width in pixels of the scroll bar.\n"
    OPT("lift_always_visible") "The scroll bar stays shown instead of fading away.\n"
    OPT("lift_background") "Background of the scroll bar.\n"
    OPT("lift_colour") "Colour of the scroll bar's slider.\n"
    OPT("lift_motion_colour") "Colour of the slider while the text moves.\n"
    OPT("active_lift_colour") "Colour of the slider under the pointer.\n"
    OPT("selection_colour") "Background and border of the selection.\n"
    OPT("mono_selection_colour") "Background and border of the selection in one-line entries.\n"
    OPT("yes_no_colour") "Background of the prompt line while it asks a yes/no question.\n"
    OPT("use_native_fsel") "Files are chosen with the desktop's file chooser.\n"
    OPT("fsel_case_sensitive") "The file selector tells upper from lower case.\n"
    OPT("fsel_exec_colour") "Colour of executable files in the file selector.\n"
    OPT("fsel_dir_colour") "Colour of directories in the file selector.\n"
    OPT("fsel_file_colour") "Colour of other files in the file selector.\n"
    OPT("fsel_match_colour") "Colour of the typed part of the names in the file selector.\n"
    OPT("active_tab_colour") "Background of the current tab's label.\n"
    OPT("always_show_tab") "The tab bar shows even with a single tab.\n"
    OPT("case_sensitive") "Searches tell upper from lower case.\n"
    OPT("highlight_all_found") "A search highlights every occurrence in view.\n"
    OPT("alias_prefix") "Aliases are expanded from a typed prefix.\n"
    OPT("pdf_frame") "PDF pages have a frame around the text.\n"
    OPT("pdf_page_num") "PDF pages are numbered.\n"
    OPT("pdf_fontsize") "Font size of the text in PDF files.\n"
    OPT("pdf_hmargin") "Left and right margin of PDF pages, in points.\n"
    OPT("pdf_vmargin") "Top and bottom margin of PDF pages, in points.\n"
    OPT("pdf_viewer_cmd") "Command that shows a PDF file.\n"
    OPT("show_config_file") "An edited startup file is shown at once in a read-only window.\n"
    OPT("scroll_full_screen") "Paging scrolls a whole screen rather than keeping a line.\n"
    OPT("accented_variants_only") "Spelling proposes only the accented variants of a word.\n"
    OPT("strict_accent_check") "A word with wrong accents counts as misspelt.\n"
    OPT("multiple_edit") "A file may be open in several windows.\n"
    OPT("select_do_copy") "Selecting with the mouse copies to the clipboard.\n"
    OPT("follow_mouse") "The focus follows the pointer between windows.\n"
    OPT("follow_mouse_modifiers") "Keys to hold for the focus to follow the pointer.\n"
    OPT("warp_pointer") "The pointer moves into a window that opens.\n"
    OPT("near_pointer") "New windows open near the pointer.\n"
    OPT("aes_crypt") "New ciphered files use AES-256.\n"
    OPT("save_search_pattern") "The last search patterns are kept in the state file.\n"
    OPT("killstack_to_clipboard") "Killed text is also copied to the clipboard.\n"
    OPT("auto_update") "Opening a file of a project checks it against the repository.\n"
    OPT("auto_commit") "Saving a project file commits it.\n"
    OPT("master_host") "Host that keeps the master copy of the projects.\n"
    OPT("scp_cmd") "Command that copies files to and from the master host.\n"
    OPT("fontsize") "Font size of the editing panes.\n"
    OPT("help_fontsize") "Font size of this documentation.\n"
    OPT("gui_fontsize") "Font size of the status bar and the tab bar.\n"
    OPT("list_fontsize") "Font size of the lists of choices.\n"
    OPT("query_fontsize") "Font size of the prompt line.\n"
    OPT("num_columns") "Width of a new window, in columns.\n"
    OPT("num_lines") "Height of a new window, in lines.\n"
    OPT("alt_num_columns") "Width of the alternate window size, in columns.\n"
    OPT("alt_num_lines") "Height of the alternate window size, in lines.\n"
    OPT("wm_x_offset") "Horizontal shift the window manager adds to a window's place.\n"
    OPT("wm_y_offset") "Vertical shift the window manager adds to a window's place.\n"
    OPT("adjust_offset") "Window places are corrected by the window manager's shift.\n"
    OPT("click_interval") "Longest time between the clicks of a double click, in ms.\n"
    OPT("checkpoint_interval") "Edits between two checkpoint files (0: none).\n"
    OPT("info_delay") "Seconds an information message stays in the status bar.\n"
    OPT("shape_timeout") "Time in ms an explained key sequence stays shown.\n"
    OPT("wheel_acceleration") "Lines per wheel step, and the factor for quick turns.\n"
    OPT("show_launch_icon") "The server shows its launch icon.\n"
    OPT("launch_icon_geometry") "Size and place of the launch icon.\n"
    OPT("dir_umask") "Directories whose new files get the permissions given with them.\n"
    OPT("info_path") "Directories whose files are remembered where they were left.\n"
    OPT("pop_emoji") "Key that, held alone, opens the emoji list.\n"
    OPT("pop_symbol") "Key that, held alone, opens the symbol list.\n"
    OPT("drag_tab_modifiers") "Keys to hold to drag a tab out of its bar.\n"
    OPT("linecomment_name") "Style of line comments used by the comment commands.\n"
    OPT("blockcomment_name") "Style of block comments used by the comment commands.\n"
    "</ul>\n"
    "The styles themselves are declared by the option <tt>styles</tt>, which is edited in the "
    "startup file only.\n";

// Builds one mode-key item with one "%s" for the key's value. "%%" comes out of the format step as
// a single "%", so the resulting href is "#$%name". The viewer treats the "$%" prefix as a
// mode-key link: on press it looks up which modes set the key, and it asks which mode to use when
// several do. For example, KEY("tabsize") becomes "<li><a href=#$%tabsize>tabsize</a>: %s<br>"
// once formatted.
#define KEY(name) "<li><a href=#$%%" name ">" name "</a>: %s<br>"

// Second template: the mode-key prose. Its "%s" slots are the KEY items, in order, each filled
// from a mode key. The keytable item is written as plain markup without KEY, so it has no value
// slot and no setting link, only its anchor. The anchors modef, magic, suffix and keytable are
// page-link targets; modef is also linked from the first template.
const char _html_man_2[] =
    "<a name=modef></a>" SUB("2.4 Mode specific parameters")
    "A mode is declared by a <tt>defmode</tt> block: <tt>defmode Name : Base { key: value "
    "... }</tt>. Every key the block does not set comes from the base mode, or from "
    "Fundamental. The value shown after each key is the one of the first mode that sets it; "
    "a click on the key asks for the mode, then for the new value.<ul>\n"
    "<a name=magic></a>" KEY("magic")
    "Patterns searched in the first lines of a file to choose its mode, with an optional "
    "line range such as <tt>1,40:</tt>.\n"
    "<a name=suffix></a>" KEY("suffix")
    "File name patterns (such as <tt>*.c *.h</tt>) of the files of the mode, also with "
    "<tt>.gz</tt> after them.\n"
    KEY("priority") "Decides between several modes that match a file; the highest wins.\n"
    KEY("auto_spell_check") "Words are checked as they are typed.\n"
    KEY("infer_language") "The language of the text is guessed from its words.\n"
    KEY("language_recheck") "The language is guessed again as the text changes.\n"
    KEY("main_dictionary") "The main word list of the mode.\n"
    KEY("alt_dictionary") "A second word list, for another language.\n"
    KEY("user_dictionary") "The personal word list, where new words are added.\n"
    KEY("jump_type") "The kinds of underlined words that the jump commands stop at.\n"
    KEY("word_delimiters") "Characters that end words, besides blanks.\n"
    KEY("stop_on_comment") "Spelling skips the text outside comments.\n"
    KEY("wrap_column") "Column at which lines are wrapped (0: the window's width).\n"
    KEY("charset") "Encoding of new files of the mode.\n"
    KEY("auto_wrap") "Long lines are wrapped on the screen.\n"
    KEY("display_line_number") "Line numbers are shown at the left of the pane.\n"
    KEY("line_spacing_offset") "Pixels added to the height of each line.\n"
    KEY("indent_with_tabs") "Indentation uses tabs where it can.\n"
    KEY("tabsize") "Width of a tab, in columns.\n"
    KEY("ascii_quote") "Quotes are typed as plain ASCII quotes.\n"
    "<a name=keytable></a><li><b>keytable</b>: key bindings of the mode, one "
    "<tt>keys command</tt> or <tt>keys command (argument)</tt> per line, added to those of "
    "the base mode.\n"
    "</ul>\n";

// Third template: further mode keys, then eight user fonts and eight font offsets, each built with
// KEY and so each taking one value in the order written. The keywords item, like keytable in the
// second template, has no slot. The template opens its own list rather than continuing the one the
// second template closed. The anchors textfont, keywords and user_font_offset are page-link
// targets.
const char _html_man_3[] =
    "<ul>\n"
    "<a name=textfont></a>" KEY("text_font")
    "Font of the plain text, and its font in PDF files when a second name is given.\n"
    KEY("process_command") "Command run on the buffer by the process command.\n"
    KEY("colour_delimiters") "Characters that end the words looked up as keywords.\n"
    KEY("include_directive") "Pattern of the lines that include other files, whose names "
    "are learned.\n"
    "<a name=keywords></a><li><b>keywords</b>: the words coloured by the mode, in groups "
    "introduced by a style name.\n"
    "</ul>\n"
    "The user fonts name system fonts that the styles may use:<ul>\n"
    KEY("user_font_1") KEY("user_font_2") KEY("user_font_3") KEY("user_font_4")
    KEY("user_font_5") KEY("user_font_6") KEY("user_font_7") KEY("user_font_8") "</ul>\n"
    "<a name=user_font_offset></a>Each user font may be drawn larger or smaller than the "
    "text, by -5 to +5 points:<ul>\n"
    KEY("user_font_offset_1") KEY("user_font_offset_2") KEY("user_font_offset_3")
    KEY("user_font_offset_4") KEY("user_font_offset_5") KEY("user_font_offset_6")
    KEY("user_font_offset_7") KEY("user_font_offset_8") "</ul>\n";

#undef OPT
#undef KEY
#undef SECTION
#undef SUB
