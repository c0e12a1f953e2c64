/*
 * Holds the table of every command (its name, the member function it runs, its help text with HTML
 * tags such as <i> and <kbd>, and its flags), ended by a row whose name is null, along with the
 * lookups over it. Lookups by name go through an open-addressing hash table of row pointers,
 * filled from the table the first time intern runs, so find_command and any other caller of intern
 * always see a filled table. Lookups by operation instead walk the rows in order, and
 * command_flags builds on that walk, with a fixed answer for the prefix operation, which has no
 * row. Rows written with only three values get flags of zero, because the omitted member of an
 * aggregate is value-initialized; the null row at the end likewise has a null operation and zero
 * flags.
 */
#include <cstring>

#include "commands/keymap.h"

// In this order; the manual takes its sections from it. A command's operation is its name with
// underscores, with "_cmd" after it where the editor has a function of that name already. A
// row's last column, its flags (CommandFlag), tells the dispatcher what to do around the command.
const NuvWidget::KeyCommand NuvWidget::all_cmd[kCommandCount + 1] = {
    {"forward-char", &NuvWidget::forward_char,
     "Moves the cursor <i>numarg</i> characters forward. With the argument <kbd>selection</kbd> "
     "it extends the selection by one character and copies it to the clipboard.", kKeepsLineGap},
    {"backward-char", &NuvWidget::backward_char,
     "Moves the cursor <i>numarg</i> characters back. With the argument <kbd>selection</kbd> it "
     "extends the selection by one character and copies it to the clipboard.", kKeepsLineGap},
    {"forward-word", &NuvWidget::forward_word,
     "Moves the cursor to the start of the <i>numarg</i>-th next word."},
    {"end-word", &NuvWidget::end_word,
     "Moves the cursor just after the end of the <i>numarg</i>-th next word."},
    {"backward-word", &NuvWidget::backward_word,
     "Moves the cursor to the start of the <i>numarg</i>-th previous word."},
    {"end-of-line", &NuvWidget::end_of_line,
     "Moves the cursor to the end of the screen line.", kKeepsLineGap},
    {"beginning-of-line", &NuvWidget::beginning_of_line,
     "Moves the cursor to the start of the screen line.", kKeepsLineGap},
    {"end-of-folded-line", &NuvWidget::end_of_folded_line,
     "Moves the cursor to the end of the line, past the breaks of soft wrap."},
    {"beginning-of-folded-line", &NuvWidget::beginning_of_folded_line,
     "Moves the cursor to the start of the line, past the breaks of soft wrap."},
    {"next-empty-line", &NuvWidget::next_empty_line,
     "Moves the cursor to the next empty line, or to the end of the buffer."},
    {"prev-empty-line", &NuvWidget::prev_empty_line,
     "Moves the cursor to the previous empty line, or to the start of the buffer."},
    {"next-line", &NuvWidget::next_line,
     "Moves the cursor <i>numarg</i> screen lines down, keeping its column. With the argument "
     "<kbd>selection</kbd> it extends the selection by one line.", kKeepsLineGap},
    {"prev-line", &NuvWidget::prev_line,
     "Moves the cursor <i>numarg</i> screen lines up, keeping its column. With the argument "
     "<kbd>selection</kbd> it extends the selection by one line.", kKeepsLineGap},
    {"goto-line", &NuvWidget::goto_line,
     "Moves the cursor to the start of the line whose number is typed as <i>numarg</i> "
     "(<kbd>Esc</kbd> and digits)."},
    {"prev-page", &NuvWidget::prev_page,
     "Scrolls the view <i>numarg</i> pages back, the cursor with it.", kKeepsLineGap},
    {"next-page", &NuvWidget::next_page,
     "Scrolls the view <i>numarg</i> pages forward, the cursor with it.", kKeepsLineGap},
    {"end-of-buffer", &NuvWidget::end_of_buffer,
     "Moves the cursor to the end of the buffer."},
    {"beginning-of-buffer", &NuvWidget::beginning_of_buffer,
     "Moves the cursor to the start of the buffer."},
    {"scroll-up", &NuvWidget::scroll_up,
     "Moves the text up <i>numarg</i> lines in the view; the cursor follows as far as it can."},
    {"scroll-down", &NuvWidget::scroll_down,
     "Moves the text down <i>numarg</i> lines in the view; the cursor follows as far as it can."},
    {"set-the-mark", &NuvWidget::set_the_mark,
     "Sets the mark at the cursor."},
    {"swap-point-mark", &NuvWidget::swap_point_mark,
     "Exchanges the cursor and the mark."},
    {"set-a-mark", &NuvWidget::set_a_mark,
     "Sets a numbered mark at the cursor; after seven marks the oldest is replaced."},
    {"goto-next-mark", &NuvWidget::goto_next_mark,
     "Moves the cursor to the next mark in turn: the mark, then the numbered marks."},
    {"find-closing-par", &NuvWidget::find_closing_par,
     "Moves the cursor just after the parenthesis that closes the next opening one."},
    {"find-opening-par", &NuvWidget::find_opening_par,
     "Moves the cursor onto the parenthesis that opens the previous closing one."},
    {"find-closing-brace", &NuvWidget::find_closing_brace,
     "Moves the cursor just after the brace that closes the next opening one."},
    {"find-opening-brace", &NuvWidget::find_opening_brace,
     "Moves the cursor onto the brace that opens the previous closing one."},
    {"find-closing-bracket", &NuvWidget::find_closing_bracket,
     "Moves the cursor just after the bracket that closes the next opening one."},
    {"find-opening-bracket", &NuvWidget::find_opening_bracket,
     "Moves the cursor onto the bracket that opens the previous closing one."},
    {"next-underlined-word", &NuvWidget::next_underlined_word,
     "Moves the cursor to the end of the next underlined word: a spelling mark, or the search "
     "highlight while it is shown.", kKeepsFoundHighlight},
    {"prev-underlined-word", &NuvWidget::prev_underlined_word,
     "Moves the cursor to the end of the previous underlined word.", kKeepsFoundHighlight},
    {"insert-string", &NuvWidget::insert_string_cmd,
     "Inserts the text given as argument at the cursor; a shown selection is replaced.",
     kCountsTextLength},
    {"insert-numarg", &NuvWidget::insert_numarg,
     "Inserts <i>numarg</i> as a decimal number."},
    {"insert-line-number", &NuvWidget::insert_line_number,
     "Inserts the number of the cursor's line."},
    {"insert-emoji", &NuvWidget::insert_emoji_cmd,
     "Opens the emoji list: each click inserts its emoji at the cursor, until the list closes.",
     kNotRecorded},
    {"insert-symbol", &NuvWidget::insert_symbol_cmd,
     "Opens the symbol list: each click inserts its symbol at the cursor, until the list "
     "closes.", kNotRecorded},
    {"delete-char", &NuvWidget::delete_char_cmd,
     "Deletes the character under the cursor; <i>numarg</i> characters go to the kill stack. A "
     "shown selection is deleted instead.", kKeepsLineGap},
    {"rubout-char", &NuvWidget::rubout_char,
     "Deletes the character before the cursor; <i>numarg</i> characters go to the kill stack. A "
     "shown selection is deleted instead.", kKeepsLineGap},
    {"delete-word", &NuvWidget::delete_word,
     "Kills from the cursor to the end of the <i>numarg</i>-th word."},
    {"remove-word", &NuvWidget::remove_word,
     "Deletes the word under the cursor (bounded by blanks) and the blanks after it, without the "
     "kill stack."},
    {"rubout-word", &NuvWidget::rubout_word,
     "Kills from the start of the <i>numarg</i>-th previous word to the cursor."},
    {"capitalise-word", &NuvWidget::capitalise_word,
     "Turns the initial of the word under the cursor to upper case."},
    {"lower-case-word", &NuvWidget::lower_case_word,
     "Turns the next word to lower case and moves after it."},
    {"upper-case-word", &NuvWidget::upper_case_word,
     "Turns the next word to upper case and moves after it."},
    {"new-line", &NuvWidget::new_line,
     "Inserts <i>numarg</i> line ends.", kKeepsLineGap},
    {"twiddle-chars", &NuvWidget::twiddle_chars,
     "Swaps the two characters before the cursor."},
    {"adjust-paragraph", &NuvWidget::adjust_paragraph,
     "Fills the paragraph at the cursor to the mode's <kbd>wrap_column</kbd> (or the pane width), measured with the fonts of the text; one undo step."},
    {"flatten-paragraph", &NuvWidget::flatten_paragraph,
     "Joins the lines of the paragraph at the cursor into one line."},
    {"flasher-parenthesis", &NuvWidget::flasher_parenthesis,
     "Inserts the key typed and, for a closing bracket, shows its partner for a moment."},
    {"new-line-indent", &NuvWidget::new_line_indent,
     "Starts a new line indented as the current one; with <kbd>C</kbd> after braces and C keywords, with <kbd>+</kbd> or <kbd>-</kbd> one level more or less."},
    {"indent-line", &NuvWidget::indent_line,
     "Indents the line with one tab per open block at the cursor."},
    {"open-line", &NuvWidget::open_line,
     "Inserts <i>numarg</i> line ends after the cursor."},
    {"self-replace", &NuvWidget::self_replace,
     "Overwrites the character under the cursor with the typed one, <i>numarg</i> times."},
    {"self-insert", &NuvWidget::self_insert,
     "Inserts the typed character at the cursor, <i>numarg</i> times; in overwrite mode it "
     "replaces the characters under the cursor. A shown selection is replaced.", kKeepsLineGap},
    {"tabulation", &NuvWidget::tabulation,
     "Inserts <i>numarg</i> tab characters."},
    {"insert-octal", &NuvWidget::insert_octal,
     "Inserts the character whose code is typed next as three octal digits, from "
     "<kbd>000</kbd> to <kbd>377</kbd>; any other key typed instead is inserted as it is. "
     "The character is inserted <i>numarg</i> times.", kNotRecorded | kKeepsNumarg},
    {"clear-buffer", &NuvWidget::clear_buffer,
     "Empties the buffer and forgets its file name."},
    {"wipe-point-mark", &NuvWidget::wipe_point_mark,
     "Kills the text between the mark and the cursor."},
    {"emacs-kill-line", &NuvWidget::emacs_kill_line,
     "Kills to the end of the line; typed again, kills the whole line. With <i>numarg</i>, kills "
     "that many lines.", kKeepsKillAppend},
    {"kill-end-of-line", &NuvWidget::kill_end_of_line,
     "Kills to the end of the line; typed again, takes the line end too. With <i>numarg</i>, "
     "kills that many lines.", kKeepsKillAppend},
    {"delete-lines", &NuvWidget::delete_lines,
     "Kills <i>numarg</i> whole lines from the cursor's line."},
    {"delete-begline", &NuvWidget::delete_begline,
     "Deletes from the start of the line to the cursor, or a shown selection."},
    {"yank", &NuvWidget::yank_cmd,
     "Inserts the <i>numarg</i>-th newest text of the kill stack."},
    {"yank-previous", &NuvWidget::yank_previous,
     "Right after a yank, replaces the yanked text with the next older one of the kill stack.",
     kKeepsYankCycle},
    {"expand-alias", &NuvWidget::expand_alias,
     "Completes the word before the cursor from the aliases, the buffer and the word lists, "
     "one candidate each time the key is typed again; after the last the word comes back as "
     "typed. With nothing to complete the key is typed as itself.",
     kNotRecorded | kKeepsCompletionCycle},
    {"replace-char", &NuvWidget::replace_char,
     "Bound with a text of character pairs (<i>from</i>, <i>to</i>): replaces the character "
     "before the cursor by its pair; without a pair for it, inserts the key's own character."},
    {"replace-string", &NuvWidget::replace_string,
     "Bound with pairs of quoted strings <kbd>\"from\" \"to\"</kbd>: replaces the first "
     "<i>from</i> that ends at the cursor by its <i>to</i>; without one, inserts the key's own "
     "character."},
    {"insert-fontname", &NuvWidget::insert_fontname,
     "Inserts a font name chosen from the list of fonts."},
    {"insert-colour", &NuvWidget::insert_colour,
     "Replaces the colour written on the line (<kbd>#rrggbb</kbd>, or two of them) by one chosen "
     "in the colour dialog; on a line without one, inserts the chosen colour."},
    {"copy", &NuvWidget::copy_cmd,
     "Copies the selection to the clipboard."},
    {"paste", &NuvWidget::paste_cmd,
     "Inserts the text of the clipboard."},
    {"copy-buffer", &NuvWidget::copy_buffer,
     "Copies the whole buffer to the clipboard."},
    {"re-indent", &NuvWidget::re_indent,
     "Indents the lines of the region by one level; with <kbd>-</kbd> removes one level, or changes nothing when a line has none."},
    {"undo", &NuvWidget::undo,
     "Undoes the last <i>numarg</i> commands, saves and loads included."},
    {"redo", &NuvWidget::redo,
     "Redoes the last <i>numarg</i> commands undone."},
    {"diff-undo", &NuvWidget::diff_undo,
     "In a comparison window, undoes the newest step of either pane; a line taken from the "
     "other side is taken back on both sides at once."},
    {"diff-redo", &NuvWidget::diff_redo,
     "In a comparison window, redoes the oldest step undone in either pane, on both sides for a "
     "line taken from the other side."},
    {"undo-history", &NuvWidget::undo_history_cmd,
     "Lists the records of the undo log."},
    {"load-file", &NuvWidget::load_file_cmd,
     "Loads a file into this pane, chosen in the prompt with completion. A file already edited "
     "in another window is shown there instead. With the argument 0 a file that does not exist "
     "names the buffer; with 4 the bytes are loaded as they are, in Fundamental mode."},
    {"load-same-file", &NuvWidget::load_same_file,
     "Reads the buffer's file again from the disk (a buffer without a file asks for one)."},
    {"open-file", &NuvWidget::open_file,
     "Offers the files edited lately, newest first, and loads the chosen one where it was left, "
     "in a window of the size it had."},
    {"read-file", &NuvWidget::read_file,
     "Opens a file in a new tab (in this pane when it is empty and has no file)."},
    {"insert-file", &NuvWidget::insert_file,
     "Inserts the content of a file at the cursor; undo takes the insertion back."},
    {"grep-file", &NuvWidget::grep_file,
     "Searches a regular expression in the files of the buffer's directory that the mode "
     "edits, and opens each file holding it at its first matching line (a file already open "
     "moves there)."},
    {"write-file", &NuvWidget::write_file,
     "Saves the buffer under a new name, asking before an existing file is overwritten; undo "
     "brings the overwritten file's old content back."},
    {"save-same-file", &NuvWidget::save_same_file,
     "Saves the buffer to its file, asking first when another program changed the file since "
     "it was read."},
    {"save-macro", &NuvWidget::save_macro,
     "Saves the keyboard macro to a file as a <kbd>defcmd</kbd> block."},
    {"load-macro", &NuvWidget::load_macro,
     "Loads a keyboard macro saved by save-macro."},
    {"export-to-PDF", &NuvWidget::export_to_PDF,
     "Prints the buffer into a PDF file: A4 pages in the fonts and colours of its styles, one "
     "line of the buffer per printed line, cut at the right margin. The file is asked for, "
     "offering the buffer's name ending in <kbd>.pdf</kbd>, or given as the argument."},
    {"view-PDF", &NuvWidget::view_PDF,
     "Prints the buffer into a PDF file of its own and shows it with the program of the option "
     "<kbd>pdf_viewer_cmd</kbd>."},
    {"forward-search", &NuvWidget::forward_search_cmd,
     "Incremental search forward: each change of the prompt's text searches it again from "
     "where the search began; <kbd>^N</kbd> and <kbd>^P</kbd> find the next and previous "
     "occurrence."},
    {"backward-search", &NuvWidget::backward_search_cmd,
     "Incremental search backward, offering the previous search text; <kbd>^N</kbd> and "
     "<kbd>^P</kbd> find the next and previous occurrence."},
    {"forward-regexp-search", &NuvWidget::forward_regexp_search,
     "Searches a regular expression forward from the cursor and highlights the match."},
    {"backward-regexp-search", &NuvWidget::backward_regexp_search,
     "Searches a regular expression backward from the cursor and highlights the match."},
    {"forward-search-emoji", &NuvWidget::forward_search_emoji,
     "Moves the cursor to the next emoji."},
    {"backward-search-emoji", &NuvWidget::backward_search_emoji,
     "Moves the cursor to the previous emoji."},
    {"query-replace", &NuvWidget::query_replace,
     "Replaces occurrences one by one, asking at each: <kbd>SP</kbd> skips, <kbd>Return</kbd> "
     "replaces, <kbd>^R</kbd> replaces all the rest, <kbd>^L</kbd> replaces and stops, "
     "<kbd>^U</kbd> undoes the last replacement, <kbd>^G</kbd> stops. The answer "
     "<kbd>/from/to/</kbd> gives both texts at once. Bound with an argument it works on regular "
     "expressions, with <kbd>&amp;</kbd> and <kbd>\\1</kbd> to <kbd>\\9</kbd> in the "
     "replacement."},
    {"default-search", &NuvWidget::default_search,
     "Incremental search forward, bound to <kbd>^S</kbd> followed by any key not bound under "
     "it: a printable key starts the search text."},
    {"close-window", &NuvWidget::close_window,
     "Closes the current tab (with two tabs or more) or the window, asking first when a buffer is modified."},
    {"unclose-window", &NuvWidget::unclose_window,
     "Reopens a closed buffer from its undo log, in a new tab."},
    {"new-window", &NuvWidget::new_window,
     "Opens a new empty window."},
    {"toggle-zoom-window", &NuvWidget::toggle_zoom_window,
     "Switches the window between its standard and its alternate size."},
    {"adjust-window-size", &NuvWidget::adjust_window_size,
     "Sets the window's width: <i>numarg</i> 1 fits the text, 4 the standard width, 16 the standard size, above 16 that many columns."},
    {"toggle-split-window", &NuvWidget::toggle_split_window,
     "Splits the window into two panes over the same buffer, or joins them."},
    {"toggle-pane", &NuvWidget::toggle_pane,
     "Moves the keyboard focus to the other pane of a split window."},
    {"tab-to-window", &NuvWidget::tab_to_window,
     "Makes the current tab a window of its own."},
    {"window-to-tab", &NuvWidget::window_to_tab,
     "Makes another window with a single tab a tab of this window."},
    {"new-tab", &NuvWidget::new_tab,
     "Opens a new empty tab."},
    {"select-next-tab", &NuvWidget::select_next_tab,
     "Makes the next tab current, from the last back to the first."},
    {"select-prev-tab", &NuvWidget::select_prev_tab,
     "Makes the previous tab current, from the first back to the last."},
    {"select-window", &NuvWidget::select_window,
     "Raises a window chosen by name."},
    {"quit-the-editor", &NuvWidget::quit_the_editor,
     "Ends the editor, asking first when a buffer is modified."},
    {"restart-the-editor", &NuvWidget::restart_the_editor,
     "Starts the editor again in place: modified buffers are kept and the windows come back."},
    {"project-file-list", &NuvWidget::project_file_list,
     "Asks for a directory and opens a new tab listing its files in columns, to be trimmed and saved as the project's file list \"_flist_\"."},
    {"create-repository", &NuvWidget::create_repository,
     "Makes a project of the files named in the saved \"_flist_\" buffer: asks for a local repository root or a master host, stores the first version of every file and copies the repository there."},
    {"add-to-project", &NuvWidget::add_to_project,
     "Asks for a file of the project's directory, adds it to the project and brings the repository in step."},
    {"remove-from-project", &NuvWidget::remove_from_project,
     "Asks for a file of the project, removes it and its versions, and brings the repository in step."},
    {"commit-project", &NuvWidget::commit_project_cmd,
     "Stores the changed files of the buffer's project as a new version and sends it to the repository."},
    {"update-project", &NuvWidget::update_project,
     "Brings the local repository of the buffer's project up to date from the repository, restores the current version of the files nobody changed here and reloads their buffers."},
    {"check-in", &NuvWidget::check_in,
     "Brings the local repository up to date from the repository, or fetches a project that only the repository holds into the buffer's directory."},
    {"get-project-version", &NuvWidget::get_project_version,
     "Asks for a version of the buffer's project and restores it: the current one over unchanged working files, an older one as \"<v>-<name>\" beside each file."},
    {"show-diff-window", &NuvWidget::show_diff_window,
     "Asks for a file and compares this buffer's file with it in a comparison window, which "
     "replaces this window (or this tab)."},
    {"next-diff", &NuvWidget::next_diff,
     "In a comparison window, moves the cursor to the start of the next run of differing lines."},
    {"prev-diff", &NuvWidget::prev_diff,
     "In a comparison window, moves the cursor to the start of the previous run of differing "
     "lines."},
    {"apply-line-change", &NuvWidget::apply_line_change,
     "In a comparison window, replaces the cursor's line by the other side's line; facing a "
     "filler line, removes both lines."},
    {"make-diff", &NuvWidget::make_diff,
     "In a comparison window, compares both panes again as they are now."},
    {"focus-other-pane", &NuvWidget::focus_other_pane,
     "Moves the keyboard focus to the other side of a comparison window."},
    {"change-tab-equivalent", &NuvWidget::change_tab_equivalent,
     "Sets the width of a tab to <i>numarg</i> blanks (at most 25); 1 restores the default."},
    {"set-crypt-key", &NuvWidget::set_crypt_key,
     "Asks for the pass phrase of ciphered files (hidden as it is typed) and makes the key that "
     "every ciphered file of the session is read and written with."},
    {"infer-mode", &NuvWidget::infer_mode,
     "Chooses the mode again from the buffer's name and text, and colours the buffer with it."},
    {"process-buffer", &NuvWidget::process_buffer,
     "Saves the buffer and runs its mode's process command on the file."},
    {"line-counter", &NuvWidget::line_counter,
     "Shows the cursor's line and the number of lines."},
    {"word-counter", &NuvWidget::word_counter,
     "Shows the number of words in the selection or the region."},
    {"repeat-command", &NuvWidget::repeat_command,
     "Runs the last command again <i>numarg</i> times.", kNotRecorded},
    {"start-macro-learn", &NuvWidget::start_macro_learn,
     "Starts learning the keyboard macro.", kNotRecorded},
    {"stop-macro-learn", &NuvWidget::stop_macro_learn,
     "Stops learning the keyboard macro.", kNotRecorded},
    {"exec-macro", &NuvWidget::exec_macro,
     "Replays the keyboard macro <i>numarg</i> times; each repetition is undone as one step."},
    {"exec-user-cmd", &NuvWidget::exec_user_cmd,
     "Runs the user command (a <kbd>defcmd</kbd> of the startup file) named by its argument."},
    {"center-curline", &NuvWidget::center_curline,
     "Scrolls the cursor's line to the middle of the view; to the top with <kbd>^U</kbd>, to the "
     "bottom with <kbd>^U ^U</kbd>, or <i>numarg</i> lines from the top."},
    {"copy-top-kill-stack", &NuvWidget::copy_top_kill_stack,
     "Copies the newest text of the kill stack to the clipboard."},
    {"copy-line", &NuvWidget::copy_line,
     "Pushes the rest of the line onto the kill stack without deleting it; with the argument "
     "<kbd>clipboard</kbd>, also onto the clipboard."},
    {"copy-point-mark", &NuvWidget::copy_point_mark,
     "Pushes the text between the mark and the cursor onto the kill stack without deleting it; "
     "with the argument <kbd>clipboard</kbd>, also onto the clipboard."},
    {"pop-kill-stack", &NuvWidget::pop_kill_stack,
     "Drops the <i>numarg</i> newest texts of the kill stack."},
    {"multiplier", &NuvWidget::multiplier,
     "Sets the numeric argument of the next command: each <kbd>^U</kbd> multiplies it by 4, "
     "and <kbd>Esc</kbd> followed by digits types it in decimal.", kNotRecorded | kKeepsNumarg},
    {"debug", &NuvWidget::debug,
     "Does nothing."},
    {"key-stroke", &NuvWidget::key_stroke,
     "In a one-line field, hands the key to the field's owner."},
    {"select-mode", &NuvWidget::select_mode,
     "Asks for a mode by name and gives it to the buffer."},
    {"unmodify-buffer", &NuvWidget::unmodify_buffer,
     "Marks the buffer unmodified without saving it."},
    {"binary-display", &NuvWidget::binary_display,
     "Shows the bytes outside ASCII as octal codes, or as characters again."},
    {"show-help", &NuvWidget::show_help,
     "Shows this documentation, with the settings in use; a click on a setting edits it."},
    {"apropos", &NuvWidget::apropos,
     "Lists the command names, narrowed as a name is typed, and shows the help of the one "
     "chosen."},
    {"explain-key", &NuvWidget::explain_key,
     "Waits for a key sequence and shows the command it runs, its keys and its help, or says "
     "that the keys run nothing."},
    {"fix-spelling", &NuvWidget::fix_spelling,
     "Looks up the word under the cursor in the word lists of the mode and offers the "
     "spellings found, or says that it is correct."},
    {"check-spelling", &NuvWidget::check_spelling,
     "Checks every word of the buffer, underlines the unknown ones and counts them."},
    {"toggle-check-spelling", &NuvWidget::toggle_check_spelling,
     "Turns the checking of words as they are typed on or off."},
    {"cycle-check-spelling", &NuvWidget::cycle_check_spelling,
     "Turns spelling on with the main word list, then with the alternate one, then off."},
    {"add-word-to-dict", &NuvWidget::add_word_to_dict,
     "Adds the word under the cursor to the personal word list of the mode."},
    {"unbound-command", &NuvWidget::unbound_command,
     "Runs for the keys that are bound to no command and says so."},
    {"toggle-line-numbers", &NuvWidget::toggle_line_numbers,
     "Shows or hides the line numbers of every tab of the window; the window widens or "
     "narrows by their column."},
    {"change-fontsize", &NuvWidget::change_fontsize,
     "Makes the font one point larger; bound with the argument <kbd>-</kbd>, one point "
     "smaller."},
    {"toggle-auto-mode", &NuvWidget::toggle_auto_mode,
     "Forces the Fundamental mode on the tab, or gives it back the mode it had."},
    {"toggle-word-replace-mode", &NuvWidget::toggle_word_replace_mode,
     "Enters or leaves the submode where typing replaces the word under the cursor."},
    {"toggle-replace-mode", &NuvWidget::toggle_replace_mode,
     "Switches between inserting and overwriting what is typed."},
    {"toggle-read-only", &NuvWidget::toggle_read_only,
     "Makes the buffer read-only, or writable again."},
    {"toggle-iso-utf8", &NuvWidget::toggle_iso_utf8,
     "Switches the buffer between UTF-8 and Latin-1, like the character-set button."},
    {"toggle-wrap-mode", &NuvWidget::toggle_wrap_mode,
     "Folds long lines at the window's edge, or unfolds them."},
    {"cycle-gzip-encrypt", &NuvWidget::cycle_gzip_encrypt,
     "Changes how the buffer is stored by the next save: compressed, ciphered, compressed then "
     "ciphered, and back to plain."},
    {nullptr, nullptr, nullptr},
};

namespace {

// Set once and never cleared: the hash table is built only once per process and is never rebuilt
// or emptied afterwards.
bool hash_filled = false;

// Every row goes to the first free slot of its probe sequence; no two rows share a name.
void fill_hash() {
  // Every entry point that can read the hash table calls this first, so after the first call it
  // costs one test of the flag.
  if (hash_filled) return;
  // The flag is raised before the loop because fill_hash calls intern, and intern calls fill_hash
  // again; with the flag already set, that inner call returns at once instead of recursing without
  // end.
  hash_filled = true;
  // The walk stops at the sentinel row with a null name, so it visits exactly the named rows, in
  // table order.
  for (const NuvWidget::KeyCommand* row = NuvWidget::all_cmd; row->name; row++) {
    // With lookup_only false, intern hands back either the slot already holding this name or the
    // first empty slot on the name's probe sequence, so the row can be stored in place.
    const NuvWidget::KeyCommand** slot =
        NuvWidget::intern(row->name, (int)strlen(row->name), false);
    // A null slot means the probe sequence found neither the name nor a free place, and the row is
    // left out. A filled slot means an earlier row had the same name, so the first row with a name
    // keeps it and later ones are never found by name.
    if (slot && !*slot) *slot = row;
  }
}

}  // namespace

// Static storage starts zeroed, so every slot begins null; intern treats a null slot as the end of
// a probe chain, which is what makes an unfilled slot mean that the name is absent.
const NuvWidget::KeyCommand* NuvWidget::hashtable[kHashSize];

// Hashes exactly n bytes of name, so the name need not end with a NUL there; intern uses this to
// look up a name given as a pointer and length.
int NuvWidget::hash(const char* name, int n) {
  // Seed value. Each byte then multiplies the running value by 19, mixes the byte in by XOR and
  // takes the remainder by kHashSize. For the one-byte name "a": 11 * 19 = 209, 209 ^ 97 = 176,
  // then 176 % kHashSize.
  int h = 11;
  // The cast makes bytes above 127 negative, so both the XOR and the remainder can come out
  // negative; C++ remainders take the sign of the dividend.
  for (int i = 0; i < n; i++) h = (h * 19 ^ (signed char)name[i]) % kHashSize;
  // The mask keeps only the low bits of h, which makes any negative remainder a non-negative
  // index. It lands in 0..kHashSize-1 when kHashSize is a power of two.
  return h & (kHashSize - 1);
}

// Names match exactly: a shortened or misspelt name is no name, never another command.
const NuvWidget::KeyCommand** NuvWidget::intern(const char* name, int n, bool lookup_only) {
  // Filling comes first so that the first lookup of a name, whoever makes it, already sees every
  // row of the table.
  fill_hash();
  // A null name or a negative length finds nothing, and in store mode it gives no slot either.
  if (!name || n < 0) return nullptr;
  // The probe sequence starts at the name's hash and then steps by 41 slots, wrapping at
  // kHashSize. Storing in fill_hash and searching here follow the same sequence, which is why a
  // name stored after collisions is found again.
  int h = hash(name, n);
  // At most kHashSize probes. With a power-of-two table size, an odd step such as 41 visits every
  // slot once before repeating, so a full table with no match ends the loop instead of circling.
  for (int probe = 0; probe < kHashSize; probe++) {
    // A reference to the slot itself, so store mode can return its address and the caller can
    // write a row into it.
    const KeyCommand*& slot = hashtable[h];
    // An empty slot ends the chain: nothing stored later on this sequence can lie beyond it,
    // because fill_hash always takes the first free slot. Lookups report absence; store mode gets
    // this slot to fill.
    if (!slot) return lookup_only ? nullptr : &slot;
    // strncmp over n bytes alone would also accept a longer stored name that starts with the same
    // n bytes (a search for "yank" would stop at "yank-previous"). Requiring the stored name to
    // end exactly at n rules that out.
    if (!strncmp(slot->name, name, (size_t)n) && !slot->name[n]) return &slot;
    // A different name in the slot: move on to the next slot of the sequence. 41 is odd, so with a
    // power-of-two size no slot is skipped before all have been tried.
    h = (h + 41) % kHashSize;
  }
  // Reached only after every probe met a name that differs, meaning the table is full and the name
  // is in none of its slots.
  return nullptr;
}

// Looks up a NUL-terminated name and returns its row, or null when no row has exactly that name.
const NuvWidget::KeyCommand* NuvWidget::find_command(const char* name) {
  // strlen on a null pointer is undefined, so the null case is answered here before the length is
  // taken.
  if (!name) return nullptr;
  // lookup_only is true, so an absent name returns null rather than the address of an empty slot;
  // a command name can therefore never add anything to the hash table.
  const KeyCommand** slot = intern(name, (int)strlen(name), true);
  // In lookup mode a non-null slot always holds a row, since intern returns an empty slot only in
  // store mode.
  return slot ? *slot : nullptr;
}

// Finds a row by the member function it runs, which is how the dispatcher gets the flags and name
// of a command it holds only as an operation.
const NuvWidget::KeyCommand* NuvWidget::command_of(Command op) {
  // A null operation would otherwise match the sentinel row if the loop reached it; checking first
  // keeps the answer null without a scan.
  if (!op) return nullptr;
  // Linear scan in table order, stopping at the sentinel. If two rows share an operation, the
  // earlier row is the one returned.
  for (const KeyCommand* row = all_cmd; row->name; row++)
    if (row->op == op) return row;
  // No row runs this operation: operations outside the table, such as prefix, come out here.
  return nullptr;
}

// A prefix key's operation is the keymap's own, no command of the table: it prepares the next
// key with the keymap it holds.
unsigned NuvWidget::command_flags(Command op) {
  // prefix has no row of its own, so its flags are fixed here. The prefix key is not recorded,
  // keeps the numeric argument for the key that follows, and takes its keymap as the argument.
  if (op == &NuvWidget::prefix) return kNotRecorded | kKeepsNumarg | kArgIsKeymap;
  // Any other operation goes through the table scan, so its flags are exactly those written in its
  // row.
  const KeyCommand* row = command_of(op);
  // An operation without a row reports no flags, the same as a row written without a flags column.
  return row ? row->flags : 0;
}
