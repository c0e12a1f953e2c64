// The startup text compiled into the program, checked as text: it is written out byte for byte
// as a user's first startup file, so every option it sets must exist, have a value of the
// right form, and be the value the rest of the program documents for it. Built without the
// toolkit and without the startup-file parser.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/modes/builtin_startup.h"

namespace {

// The form a global option's value must take; the option test checks Colour, Boolean, Integer and
// Modifiers values, and accepts Text, PathList, Styles and PopupKey values as written.
enum Kind { Colour, Boolean, Integer, Text, PathList, Styles, PopupKey, Modifiers };

// Every global option, with the form of its value.
const std::map<std::string, Kind> global_options = {
    {"highlight_colour", Colour},
    {"background", Colour},
    {"foreground", Colour},
    {"mono_background", Colour},
    {"mono_foreground", Colour},
    {"gui_background", Colour},
    {"gui_foreground", Colour},
    {"inactive_gui_background", Colour},
    {"long_line_colour", Colour},
    {"fold_mark_colour", Colour},
    {"dummy_mark_colour", Colour},
    {"accented_colour", Colour},
    {"alt_lang_colour", Colour},
    {"misspell_colour", Colour},
    {"mult_spell_colour", Colour},
    {"lift_width", Integer},
    {"lift_always_visible", Boolean},
    {"lift_background", Colour},
    {"lift_colour", Colour},
    {"lift_motion_colour", Colour},
    {"active_lift_colour", Colour},
    {"selection_colour", Colour},
    {"mono_selection_colour", Colour},
    {"yes_no_colour", Colour},
    {"use_native_fsel", Boolean},
    {"fsel_case_sensitive", Boolean},
    {"fsel_exec_colour", Colour},
    {"fsel_dir_colour", Colour},
    {"fsel_file_colour", Colour},
    {"fsel_match_colour", Colour},
    {"active_tab_colour", Colour},
    {"always_show_tab", Boolean},
    {"case_sensitive", Boolean},
    {"highlight_all_found", Boolean},
    {"alias_prefix", Boolean},
    {"pdf_frame", Boolean},
    {"pdf_page_num", Boolean},
    {"pdf_fontsize", Integer},
    {"pdf_hmargin", Integer},
    {"pdf_vmargin", Integer},
    {"pdf_viewer_cmd", Text},
    {"show_config_file", Boolean},
    {"scroll_full_screen", Boolean},
    {"accented_variants_only", Boolean},
    {"strict_accent_check", Boolean},
    {"multiple_edit", Boolean},
    {"select_do_copy", Boolean},
    {"follow_mouse", Boolean},
    {"follow_mouse_modifiers", Modifiers},
    {"warp_pointer", Boolean},
    {"near_pointer", Boolean},
    {"aes_crypt", Boolean},
    {"save_search_pattern", Boolean},
    {"killstack_to_clipboard", Boolean},
    {"auto_update", Boolean},
    {"auto_commit", Boolean},
    {"master_host", Text},
    {"scp_cmd", Text},
    {"fontsize", Integer},
    {"help_fontsize", Integer},
    {"gui_fontsize", Integer},
    {"list_fontsize", Integer},
    {"query_fontsize", Integer},
    {"num_columns", Integer},
    {"num_lines", Integer},
    {"alt_num_columns", Integer},
    {"alt_num_lines", Integer},
    {"wm_x_offset", Integer},
    {"wm_y_offset", Integer},
    {"adjust_offset", Integer},
    {"click_interval", Integer},
    {"checkpoint_interval", Integer},
    {"info_delay", Integer},
    {"shape_timeout", Integer},
    {"wheel_acceleration", Integer},
    {"show_launch_icon", Boolean},
    {"launch_icon_geometry", Text},
    {"dir_umask", PathList},
    {"info_path", PathList},
    {"styles", Styles},
    {"pop_emoji", PopupKey},
    {"pop_symbol", PopupKey},
    {"drag_tab_modifiers", Modifiers},
    {"linecomment_name", Text},
    {"blockcomment_name", Text},
};

// The form of a fixed mode key's value; KPath and KSpelling values are not checked, and any
// KSystemFont key present in a mode fails.
enum KeyKind { KText, KInteger, KBoolean, KPath, KSpelling, KMultiLine, KFont, KSystemFont };

struct ModeKey {
  // low and high default to 0 and matter only for KInteger, where is_int treats them as an
  // inclusive range, so "tabsize: 24" passes and "tabsize: 25" fails.
  ModeKey(KeyKind kind, int low = 0, int high = 0) : kind(kind), low(low), high(high) {}
  KeyKind kind;
  int low, high;  // range of an integer key
};

// The fixed mode keys; every declared style adds four more.
const std::map<std::string, ModeKey> fixed_mode_keys = {
    {"suffix", {KText}}, {"charset", {KText}}, {"magic", {KText}}, {"priority", {KInteger, 0, 9}},
    {"main_dictionary", {KPath}}, {"jump_type", {KSpelling}}, {"language_recheck", {KBoolean}},
    {"paragraph_delimiters", {KMultiLine}}, {"wrap_column", {KInteger, 1, 1000}},
    {"colour_delimiters", {KText}}, {"process_command", {KText}}, {"infer_language", {KBoolean}},
    {"keytable", {KMultiLine}}, {"keywords", {KMultiLine}}, {"alias", {KMultiLine}},
    {"tabsize", {KInteger, 1, 24}}, {"user_font_1", {KSystemFont}}, {"user_font_2", {KSystemFont}},
    {"user_font_3", {KSystemFont}}, {"user_font_4", {KSystemFont}}, {"user_font_5", {KSystemFont}},
    {"user_font_6", {KSystemFont}}, {"user_font_7", {KSystemFont}}, {"user_font_8", {KSystemFont}},
    {"user_font_offset_1", {KInteger, -5, 5}}, {"user_font_offset_2", {KInteger, -5, 5}},
    {"user_font_offset_3", {KInteger, -5, 5}}, {"user_font_offset_4", {KInteger, -5, 5}},
    {"user_font_offset_5", {KInteger, -5, 5}}, {"user_font_offset_6", {KInteger, -5, 5}},
    {"user_font_offset_7", {KInteger, -5, 5}}, {"user_font_offset_8", {KInteger, -5, 5}},
    {"auto_wrap", {KBoolean}}, {"word_delimiters", {KText}}, {"auto_spell_check", {KBoolean}},
    {"user_dictionary", {KPath}}, {"alt_dictionary", {KPath}},
    {"line_spacing_offset", {KInteger, -10, 10}}, {"display_line_number", {KBoolean}},
    {"indent_with_tabs", {KBoolean}}, {"stop_on_comment", {KBoolean}},
    {"include_directive", {KText}}, {"ascii_quote", {KBoolean}}, {"text_font", {KFont}},
};

// Names accepted for text_font and for each style's _font key; either value may hold up to two of
// them.
const std::set<std::string> std_fonts = {
    "mono", "mono-bold", "mono-italic", "mono-bold-italic", "sans", "sans-bold", "sans-italic",
    "sans-bold-italic", "serif", "serif-bold", "serif-italic", "serif-bold-italic", "symbol",
    "user_font_1", "user_font_2", "user_font_3", "user_font_4", "user_font_5", "user_font_6",
    "user_font_7", "user_font_8"};

// One statement of the text, continuation lines joined (each backslash-newline kept as "\n").
struct Statement {
  // For a statement continued over several lines this is the line it begins on, because n is taken
  // before the continuation lines are joined.
  int line;            // first line, counted from 1
  std::string mode;    // enclosing defmode block, empty outside
  std::string name;    // option, key or variable
  std::string value;
  // Set when the line began with "set "; such a statement splits at '=' even inside a mode, and
  // globals_named skips it.
  bool is_set = false;
};

// Built from "defmode name : base {"; without a colon the whole head is the name and base stays
// empty.
struct Mode {
  std::string name, base;
  int line;
};

// The text read line by line in the layout it keeps: comments and statements on lines of their
// own, blocks opened at the end of a line and closed on a line of their own.
struct Reading {
  // Kept in the order of the text, so globals_named and key_of find statements in the order they
  // are written.
  std::vector<Statement> statements;
  std::vector<Mode> modes;
  // Each entry reads "line N: what"; the reading test reports every one as a separate failure.
  std::vector<std::string> errors;
  std::vector<std::string> continued_lines;  // every line after a backslash-newline
};

// Strips only blanks and tabs, keeping the newlines of joined continuations; "  a b\t" gives "a b"
// and an all-blank line gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Letters, digits, '_', '-' and '+' are allowed, but not a leading digit or dash: "C++" passes,
// "9x" and "-x" fail.
bool is_name(const std::string& s) {
  if (s.empty() || isdigit((unsigned char)s[0]) || s[0] == '-') return false;
  for (char c : s)
    if (!isalnum((unsigned char)c) && c != '_' && c != '-' && c != '+') return false;
  return true;
}

// One pass over the lines with two pieces of state: the open defmode, at most one, and the depth
// of open if/else blocks, so a '}' can tell which of them it closes.
Reading read_text(const std::string& text) {
  Reading r;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::string mode;
  int depth = 0;  // if/else braces
  // Only blanks, comments and statements update this; defmode, if/else and '}' lines leave it
  // alone, so a comment above a defmode line still counts for the mode's first statement.
  std::string last_comment_or_blank = "blank";
  auto err = [&](int n, const std::string& what) {
    r.errors.push_back("line " + std::to_string(n) + ": " + what);
  };
  for (size_t i = 0; i < lines.size(); i++) {
    int n = (int)i + 1;
    std::string t = trim(lines[i]);
    // Blank and comment lines are recognised before any joining, so a '#' line is never treated as
    // a statement.
    if (t.empty()) { last_comment_or_blank = "blank"; continue; }
    if (t[0] == '#') { last_comment_or_blank = "comment"; continue; }
    std::string joined = lines[i];
    // Each trailing backslash becomes '\n' and the next physical line is appended, with i advanced
    // so the loop does not read that line again: "k: a\" then "b" gives "k: a\nb".
    while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size()) {
      joined.back() = '\n';
      r.continued_lines.push_back(lines[++i]);
      joined += lines[i];
    }
    t = trim(joined);
    // rfind at position 0 is a prefix test; substr(8, size - 9) drops "defmode " and the final
    // '{', so "defmode C : Fundamental {" gives the head "C : Fundamental".
    if (t.rfind("defmode ", 0) == 0) {
      if (!mode.empty()) err(n, "defmode inside defmode " + mode);
      if (t.back() != '{') { err(n, "defmode without '{' at the end of its line"); continue; }
      std::string head = trim(t.substr(8, t.size() - 9));
      Mode m{head, "", n};
      size_t colon = head.find(':');
      if (colon != std::string::npos) {
        m.name = trim(head.substr(0, colon));
        m.base = trim(head.substr(colon + 1));
      }
      if (!is_name(m.name) || (colon != std::string::npos && !is_name(m.base)))
        err(n, "bad defmode head: " + head);
      // The mode is taken even after a head error, so its statements are still attributed to it
      // and checked.
      mode = m.name;
      r.modes.push_back(m);
      continue;
    }
    // An "} else" line closes one branch and opens the next, so depth only grows on "if (" lines.
    if (t.rfind("if (", 0) == 0 || t.rfind("} else", 0) == 0) {
      if (t.back() != '{') err(n, "if/else without '{' at the end of its line");
      if (t[0] != '}') depth++;
      continue;
    }
    // A '}' closes the innermost if block first and only then the defmode; defmodes do not nest,
    // so clearing the name is enough.
    if (t == "}") {
      if (depth > 0) depth--;
      else if (!mode.empty()) mode.clear();
      else err(n, "'}' closes nothing");
      continue;
    }
    Statement s;
    s.line = n;
    s.mode = mode;
    // The "set " prefix is removed before splitting so the name is the variable alone.
    if (t.rfind("set ", 0) == 0) {
      s.is_set = true;
      t = trim(t.substr(4));
    }
    // The first separator splits: '=' at top level or after "set", ':' inside a mode, so "suffix:
    // *.c" gives name "suffix" and value "*.c", and later colons stay in the value.
    size_t sep = t.find_first_of(mode.empty() || s.is_set ? "=" : ":");
    if (sep == std::string::npos) { err(n, "not a statement: " + t); continue; }
    s.name = trim(t.substr(0, sep));
    s.value = trim(t.substr(sep + 1));
    // Name and value problems are recorded but the statement is still read on, so one bad line
    // yields its own errors without hiding the next.
    if (!is_name(s.name)) err(n, "bad name: " + s.name);
    // The comment rule that follows looks at lines[n - 2], the physical line just before this
    // statement, which excuses a statement placed directly under an if or else line.
    if (s.value.empty()) err(n, "empty value for " + s.name);
    // Whoever reads the file must learn what the line sets.
    if (last_comment_or_blank != "comment" && !(i > 0 && trim(lines[n - 2]).rfind("if (", 0) == 0) &&
        !(i > 0 && trim(lines[n - 2]).rfind("} else", 0) == 0))
      err(n, s.name + " is set without a comment before it");
    // Statements are kept even when they raised errors, so the later tests still see them.
    r.statements.push_back(s);
    // A statement resets this, so two statements in a row each need their own comment.
    last_comment_or_blank = "statement";
  }
  // An unclosed mode or if block is reported against the last line of the text.
  if (!mode.empty()) err((int)lines.size(), "defmode " + mode + " is not closed");
  if (depth != 0) err((int)lines.size(), "an if block is not closed");
  return r;
}

// Built once from the pointer and byte count, so it holds exactly builtin_startup_size bytes.
const std::string& text() {
  static const std::string t(builtin_startup_text, builtin_startup_size);
  return t;
}

// Parsed once and shared by every test below; errors are collected in the result, not raised here.
const Reading& reading() {
  static const Reading r = read_text(text());
  return r;
}

// Top-level statements without "set", in text order, so an option set in several branches gives
// one entry per branch.
std::vector<const Statement*> globals_named(const std::string& name) {
  std::vector<const Statement*> out;
  for (auto& s : reading().statements)
    if (s.mode.empty() && !s.is_set && s.name == name) out.push_back(&s);
  return out;
}

// The first statement with this key written inside that very mode; a key the mode would get from
// its base is not found, and null means absent.
const Statement* key_of(const std::string& mode, const std::string& key) {
  for (auto& s : reading().statements)
    if (s.mode == mode && s.name == key) return &s;
  return nullptr;
}

// Cuts at any of the separator characters and drops empty pieces: words("a,,b", ",") gives "a" and
// "b", and blanks around a piece are kept unless they are separators too.
std::vector<std::string> words(const std::string& s, const char* seps = " \t\n") {
  std::vector<std::string> out;
  size_t i = 0;
  while ((i = s.find_first_not_of(seps, i)) != std::string::npos) {
    size_t e = s.find_first_of(seps, i);
    out.push_back(s.substr(i, e == std::string::npos ? std::string::npos : e - i));
    i = e;
  }
  return out;
}

// Exactly '#' and six hex digits, in either case: "#CAB78D" passes, "#fff" and "cab78d" fail.
bool is_colour(const std::string& w) {
  if (w.size() != 7 || w[0] != '#') return false;
  for (size_t i = 1; i < 7; i++)
    if (!isxdigit((unsigned char)w[i])) return false;
  return true;
}

// Only digits and '-' may appear, so "", "+5" and "1.5" fail; the range is inclusive and defaults
// to the whole 32-bit range.
bool is_int(const std::string& w, int low = INT32_MIN, int high = INT32_MAX) {
  if (w.empty() || w.find_first_not_of("-0123456789") != std::string::npos) return false;
  long v = strtol(w.c_str(), nullptr, 10);
  return v >= low && v <= high;
}

// Global colours: "#rrggbb", two of them, or one with an underline "[style width]".
bool is_global_colour(const std::string& v) {
  // Blanks separate the parts, so the underline form arrives as three words.
  auto w = words(v);
  if (w.size() == 1) return is_colour(w[0]);
  if (w.size() == 2) return is_colour(w[0]) && is_colour(w[1]);
  static const std::set<std::string> line_styles = {"[solid", "[dash", "[dot", "[dashdot",
                                                    "[dashdotdot"};
  // "#ff0000 [dash 2]" gives "#ff0000", "[dash" and "2]"; the width is "2]" without its ']', and
  // must lie from 1 to 15.
  return w.size() == 3 && is_colour(w[0]) && line_styles.count(w[1]) && w[2].size() >= 2 &&
         w[2].back() == ']' && is_int(w[2].substr(0, w[2].size() - 1), 1, 15);
}

// The style names declared by the text, in order, with their aliases.
struct Style {
  std::string name;
  std::vector<std::string> aliases;
};

// The styles value is cut at each comma, continuation newlines turn into blanks, the text before
// '(' is the style's name and the words inside the parentheses its aliases; the list is empty
// unless styles is set exactly once at top level.
std::vector<Style> declared_styles() {
  auto decl = globals_named("styles");
  std::vector<Style> out;
  if (decl.size() != 1) return out;
  std::string v = decl[0]->value;
  for (auto& group : words(v, ",")) {
    std::string g = trim(group);
    for (char& c : g)
      if (c == '\n') c = ' ';
    Style s;
    size_t open = g.find('(');
    s.name = trim(g.substr(0, open));
    if (open != std::string::npos)
      for (auto& a : words(g.substr(open + 1, g.find(')') - open - 1), ", \t"))
        s.aliases.push_back(a);
    out.push_back(s);
  }
  return out;
}

// Drops the last five characters, meant to be "Style", lowercases the rest and puts '_' before
// each capital after the first: "LineCommentStyle" gives "line_comment".
std::string stem_of(const std::string& style) {
  std::string base = style.substr(0, style.size() - 5), out;
  for (size_t i = 0; i < base.size(); i++) {
    if (i > 0 && isupper((unsigned char)base[i])) out += '_';
    out += (char)tolower((unsigned char)base[i]);
  }
  return out;
}

// StandardStyle is always accepted, though the text never declares it.
std::set<std::string> style_and_alias_names() {
  std::set<std::string> out = {"StandardStyle"};
  for (auto& s : declared_styles()) {
    out.insert(s.name);
    out.insert(s.aliases.begin(), s.aliases.end());
  }
  return out;
}

// strlen equal to the size means the text holds no NUL byte before its end.
TEST(BuiltinStartupText, IsPlainAsciiLinesEachEndedByANewline) {
  ASSERT_EQ(builtin_startup_size, strlen(builtin_startup_text));
  ASSERT_GT(builtin_startup_size, 0u);
  // A missing final newline would leave the last line unterminated in the written-out file.
  EXPECT_EQ('\n', text().back());
  // The text is parsed as it is in memory but converted from UTF-8 when read back from the
  // written-out file: only ASCII reads the same both ways.
  int line = 1;
  // line counts newlines seen so far, only to name the line in failure messages.
  for (size_t i = 0; i < text().size(); i++) {
    unsigned char c = text()[i];
    EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 32 && c < 127))
        << "byte " << (int)c << " on line " << line;
    // A value runs to the end of its line, blanks included: a trailing blank would become
    // part of the option's value.
    if (c == '\n' && i > 0) {
      EXPECT_TRUE(text()[i - 1] != ' ' && text()[i - 1] != '\t') << "trailing blank on line " << line;
    }
    if (c == '\n') line++;
  }
}

// Any error of the line reader fails here, and the text must yield more than 100 statements.
TEST(BuiltinStartupText, ReadsAsCommentsStatementsAndBalancedBlocks) {
  for (auto& e : reading().errors) ADD_FAILURE() << e;
  EXPECT_GT(reading().statements.size(), 100u);
  // A line that follows a continuation and begins with '#' is dropped as a comment: a keyword
  // or binding written there would be lost without a word.
  for (auto& l : reading().continued_lines) EXPECT_NE('#', trim(l)[0]) << l;
}

// seen collects top-level option names to catch one set twice.
TEST(BuiltinStartupText, GlobalOptionsExistWithValuesOfTheirForm) {
  std::set<std::string> seen;
  for (auto& s : reading().statements) {
    // Mode keys and "set" variables are checked by other tests.
    if (!s.mode.empty() || s.is_set) continue;
    auto row = global_options.find(s.name);
    // A name missing from global_options fails and its value is not checked.
    if (row == global_options.end()) {
      ADD_FAILURE() << "line " << s.line << ": unknown global option " << s.name;
      continue;
    }
    const std::string& v = s.value;
    auto w = words(v);
    switch (row->second) {
    case Colour: EXPECT_TRUE(is_global_colour(v)) << s.name << " = " << v; break;
    case Boolean: EXPECT_TRUE(v == "true" || v == "false") << s.name << " = " << v; break;
    // One whole number, except that wheel_acceleration may hold two, as in "1 5".
    case Integer:
      EXPECT_TRUE((w.size() == 1 || (w.size() == 2 && s.name == "wheel_acceleration")) &&
                  is_int(w[0]) && is_int(w.back()))
          << s.name << " = " << v;
      break;
    // Split on blanks and '+', so "Ctrl+Shift" gives two words, each of which must be one of the
    // five names.
    case Modifiers:
      for (auto& m : words(v, " \t+"))
        EXPECT_TRUE(m == "Alt" || m == "Ctrl" || m == "Meta" || m == "Shift" || m == "none")
            << s.name << " = " << v;
      break;
    // These forms are taken as written.
    case Text:
    case PathList:
    case Styles:
    case PopupKey: break;
    }
    // Options set once each, except in the branches of a condition.
    if (s.name != "pdf_viewer_cmd") {
      EXPECT_TRUE(seen.insert(s.name).second) << s.name << " set twice";
    }
  }
}

// Each documented value must match the value of the single top-level statement for that option
// exactly.
TEST(BuiltinStartupText, SetsTheValuesTheProgramDocumentsForIt) {
  const std::vector<std::pair<std::string, std::string>> documented = {
      {"click_interval", "250"},
      {"shape_timeout", "800"},
      {"wheel_acceleration", "1 5"},
      {"select_do_copy", "true"},
      {"follow_mouse", "false"},
      {"follow_mouse_modifiers", "Alt"},
      {"drag_tab_modifiers", "Ctrl"},
      {"gui_background", "#cab78d"},
      {"inactive_gui_background", "#9a875d"},
      {"pdf_fontsize", "10"},
      {"pdf_hmargin", "15"},
      {"pdf_vmargin", "15"},
      {"pdf_frame", "true"},
      {"pdf_page_num", "true"},
  };
  for (auto& [name, value] : documented) {
    auto set = globals_named(name);
    ASSERT_EQ(1u, set.size()) << name;
    EXPECT_EQ(value, set[0]->value) << name;
  }
  // Spelling underlines: the documented colour, with an underline style of the text's choice.
  for (auto [name, colour] : {std::pair{"misspell_colour", "#ff0000"}, {"mult_spell_colour", "#00ffa0"},
                              {"accented_colour", "#ffff00"}, {"alt_lang_colour", "#a060a0"}}) {
    auto set = globals_named(name);
    ASSERT_EQ(1u, set.size()) << name;
    EXPECT_EQ(colour, words(set[0]->value)[0]) << name;
  }
  // The PDF viewer by system, in the order the conditions are written.
  std::vector<std::string> viewers;
  // globals_named keeps text order, so viewers[0] comes from the first branch of the condition.
  for (auto* s : globals_named("pdf_viewer_cmd")) viewers.push_back(s->value);
  ASSERT_EQ(3u, viewers.size());
  EXPECT_EQ("open -a /Applications/Preview.app --", viewers[0]);
  EXPECT_EQ("evince", viewers[1]);
  EXPECT_NE(std::string::npos, viewers[2].find(".exe"));
  // These find strings also require each branch's first line to be the pdf_viewer_cmd statement,
  // indented four blanks.
  EXPECT_NE(std::string::npos, text().find("if (SYSTEM == MacOSX) {\n    pdf_viewer_cmd"));
  EXPECT_NE(std::string::npos, text().find("} else if (SYSTEM == Linux) {\n    pdf_viewer_cmd"));
  // Left to the program's own defaults.
  for (auto name : {"pop_symbol", "pop_emoji", "lift_width", "lift_always_visible"})
    EXPECT_TRUE(globals_named(name).empty()) << name << " must not be set";
}

// Between 4 and 29 styles may be declared.
TEST(BuiltinStartupText, DeclaresStylesWhoseKeysClashWithNothing) {
  auto styles = declared_styles();
  ASSERT_GE(styles.size(), 4u);
  EXPECT_LE(styles.size(), 29u);
  // The comparison colours its lines with the first four styles under these alias names.
  const char* comparison[] = {"ChangeStyle", "InsertStyle", "DeleteStyle", "SameStyle"};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(std::vector<std::string>{comparison[i]}, styles[i].aliases) << styles[i].name;
  // The first style's name is fixed as well as its alias.
  EXPECT_EQ("LineCommentStyle", styles[0].name);
  std::set<std::string> keys, names;
  // keys starts with every fixed mode key, so a style whose stem equals one, say "TabsizeStyle"
  // giving "tabsize", fails like two styles making the same key.
  for (auto& k : fixed_mode_keys) keys.insert(k.first);
  for (auto& s : styles) {
    std::vector<std::string> all = s.aliases;
    all.push_back(s.name);
    for (auto& n : all) {
      // At least one character must come before the "Style" ending, so stem_of always has a stem
      // to work on.
      EXPECT_TRUE(n.size() >= 6 && n.compare(n.size() - 5, 5, "Style") == 0) << n;
      for (char c : n) EXPECT_TRUE(isalnum((unsigned char)c)) << n;
      EXPECT_TRUE(names.insert(n).second) << "duplicate style " << n;
      std::string stem = stem_of(n);
      for (auto key : {stem, stem + "_font", stem + "_colour", stem + "_submode"})
        EXPECT_TRUE(keys.insert(key).second) << n << " makes the key " << key << " twice";
    }
  }
  // Both comment style options must name a declared style or alias; StandardStyle does not count
  // here.
  for (auto name : {"linecomment_name", "blockcomment_name"}) {
    auto set = globals_named(name);
    ASSERT_EQ(1u, set.size());
    EXPECT_TRUE(names.count(set[0]->value)) << name;
  }
}

// A region: two quoted patterns and four booleans, or "none".
bool is_region(const std::string& v) {
  // Four double quotes are located in turn; for a closing quote, one preceded by a backslash is
  // skipped as part of the pattern.
  if (v == "none") return true;
  size_t q[4], at = 0;
  for (int i = 0; i < 4; i++) {
    at = v.find('"', at);
    while (at != std::string::npos && i % 2 == 1 && v[at - 1] == '\\') at = v.find('"', at + 1);
    if (at == std::string::npos) return false;
    q[i] = at++;
  }
  if (q[1] == q[0] + 1) return false;  // an empty start never opens the region
  // Everything after the fourth quote must be exactly four words, each "true" or "false".
  auto flags = words(v.substr(q[3] + 1));
  if (flags.size() != 4) return false;
  for (auto& f : flags)
    if (f != "true" && f != "false") return false;
  return true;
}

// Each style name and alias yields four keys: its stem for a region ('r'), and stem_colour ('c'),
// stem_font ('f') and stem_submode ('s').
TEST(BuiltinStartupText, ModeKeysExistWithValuesOfTheirForm) {
  std::map<std::string, KeyKind> style_keys;
  std::map<std::string, char> style_key_kind;
  for (auto& s : declared_styles()) {
    std::vector<std::string> all = s.aliases;
    all.push_back(s.name);
    for (auto& n : all) {
      std::string stem = stem_of(n);
      style_key_kind[stem] = 'r';
      style_key_kind[stem + "_colour"] = 'c';
      style_key_kind[stem + "_font"] = 'f';
      style_key_kind[stem + "_submode"] = 's';
    }
  }
  // Submodes may name any defmode in the text, including one defined after the mode using it.
  std::set<std::string> mode_names;
  for (auto& m : reading().modes) mode_names.insert(m.name);
  auto styles = style_and_alias_names();
  // Top-level statements are skipped; mode "set" statements are checked like keys.
  for (auto& s : reading().statements) {
    if (s.mode.empty()) continue;
    const std::string& v = s.value;
    std::string where = s.mode + " line " + std::to_string(s.line) + ": " + s.name + ": " + v;
    auto fixed = fixed_mode_keys.find(s.name);
    // A fixed key is matched first, so its check applies even if a style stem happened to make the
    // same name.
    if (fixed != fixed_mode_keys.end()) {
      const ModeKey& k = fixed->second;
      switch (k.kind) {
      case KBoolean: EXPECT_TRUE(v == "true" || v == "false") << where; break;
      case KInteger: EXPECT_TRUE(is_int(v, k.low, k.high)) << where; break;
      case KFont:
        EXPECT_LE(words(v).size(), 2u) << where;
        for (auto& f : words(v)) EXPECT_TRUE(std_fonts.count(f)) << where;
        break;
      // A system font name is the machine's own: a built-in text cannot know one.
      case KSystemFont: ADD_FAILURE() << where; break;
      case KText:
        // A text value ending in a backslash would swallow the next line.
        EXPECT_NE('\\', v.back()) << where;
        break;
      case KMultiLine:
        // A keywords line is two words, a keyword and a style, or four words: keyword, two styles
        // and a direction of ">", "<" or "-".
        if (s.name == "keywords") {
          for (auto& line : words(v, "\n")) {
            auto w = words(line);
            if (w.size() == 1 && w[0][0] == '$') continue;  // a variable's text
            ASSERT_GE(w.size(), 2u) << where;
            EXPECT_TRUE(styles.count(w[1])) << "unknown style in " << line;
            if (w.size() > 2) {
              EXPECT_EQ(4u, w.size()) << line;
              EXPECT_TRUE(styles.count(w[2])) << "unknown style in " << line;
              EXPECT_TRUE(w.back() == ">" || w.back() == "<" || w.back() == "-") << line;
            }
          }
        }
        // The last word of each delimiter line must be one of the three paragraph kinds.
        if (s.name == "paragraph_delimiters")
          for (auto& line : words(v, "\n")) {
            auto kind = words(line).back();
            EXPECT_TRUE(kind == "par-ind" || kind == "par-noind" || kind == "not-par") << line;
          }
        break;
      // Path and spelling values are taken as written.
      case KPath:
      case KSpelling: break;
      }
      continue;
    }
    // A name that is neither a fixed key nor derived from a style fails.
    auto style = style_key_kind.find(s.name);
    if (style == style_key_kind.end()) {
      ADD_FAILURE() << "unknown mode key: " << where;
      continue;
    }
    auto w = words(v);
    switch (style->second) {
    case 'r': EXPECT_TRUE(is_region(v)) << where; break;
    // One or two "#rrggbb" colours; unlike global colours, no underline form is accepted.
    case 'c':
      EXPECT_TRUE((w.size() == 1 || w.size() == 2) && is_colour(w[0]) && is_colour(w.back())) << where;
      break;
    case 'f':
      EXPECT_LE(w.size(), 2u) << where;
      for (auto& f : w) EXPECT_TRUE(std_fonts.count(f)) << where;
      break;
    // The submode must be the name of a defmode in the text.
    case 's': EXPECT_TRUE(mode_names.count(v)) << where; break;
    }
  }
}

TEST(BuiltinStartupText, DefinesTheEverydayModesEachReadyToColour) {
  auto& modes = reading().modes;
  ASSERT_FALSE(modes.empty());
  // Every later mode inherits from the one in slot 0, so it is redefined first.
  EXPECT_EQ("Fundamental", modes[0].name);
  // At most 63 modes may be defined.
  EXPECT_LT(modes.size(), 64u);
  std::set<std::string> defined;
  for (auto& m : modes) {
    EXPECT_TRUE(defined.insert(m.name).second) << m.name << " defined twice";
    // A mode may only inherit from one defined above it.
    if (!m.base.empty()) {
      EXPECT_TRUE(defined.count(m.base)) << m.name << " before its base " << m.base;
    }
    // The entry mode of the prompt is built in and kept out of the mode list.
    EXPECT_NE("MonoLine", m.name);
  }
  // One expectation per row: a mode, a file name its suffix must claim, and a comment region key,
  // or nullptr when none is checked.
  struct Expect {
    const char* mode;
    const char* file;          // a name its suffixes must claim ("" when none)
    const char* comment_key;   // a comment region it must have
  };
  const Expect everyday[] = {
      {"C", "x.cpp", "line_comment"},        {"C", "stdio.h", "block_comment"},
      {"Shell", "run.sh", "line_comment"},   {"Python", "setup.py", "line_comment"},
      {"PHP", "index.php", "block_comment"}, {"HTML", "index.html", "block_comment"},
      {"Makefile", "Makefile", "line_comment"}, {"Markdown", "README.md", "block_comment"},
      {"Text", "notes.txt", nullptr},
  };
  for (auto& e : everyday) {
    ASSERT_TRUE(defined.count(e.mode)) << e.mode;
    const Statement* suffix = key_of(e.mode, "suffix");
    ASSERT_TRUE(suffix) << e.mode;
    bool claimed = false;
    // "*.cpp" claims "x.cpp" because its last four characters equal ".cpp", p without the star;
    // "Makefile" is claimed by plain equality.
    for (auto& pattern : words(suffix->value)) {
      std::string p = pattern, f = e.file;
      // Plain patterns and "*.ext" are enough for these names.
      if (p == f || (p[0] == '*' && f.size() >= p.size() - 1 &&
                     f.compare(f.size() - (p.size() - 1), p.size() - 1, p, 1) == 0))
        claimed = true;
    }
    EXPECT_TRUE(claimed) << e.mode << " does not claim " << e.file;
    if (e.comment_key) {
      EXPECT_TRUE(key_of(e.mode, e.comment_key)) << e.mode << " " << e.comment_key;
    }
  }
  // These modes must each set their own keywords.
  for (auto mode : {"C", "Shell", "Python", "PHP", "HTML", "Makefile"})
    EXPECT_TRUE(key_of(mode, "keywords")) << mode;
  // Spell checking counts as on when the mode sets it true itself or when Text's own key is true.
  for (auto mode : {"Text", "Markdown"}) {
    const Statement* spell = key_of(mode, "auto_spell_check");
    const Statement* base = key_of("Text", "auto_spell_check");
    EXPECT_TRUE((spell && spell->value == "true") || (base && base->value == "true")) << mode;
  }
  // A Makefile must be indented with tabs, so its mode must say so explicitly.
  const Statement* tabs = key_of("Makefile", "indent_with_tabs");
  ASSERT_TRUE(tabs);
  EXPECT_EQ("true", tabs->value);
}

TEST(BuiltinStartupText, AddsTheComparisonBindings) {
  // Each keytable line must be exactly two words, key then command; any other line fails, and a
  // mode without a keytable yields an empty set.
  auto bindings = [](const char* mode) {
    std::set<std::pair<std::string, std::string>> out;
    const Statement* k = key_of(mode, "keytable");
    if (k)
      for (auto& line : words(k->value, "\n")) {
        auto w = words(line);
        if (w.size() == 2) out.insert({w[0], w[1]});
        else ADD_FAILURE() << mode << ": " << line;
      }
    return out;
  };
  std::set<std::pair<std::string, std::string>> diff = {
      {"$E^M", "apply-line-change"}, {"^$L", "focus-other-pane"}, {"^$R", "focus-other-pane"},
      {"^$U", "scroll-up"},          {"^$D", "scroll-down"}};
  // Diff and Fundamental must bind exactly these keys, no more and no fewer.
  EXPECT_EQ(diff, bindings("Diff"));
  std::set<std::pair<std::string, std::string>> fundamental = {{"^S^D", "show-diff-window"}};
  EXPECT_EQ(fundamental, bindings("Fundamental"));
}

}  // namespace
