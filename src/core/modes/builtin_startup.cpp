#include "core/modes/builtin_startup.h"

// Kept as a raw literal so that the text below is byte for byte the file users get.
const char builtin_startup_text[] = R"nuvkrc(# ~/.nuvkrc: the startup file of NUVEK.
#
# NUVEK wrote this file on its first run and reads it once, when the server starts; edit
# it freely, or change options from the help window (Esc Esc), which writes them back here.
# Start NUVEK with -no-nuvkrc to use the built-in copy instead, and with -o to see the
# value of every global option.
#
# The language in brief:
#   name = value          a global option; the value is the rest of the line, so keep
#                         comments on lines of their own
#   set name = text       a text variable, used as $name in keyword lists
#   if (COND) { ... } else { ... }
#                         COND compares built-in facts (SYSTEM, USER, HOSTNAME, LANG,
#                         KBD_LAYOUT, SCREEN_WIDTH, ...) with ==, !=, <, >, <=, >=,
#                         joined by && and ||; nuvk -v lists the facts
#   include path          reads another startup file
#   defmode Name [: Base] { key: value ... }
#                         an editing mode; whatever a mode does not set comes from its
#                         base mode, or from Fundamental
#   a line that ends with a backslash goes on on the next line
#
# Colours are #rrggbb. Fonts are mono, mono-bold, mono-italic, mono-bold-italic, sans,
# serif (each with the same -bold, -italic forms), symbol, user_font_1 .. user_font_8.

#----------------------------------------------------------------------------------------
# Windows
#----------------------------------------------------------------------------------------

# Width of a new editor window, in characters.
num_columns = 90
# Height of a new editor window, in lines.
num_lines = 38
# Width of a new window on the alternate display (-alt-display), in characters.
alt_num_columns = 80
# Height of a new window on the alternate display, in lines.
alt_num_lines = 24
# Size of the text font, in points.
fontsize = 14
# Size of the font of tabs, labels and the status bar.
gui_fontsize = 14
# Size of the font of the help window.
help_fontsize = 14
# Size of the font of file and item lists.
list_fontsize = 12
# Size of the font of the prompt line.
query_fontsize = 14
# Show the tab bar even when a window holds one tab only.
always_show_tab = false
# Show the launch icon, a click on which opens a new window.
show_launch_icon = true
# Colour of the frame, tab bar and status bar of the window that has the focus.
gui_background = #cab78d
# Colour of the same parts in the other windows.
inactive_gui_background = #9a875d
# Colour of the current tab.
active_tab_colour = #f0f0a0
# Colour of yes/no questions in the prompt line.
yes_no_colour = #ffff00

#----------------------------------------------------------------------------------------
# Text colours (the colours of comments, keywords, ... are set in the Fundamental mode)
#----------------------------------------------------------------------------------------

# Background of the text.
background = #000000
# Plain text.
foreground = #ffeedd
# Selection: fill and border.
selection_colour = #323c64 #6478c8
# Found text of a search: fill and border.
highlight_colour = #643c32 #c87864
# Mark at the end of a softly wrapped line.
fold_mark_colour = #00ffff

#----------------------------------------------------------------------------------------
# The one-line entry of the prompt (the built-in MonoLine mode, which no block defines)
#----------------------------------------------------------------------------------------

# Background of the prompt's entry.
mono_background = #ffeedd
# Text of the prompt's entry.
mono_foreground = #000000
# Selection in the prompt's entry: fill and border.
mono_selection_colour = #ffb000 #dd8000

#----------------------------------------------------------------------------------------
# Mouse and pointer
#----------------------------------------------------------------------------------------

# Longest pause between the clicks of a double or triple click, in milliseconds.
click_interval = 250
# Lines scrolled per wheel step: without Ctrl, with Ctrl.
wheel_acceleration = 1 5
# How long the overview strip stays shown after a scroll, in milliseconds.
shape_timeout = 800
# A selection made with the mouse is copied to the clipboard at once.
select_do_copy = true
# The cursor follows the mouse pointer.
follow_mouse = false
# Keys that make the cursor follow the pointer while they are held.
follow_mouse_modifiers = Alt
# Keys held to drag a tab out of its window or into another one.
drag_tab_modifiers = Ctrl
# Move the pointer into a window when it opens or takes the focus.
warp_pointer = true
# Open the help window next to the pointer.
near_pointer = false
# Moving below the view scrolls a full screen rather than half of one.
scroll_full_screen = false
# The holding of a key that pops up the emoji or symbol chooser is left off; for example:
#   pop_emoji = Shift+Alt_R
# The width and the visibility of the scroll bar keep their built-in values
# (lift_width, lift_always_visible).

#----------------------------------------------------------------------------------------
# Searching
#----------------------------------------------------------------------------------------

# Searches tell capitals from small letters.
case_sensitive = true
# Every occurrence of the found text is highlighted, not only the current one.
highlight_all_found = true
# The last search string is kept with the file for the next session.
save_search_pattern = true

#----------------------------------------------------------------------------------------
# Files
#----------------------------------------------------------------------------------------

# Number of edits after which a checkpoint copy of a buffer is written (0: never).
checkpoint_interval = 0
# Days for which the cursor place of a closed file is remembered.
info_delay = 5
# Choose files with the desktop's file chooser instead of the prompt line.
use_native_fsel = false
# File-name completion tells capitals from small letters.
fsel_case_sensitive = false
# A file may be opened in two windows at once (the second copy read-only).
multiple_edit = false
# Kept for older start-up files: ciphered files are always written with AES-256.
aes_crypt = true
# Killed text also goes to the clipboard.
killstack_to_clipboard = false

#----------------------------------------------------------------------------------------
# Spelling (underlines: #rrggbb [solid|dash|dot|dashdot|dashdotdot width])
#----------------------------------------------------------------------------------------

# Underline of an unknown word.
misspell_colour = #ff0000 [dot 2]
# Underline of a word that has several accented forms.
mult_spell_colour = #00ffa0 [dot 2]
# Underline of a word that lacks its accents.
accented_colour = #ffff00 [dot 2]
# Underline of a word of the other language.
alt_lang_colour = #a060a0 [dot 2]
# Accents must match exactly for a word to be correct.
strict_accent_check = true
# Correction offers the accented forms of a word only.
accented_variants_only = true
# The first word of a two-word alias is enough to expand it.
alias_prefix = true

#----------------------------------------------------------------------------------------
# PDF export
#----------------------------------------------------------------------------------------

# Size of the printed text, in points.
pdf_fontsize = 10
# Left and right margins, in millimetres.
pdf_hmargin = 15
# Top and bottom margins, in millimetres.
pdf_vmargin = 15
# Draw a frame around the text of each page.
pdf_frame = true
# Number the pages.
pdf_page_num = true
# Program that shows an exported PDF file.
if (SYSTEM == MacOSX) {
    pdf_viewer_cmd = open -a /Applications/Preview.app --
} else if (SYSTEM == Linux) {
    pdf_viewer_cmd = evince
} else {
    pdf_viewer_cmd = "C:\Program Files\SumatraPDF\SumatraPDF.exe"
}

#----------------------------------------------------------------------------------------
# Projects
#----------------------------------------------------------------------------------------

# Check files in to their project in the background when they are opened.
auto_update = false
# Commit open projects at quit without asking.
auto_commit = false
# Command that copies files to and from the repository host.
scp_cmd = scp -q

#----------------------------------------------------------------------------------------
# Styles
#----------------------------------------------------------------------------------------
# Every style name below gives each mode four keys, from the name without "Style" in
# small letters with "_" before each further capital:
#   line_comment: "START" "END" B0 B1 B2 B3   a region from START to END: B0 colours
#                 START, B1 colours END, B2 checks the spelling inside, B3 lets other
#                 regions start inside; "none" turns an inherited region off
#   line_comment_colour: #screen [#pdf]
#   line_comment_font: screen-font [pdf-font]
#   line_comment_submode: Mode   the mode whose settings apply inside the region
# Patterns: . any character, $ the end of a line, [a-z] [^a-z] classes, x* x+ repeats,
# \c the character c itself, ^ the start of a line, | between alternatives.
# In a keyword list each line is: WORD STYLE [STYLE2 >|<|-]; with > the next word takes
# STYLE2, with < the word before, with - the word before the last ";" of the line.
# The comparison window shows changed, inserted, deleted and similar lines with the
# first four styles, under the names ChangeStyle, InsertStyle, DeleteStyle, SameStyle.
# At most 29 styles: 22 are declared here.

# The style names, in order.
styles = LineCommentStyle (ChangeStyle), BlockCommentStyle (InsertStyle),\
         StringStyle (DeleteStyle), QuoteStyle (SameStyle),\
         KeywordStyle, TypeStyle, ClassStyle, ConstantStyle, NumberStyle,\
         PreprocessorStyle, VariableStyle, BuiltinStyle, FunctionStyle,\
         TagStyle, EntityStyle, HeadingStyle, EmphasisStyle, CodeStyle,\
         LinkStyle, TargetStyle, ScriptStyle, CitationStyle
# The style of line comments, for paragraph filling and soft wrap.
linecomment_name = LineCommentStyle
# The style of block comments.
blockcomment_name = BlockCommentStyle

# Control-flow words shared by the C and PHP modes.
set c_flow = break          KeywordStyle\
             case           KeywordStyle\
             continue       KeywordStyle\
             default        KeywordStyle\
             do             KeywordStyle\
             else           KeywordStyle\
             for            KeywordStyle\
             goto           KeywordStyle\
             if             KeywordStyle\
             return         KeywordStyle\
             switch         KeywordStyle\
             while          KeywordStyle

#----------------------------------------------------------------------------------------
# Fundamental: the mode of files that no other mode claims, and the base of every mode
#----------------------------------------------------------------------------------------

defmode Fundamental {
    # Characters, besides blanks, that end a word for movement and spelling.
    word_delimiters: \!"#';:.,~{}*()[]=+-|@$%&?<>/^
    # Width of a tab, in columns.
    tabsize: 8
    # Indent with tab characters rather than blanks.
    indent_with_tabs: false
    # Number the lines in the left margin.
    display_line_number: false
    # Column at which paragraphs are filled.
    wrap_column: 78
    # Font of plain text.
    text_font: mono
    # Ctrl-S Ctrl-D opens the comparison window.
    keytable: ^S^D  show-diff-window

    # The colours and fonts of the styles, for every mode that does not set its own:
    # on the screen (dark background) and in PDF files (white paper).
    # Line comments.
    line_comment_colour: #8ca0b4 #5a6a7a
    # Line comments are written in italics.
    line_comment_font: mono-italic
    # Block comments.
    block_comment_colour: #8ca0b4 #5a6a7a
    # Block comments are written in italics.
    block_comment_font: mono-italic
    # Strings in double quotes.
    string_colour: #a8d08c #3c7a28
    # Strings and characters in single quotes.
    quote_colour: #c8d890 #5a7a20
    # Keywords.
    keyword_colour: #f0b050 #9a5a00
    # Keywords are written in bold.
    keyword_font: mono-bold
    # Type names.
    type_colour: #78c8e8 #1a6a8a
    # Class, struct and namespace names, also those learned from the text.
    class_colour: #e8a0d0 #8a2a6a
    # Constants such as true, NULL or None.
    constant_colour: #d0a0ff #6a2aa0
    # Numbers.
    number_colour: #ffc8a0 #a0502a
    # Preprocessor directives and decorators.
    preprocessor_colour: #e07070 #a02020
    # Variables of shells, PHP and makefiles.
    variable_colour: #90e0c0 #207a5a
    # Built-in functions and commands.
    builtin_colour: #c0c0ff #3a3aa0
    # Names of functions where they are defined.
    function_colour: #ffe080 #8a6a00
    # Markup tags.
    tag_colour: #80b0ff #2050a0
    # Character entities such as &amp;.
    entity_colour: #ffa0a0 #a03030
    # Headings.
    heading_colour: #ffd060 #8a5a00
    # Headings are written in bold.
    heading_font: mono-bold
    # Emphasised text.
    emphasis_colour: #ffffff #000000
    # Emphasised text is written in italics.
    emphasis_font: mono-italic
    # Code inside prose.
    code_colour: #a8d08c #3c7a28
    # Links.
    link_colour: #80c0ff #2060b0
    # Makefile targets.
    target_colour: #ffd060 #8a5a00
    # Makefile targets are written in bold.
    target_font: mono-bold
    # Code embedded in markup.
    script_colour: #d0d0a0 #5a5a2a
    # Quoted passages.
    citation_colour: #b0b0b0 #606060
    # Quoted passages are written in italics.
    citation_font: mono-italic
}

#----------------------------------------------------------------------------------------
# Diff: the two panes of the comparison window
#----------------------------------------------------------------------------------------

defmode Diff {
    # Esc Return takes the line from the other side; Ctrl-arrows move between the panes
    # and scroll them together.
    keytable: $E^M  apply-line-change\
              ^$L   focus-other-pane\
              ^$R   focus-other-pane\
              ^$U   scroll-up\
              ^$D   scroll-down
    # Changed lines.
    change_colour: #ffd060 #a06000
    # Changed lines keep the plain font.
    change_font: mono
    # Lines that only the other file has.
    insert_colour: #70e070 #207a20
    # Inserted lines keep the plain font.
    insert_font: mono
    # Lines that only this file has.
    delete_colour: #ff7070 #b02020
    # Deleted lines keep the plain font.
    delete_font: mono
    # Lines that differ in blanks only.
    same_colour: #80c0ff #2060a0
    # Similar lines keep the plain font.
    same_font: mono
}

#----------------------------------------------------------------------------------------
# Text: plain prose, with spelling on
#----------------------------------------------------------------------------------------

defmode Text {
    # File names of this mode.
    suffix: *.txt *.text *.TXT README */README NEWS */NEWS COPYING */COPYING
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 8
    # Check the spelling while typing.
    auto_spell_check: true
    # Main word list (one word per line, plain or gzip); a list that is not sorted is
    # read from a sorted copy in ~/.nuvk-dict/, and left as it is.
    main_dictionary: /usr/share/dict/american-english
    # Word list of a second language, switched to with cycle-check-spelling.
    alt_dictionary: /usr/share/dict/french
    # Check a text opened against the list of its language (main or alternate) ...
    infer_language: true
    # ... and tell it again every few edits.
    language_recheck: true
    # Personal word list; words added with Ctrl-X Ctrl-D go there.
    user_dictionary: ~/.nuvk-words
    # Fold long lines at the window's edge.
    auto_wrap: true
    # Column at which paragraphs are filled.
    wrap_column: 72
    # Lines that begin, end or stand outside a paragraph.
    paragraph_delimiters: "^$"      not-par\
                          "^[*+\-] " par-ind\
                          "^[0-9]*\. " par-ind
}

#----------------------------------------------------------------------------------------
# Markdown, with spelling on
#----------------------------------------------------------------------------------------

defmode Markdown : Text {
    # File names of this mode.
    suffix: *.md *.markdown *.mdown *.mkd *.mkdn
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 6
    # Width of a tab, in columns.
    tabsize: 4
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: .,;:!?()[]{}<>"'*_`
    # HTML comments.
    block_comment: "<!--" "-->" true true true false
    # Headings, from # to the end of the line.
    heading: "^#" "$" true false true false
    # *Emphasis* and **strong emphasis**.
    emphasis: "\*\*[^ $]|\*[^ *$]" "\*\*|\*" true true true false
    # `Code` and fenced ``` code blocks.
    code: "```|`" "```|`" true true false false
    # Headings stand out a little more than in other modes.
    heading_colour: #ffe070 #8a5a00
    # [Link text] and <http://addresses>.
    link: "\[|<http" "\]|>" true true true false
    # > Quoted passages.
    citation: "^>" "$" true false true false
    # Lines that begin, end or stand outside a paragraph.
    paragraph_delimiters: "^$"      not-par\
                          "^#"      par-noind\
                          "^```"    not-par\
                          "^>"      par-ind\
                          "^[*+\-] " par-ind\
                          "^[0-9]*\. " par-ind
}

#----------------------------------------------------------------------------------------
# C and C++
#----------------------------------------------------------------------------------------

defmode C {
    # File names of this mode.
    suffix: *.c *.h *.cc *.cpp *.cxx *.c++ *.hh *.hpp *.hxx *.h++ *.C *.H *.tcc *.ipp *.ino
    # Lines of files without a suffix (such as C++ library headers) that make them C;
    # a first line "#!" rules it out.
    magic: 1,40:^#include|^#ifndef|^#define|^#pragma once|-\*- C++ -\*-|!^#!
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 3
    # Return starts the next line at the indentation of this one, one level deeper after an
    # opening brace or a line that opens a block (if, else, for, while, do, case).
    keytable: ^M  new-line-indent(C)
    # Width of a tab, in columns.
    tabsize: 4
    # Indent with tab characters rather than blanks.
    indent_with_tabs: false
    # Number the lines in the left margin.
    display_line_number: true
    # Column at which comments are filled.
    wrap_column: 100
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"#%&'()*+,-./:;<=>?[\]^{|}~
    # Types and classes are learned from the headers included with "...".
    include_directive: ^# *include *"\(.*\)"
    # // comments, to the end of the line.
    line_comment: "//" "$" true false true false
    # /* comments */
    block_comment: "/\*" "\*/" true true true false
    # "strings"
    string: "\"" "\"" true true false false
    # 'c'haracters
    quote: "'" "'" true true false false
    # Preprocessor directives, also written "# define".
    preprocessor: "^ *# *[a-z]" "[^a-zA-Z]" true false false false
    # Keywords; after class, struct, enum, union and namespace the next word becomes a
    # class name, and typedef makes the last word before ";" a type name.
    keywords: $c_flow\
              alignas       KeywordStyle\
              alignof       KeywordStyle\
              asm           KeywordStyle\
              auto          KeywordStyle\
              catch         KeywordStyle\
              class         KeywordStyle    ClassStyle  >\
              co_await      KeywordStyle\
              co_return     KeywordStyle\
              co_yield      KeywordStyle\
              concept       KeywordStyle\
              const         KeywordStyle\
              consteval     KeywordStyle\
              constexpr     KeywordStyle\
              constinit     KeywordStyle\
              const_cast    KeywordStyle\
              decltype      KeywordStyle\
              delete        KeywordStyle\
              dynamic_cast  KeywordStyle\
              enum          KeywordStyle    ClassStyle  >\
              explicit      KeywordStyle\
              export        KeywordStyle\
              extern        KeywordStyle\
              final         KeywordStyle\
              friend        KeywordStyle\
              inline        KeywordStyle\
              mutable       KeywordStyle\
              namespace     KeywordStyle    ClassStyle  >\
              new           KeywordStyle\
              noexcept      KeywordStyle\
              operator      KeywordStyle\
              override      KeywordStyle\
              private       KeywordStyle\
              protected     KeywordStyle\
              public        KeywordStyle\
              register      KeywordStyle\
              reinterpret_cast KeywordStyle\
              requires      KeywordStyle\
              restrict      KeywordStyle\
              sizeof        KeywordStyle\
              static        KeywordStyle\
              static_assert KeywordStyle\
              static_cast   KeywordStyle\
              struct        KeywordStyle    ClassStyle  >\
              template      KeywordStyle\
              this          KeywordStyle\
              thread_local  KeywordStyle\
              throw         KeywordStyle\
              try           KeywordStyle\
              typedef       KeywordStyle    TypeStyle   -\
              typeid        KeywordStyle\
              typename      KeywordStyle\
              union         KeywordStyle    ClassStyle  >\
              using         KeywordStyle\
              virtual       KeywordStyle\
              volatile      KeywordStyle\
              ::            StandardStyle   ClassStyle  <\
              bool          TypeStyle\
              char          TypeStyle\
              char8_t       TypeStyle\
              char16_t      TypeStyle\
              char32_t      TypeStyle\
              double        TypeStyle\
              float         TypeStyle\
              int           TypeStyle\
              long          TypeStyle\
              short         TypeStyle\
              signed        TypeStyle\
              unsigned      TypeStyle\
              void          TypeStyle\
              wchar_t       TypeStyle\
              size_t        TypeStyle\
              ssize_t       TypeStyle\
              ptrdiff_t     TypeStyle\
              intptr_t      TypeStyle\
              uintptr_t     TypeStyle\
              int8_t        TypeStyle\
              int16_t       TypeStyle\
              int32_t       TypeStyle\
              int64_t       TypeStyle\
              uint8_t       TypeStyle\
              uint16_t      TypeStyle\
              uint32_t      TypeStyle\
              uint64_t      TypeStyle\
              off_t         TypeStyle\
              time_t        TypeStyle\
              FILE          TypeStyle\
              true          ConstantStyle\
              false         ConstantStyle\
              nullptr       ConstantStyle\
              NULL          ConstantStyle\
              EOF           ConstantStyle\
              stdin         ConstantStyle\
              stdout        ConstantStyle\
              stderr        ConstantStyle\
              errno         ConstantStyle\
              "\([0-9]+[uUlLfF]*\)[^0-9a-zA-Z_]" NumberStyle\
              "\(0x[0-9a-fA-F]+[uUlL]*\)[^0-9a-zA-Z_]" NumberStyle\
              main          FunctionStyle\
              malloc        BuiltinStyle\
              calloc        BuiltinStyle\
              realloc       BuiltinStyle\
              free          BuiltinStyle\
              memcpy        BuiltinStyle\
              memmove       BuiltinStyle\
              memset        BuiltinStyle\
              memcmp        BuiltinStyle\
              strlen        BuiltinStyle\
              strcmp        BuiltinStyle\
              strncmp       BuiltinStyle\
              strcpy        BuiltinStyle\
              strncpy       BuiltinStyle\
              strchr        BuiltinStyle\
              strrchr       BuiltinStyle\
              strstr        BuiltinStyle\
              printf        BuiltinStyle\
              fprintf       BuiltinStyle\
              sprintf       BuiltinStyle\
              snprintf      BuiltinStyle\
              fopen         BuiltinStyle\
              fclose        BuiltinStyle\
              fread         BuiltinStyle\
              fwrite        BuiltinStyle\
              exit          BuiltinStyle\
              abort         BuiltinStyle\
              assert        BuiltinStyle\
              std           ClassStyle
}

#----------------------------------------------------------------------------------------
# Shell scripts
#----------------------------------------------------------------------------------------

defmode Shell {
    # File names of this mode.
    suffix: *.sh *.bash *.zsh *.ksh *.bashrc *.bash_profile *.bash_logout *.profile *.zshrc
    # A first line "#!.../sh", "#!.../bash", "#!/usr/bin/env bash", ... makes a file a script.
    magic: 1:^#!.*[/ ][a-z]*sh$|^#!.*[/ ][a-z]*sh  *-
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 4
    # Return starts the next line at the indentation of this one.
    keytable: ^M  new-line-indent
    # Width of a tab, in columns.
    tabsize: 4
    # Number the lines in the left margin.
    display_line_number: true
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"#%&'()*+,/:;<=>?@[\]^`{|}~$
    # Comments, from # to the end of the line.
    line_comment: "#" "$" true false true false
    # "strings", in which \" does not end the string
    string: "\"" "\"" true true false false
    # 'strings'
    quote: "'" "'" true true false false
    # $variables, ${variables} and $(commands).
    variable: "\$" "[^a-zA-Z0-9_{#?@*!\$]" true false false false
    # Keywords; after function the next word is a function name.
    keywords: if            KeywordStyle\
              then          KeywordStyle\
              elif          KeywordStyle\
              else          KeywordStyle\
              fi            KeywordStyle\
              case          KeywordStyle\
              esac          KeywordStyle\
              for           KeywordStyle\
              select        KeywordStyle\
              while         KeywordStyle\
              until         KeywordStyle\
              do            KeywordStyle\
              done          KeywordStyle\
              in            KeywordStyle\
              function      KeywordStyle    FunctionStyle   >\
              time          KeywordStyle\
              return        KeywordStyle\
              break         KeywordStyle\
              continue      KeywordStyle\
              exit          KeywordStyle\
              local         BuiltinStyle\
              export        BuiltinStyle\
              readonly      BuiltinStyle\
              declare       BuiltinStyle\
              typeset       BuiltinStyle\
              unset         BuiltinStyle\
              shift         BuiltinStyle\
              set           BuiltinStyle\
              source        BuiltinStyle\
              eval          BuiltinStyle\
              exec          BuiltinStyle\
              trap          BuiltinStyle\
              echo          BuiltinStyle\
              printf        BuiltinStyle\
              read          BuiltinStyle\
              test          BuiltinStyle\
              cd            BuiltinStyle\
              pwd           BuiltinStyle\
              alias         BuiltinStyle\
              getopts       BuiltinStyle\
              wait          BuiltinStyle\
              true          ConstantStyle\
              false         ConstantStyle\
              "\([0-9]+[uUlLfF]*\)[^0-9a-zA-Z_]" NumberStyle
}

#----------------------------------------------------------------------------------------
# Python
#----------------------------------------------------------------------------------------

defmode Python {
    # File names of this mode.
    suffix: *.py *.pyw *.pyi SConstruct */SConstruct SConscript */SConscript
    # A first line "#!...python" makes a file a Python program.
    magic: 1:^#!.*python
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 4
    # Return starts the next line at the indentation of this one.
    keytable: ^M  new-line-indent
    # Width of a tab, in columns.
    tabsize: 4
    # Indent with tab characters rather than blanks.
    indent_with_tabs: false
    # Number the lines in the left margin.
    display_line_number: true
    # Column at which comments are filled.
    wrap_column: 79
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"#%&'()*+,-./:;<=>?@[\]^`{|}~
    # Comments, from # to the end of the line.
    line_comment: "#" "$" true false true false
    # """Documentation strings""", spelling checked.
    block_comment: "\"\"\"" "\"\"\"" true true true false
    # "strings"
    string: "\"" "\"" true true false false
    # 'strings'
    quote: "'" "'" true true false false
    # @decorators
    preprocessor: "^ *@" "[^a-zA-Z0-9_.]" true false false false
    # Keywords; after def the next word is a function name, after class a class name.
    keywords: and           KeywordStyle\
              as            KeywordStyle\
              assert        KeywordStyle\
              async         KeywordStyle\
              await         KeywordStyle\
              break         KeywordStyle\
              case          KeywordStyle\
              class         KeywordStyle    ClassStyle      >\
              continue      KeywordStyle\
              def           KeywordStyle    FunctionStyle   >\
              del           KeywordStyle\
              elif          KeywordStyle\
              else          KeywordStyle\
              except        KeywordStyle\
              finally       KeywordStyle\
              for           KeywordStyle\
              from          KeywordStyle\
              global        KeywordStyle\
              if            KeywordStyle\
              import        KeywordStyle\
              in            KeywordStyle\
              is            KeywordStyle\
              lambda        KeywordStyle\
              match         KeywordStyle\
              nonlocal      KeywordStyle\
              not           KeywordStyle\
              or            KeywordStyle\
              pass          KeywordStyle\
              raise         KeywordStyle\
              return        KeywordStyle\
              try           KeywordStyle\
              while         KeywordStyle\
              with          KeywordStyle\
              yield         KeywordStyle\
              True          ConstantStyle\
              False         ConstantStyle\
              None          ConstantStyle\
              self          ConstantStyle\
              cls           ConstantStyle\
              __name__      ConstantStyle\
              __init__      FunctionStyle\
              abs           BuiltinStyle\
              all           BuiltinStyle\
              any           BuiltinStyle\
              bool          BuiltinStyle\
              bytes         BuiltinStyle\
              dict          BuiltinStyle\
              enumerate     BuiltinStyle\
              float         BuiltinStyle\
              getattr       BuiltinStyle\
              hasattr       BuiltinStyle\
              int           BuiltinStyle\
              isinstance    BuiltinStyle\
              iter          BuiltinStyle\
              len           BuiltinStyle\
              list          BuiltinStyle\
              map           BuiltinStyle\
              max           BuiltinStyle\
              min           BuiltinStyle\
              next          BuiltinStyle\
              object        BuiltinStyle\
              open          BuiltinStyle\
              print         BuiltinStyle\
              range         BuiltinStyle\
              repr          BuiltinStyle\
              set           BuiltinStyle\
              setattr       BuiltinStyle\
              sorted        BuiltinStyle\
              str           BuiltinStyle\
              super         BuiltinStyle\
              tuple         BuiltinStyle\
              type          BuiltinStyle\
              zip           BuiltinStyle\
              Exception     ClassStyle\
              ValueError    ClassStyle\
              TypeError     ClassStyle\
              KeyError      ClassStyle\
              IndexError    ClassStyle\
              OSError       ClassStyle\
              RuntimeError  ClassStyle\
              "\([0-9]+[uUlLfF]*\)[^0-9a-zA-Z_]" NumberStyle\
              "\(0x[0-9a-fA-F]+[uUlL]*\)[^0-9a-zA-Z_]" NumberStyle
}

#----------------------------------------------------------------------------------------
# PHP
#----------------------------------------------------------------------------------------

defmode PHP {
    # File names of this mode.
    suffix: *.php *.php[3-8] *.phtml *.phps
    # A first line "<?php" makes a file PHP.
    magic: 1,3:^<?php
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 4
    # Return starts the next line at the indentation of this one, one level deeper after an
    # opening brace or a line that opens a block (if, else, for, while, do, case).
    keytable: ^M  new-line-indent(C)
    # Width of a tab, in columns.
    tabsize: 4
    # Indent with tab characters rather than blanks.
    indent_with_tabs: false
    # Number the lines in the left margin.
    display_line_number: true
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"#%&'()*+,-./:;<=>?@[\]^`{|}~$
    # // and # comments, to the end of the line.
    line_comment: "//|#" "$" true false true false
    # /* comments */
    block_comment: "/\*" "\*/" true true true false
    # "strings"
    string: "\"" "\"" true true false false
    # 'strings'
    quote: "'" "'" true true false false
    # $variables
    variable: "\$" "[^a-zA-Z0-9_]" true false false false
    # Keywords; after function the next word is a function name, after class, interface
    # and trait a class name.
    keywords: $c_flow\
              abstract      KeywordStyle\
              and           KeywordStyle\
              as            KeywordStyle\
              catch         KeywordStyle\
              class         KeywordStyle    ClassStyle      >\
              clone         KeywordStyle\
              const         KeywordStyle\
              declare       KeywordStyle\
              echo          KeywordStyle\
              elseif        KeywordStyle\
              endforeach    KeywordStyle\
              endif         KeywordStyle\
              endwhile      KeywordStyle\
              enum          KeywordStyle    ClassStyle      >\
              extends       KeywordStyle    ClassStyle      >\
              final         KeywordStyle\
              finally       KeywordStyle\
              fn            KeywordStyle\
              foreach       KeywordStyle\
              function      KeywordStyle    FunctionStyle   >\
              global        KeywordStyle\
              implements    KeywordStyle    ClassStyle      >\
              include       KeywordStyle\
              include_once  KeywordStyle\
              instanceof    KeywordStyle\
              interface     KeywordStyle    ClassStyle      >\
              match         KeywordStyle\
              namespace     KeywordStyle\
              new           KeywordStyle    ClassStyle      >\
              or            KeywordStyle\
              print         KeywordStyle\
              private       KeywordStyle\
              protected     KeywordStyle\
              public        KeywordStyle\
              readonly      KeywordStyle\
              require       KeywordStyle\
              require_once  KeywordStyle\
              static        KeywordStyle\
              throw         KeywordStyle\
              trait         KeywordStyle    ClassStyle      >\
              try           KeywordStyle\
              use           KeywordStyle\
              yield         KeywordStyle\
              array         TypeStyle\
              bool          TypeStyle\
              float         TypeStyle\
              int           TypeStyle\
              mixed         TypeStyle\
              string        TypeStyle\
              void          TypeStyle\
              true          ConstantStyle\
              false         ConstantStyle\
              null          ConstantStyle\
              TRUE          ConstantStyle\
              FALSE         ConstantStyle\
              NULL          ConstantStyle\
              <?php         PreprocessorStyle\
              ?>            PreprocessorStyle\
              count         BuiltinStyle\
              isset         BuiltinStyle\
              unset         BuiltinStyle\
              empty         BuiltinStyle\
              strlen        BuiltinStyle\
              implode       BuiltinStyle\
              explode       BuiltinStyle\
              sprintf       BuiltinStyle\
              "\([0-9]+[uUlLfF]*\)[^0-9a-zA-Z_]" NumberStyle
}

#----------------------------------------------------------------------------------------
# HTML
#----------------------------------------------------------------------------------------

defmode HTML {
    # File names of this mode.
    suffix: *.html *.htm *.xhtml *.shtml
    # Lines near the top that make a file without a suffix HTML.
    magic: 1,10:<!DOCTYPE [hH][tT][mM][lL]|<!doctype html|<html
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 5
    # Return starts the next line at the indentation of this one.
    keytable: ^M  new-line-indent
    # Width of a tab, in columns.
    tabsize: 2
    # Indent with tab characters rather than blanks.
    indent_with_tabs: false
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"'()*,.:;<=>?[]{}
    # <!-- comments -->
    block_comment: "<!--" "-->" true true true false
    # <tags attribute="value">
    tag: "<[a-zA-Z/!]" ">" true true false false
    # <?php ... ?> blocks, taking the settings of the PHP mode.
    script: "<?php" "?>" true true false false
    # The mode that applies inside <?php ... ?>.
    script_submode: PHP
    # Character entities.
    keywords: "&[a-zA-Z0-9#]+;" EntityStyle
}

#----------------------------------------------------------------------------------------
# Makefiles
#----------------------------------------------------------------------------------------

defmode Makefile {
    # File names of this mode.
    suffix: Makefile makefile GNUmakefile */Makefile */makefile */GNUmakefile *.mk *.mak Makefile.* */Makefile.*
    # Preferred rank when several modes claim a file (0 first .. 9 last).
    priority: 3
    # Return starts the next line at the indentation of this one.
    keytable: ^M  new-line-indent
    # Width of a tab, in columns.
    tabsize: 8
    # Recipes must begin with a tab character.
    indent_with_tabs: true
    # Number the lines in the left margin.
    display_line_number: true
    # Characters, besides blanks, that end a word for colouring.
    colour_delimiters: !"#'()*+,:;<=>?@[\]^{|}~$
    # Comments, from # to the end of the line.
    line_comment: "#" "$" true false true false
    # $(variables), ${variables} and $(function calls), which may nest.
    variable: "\$(|\${" ")|}" true true false true
    # target: prerequisites (a line that begins with a blank or a tab is a recipe)
    target: "^[a-zA-Z0-9_.%/\$(){}-][^ #=:$]*:" "." true false false false
    # Directives.
    keywords: ifeq          KeywordStyle\
              ifneq         KeywordStyle\
              ifdef         KeywordStyle\
              ifndef        KeywordStyle\
              else          KeywordStyle\
              endif         KeywordStyle\
              include       KeywordStyle\
              -include      KeywordStyle\
              sinclude      KeywordStyle\
              define        KeywordStyle\
              endef         KeywordStyle\
              export        KeywordStyle\
              unexport      KeywordStyle\
              override      KeywordStyle\
              private       KeywordStyle\
              vpath         KeywordStyle
}
)nuvkrc";

const unsigned builtin_startup_size = sizeof(builtin_startup_text) - 1;
