/*
 * Keeps the table of option names that mode blocks may use, and the table of style names. The
 * option table starts with 44 fixed keys whose codes equal their rows; each style declared through
 * get_styles adds four generated keys whose codes carry the style's code. Keys are found by binary
 * search over sorted_rows, an index rebuilt lazily after rows are added; style names are found by
 * binary search over style_names, which is re-sorted after each change. record_location and
 * get_mode_option_ln keep, per mode slot and row, the file and line where an option was set. reset
 * frees the generated names and returns to the fixed keys and the three built-in styles.
 */
#include "core/modes/mode_keys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/modes/startup_lexer.h"

namespace {

// The third field, 0, marks names that are literals, which reset must not free.
const ModeOptionRec fixed_keys[ModeKeys::kFixedKeys] = {
    {"suffix", 0, 0}, {"charset", 1, 0}, {"magic", 2, 0}, {"priority", 3, 0},
    {"main_dictionary", 4, 0}, {"jump_type", 5, 0}, {"language_recheck", 6, 0},
    {"paragraph_delimiters", 7, 0}, {"wrap_column", 8, 0}, {"colour_delimiters", 9, 0},
    {"process_command", 10, 0}, {"infer_language", 11, 0}, {"keytable", 12, 0},
    {"keywords", 13, 0}, {"alias", 14, 0}, {"tabsize", 15, 0}, {"user_font_1", 16, 0},
    {"user_font_2", 17, 0}, {"user_font_3", 18, 0}, {"user_font_4", 19, 0},
    {"user_font_5", 20, 0}, {"user_font_6", 21, 0}, {"user_font_7", 22, 0},
    {"user_font_8", 23, 0}, {"user_font_offset_1", 24, 0}, {"user_font_offset_2", 25, 0},
    {"user_font_offset_3", 26, 0}, {"user_font_offset_4", 27, 0},
    {"user_font_offset_5", 28, 0}, {"user_font_offset_6", 29, 0},
    {"user_font_offset_7", 30, 0}, {"user_font_offset_8", 31, 0}, {"auto_wrap", 32, 0},
    {"word_delimiters", 33, 0}, {"auto_spell_check", 34, 0}, {"user_dictionary", 35, 0},
    {"alt_dictionary", 36, 0}, {"line_spacing_offset", 37, 0},
    {"display_line_number", 38, 0}, {"indent_with_tabs", 39, 0}, {"stop_on_comment", 40, 0},
    {"include_directive", 41, 0}, {"ascii_quote", 42, 0}, {"text_font", 43, 0}};

// Row numbers of options ordered by name, rebuilt whenever rows were added.
int sorted_rows[ModeKeys::kMaxKeys];
// Cleared by every change to options; sort_rows rebuilds the index only then.
bool rows_sorted = false;
// Makes the list of valid styles print at most once until reset.
bool valid_styles_listed = false;

// Fills the table only when it is empty, so every entry point can call it.
void init_fixed() {
  if (ModeKeys::n_options) return;
  memcpy(ModeKeys::options, fixed_keys, sizeof fixed_keys);
  ModeKeys::n_options = ModeKeys::kFixedKeys;
  rows_sorted = false;
}

// sorted_rows holds row numbers, so a lookup returns a row of options and the rows themselves
// never move.
void sort_rows() {
  init_fixed();
  if (rows_sorted) return;
  for (int i = 0; i < ModeKeys::n_options; i++) sorted_rows[i] = i;
  std::sort(sorted_rows, sorted_rows + ModeKeys::n_options, [](int a, int b) {
    return strcmp(ModeKeys::options[a].name, ModeKeys::options[b].name) < 0;
  });
  rows_sorted = true;
}

bool by_style_name(const StyleNameRec& a, const StyleNameRec& b) {
  return strcmp(a.name, b.name) < 0;
}

// Adds three built-ins: StandardStyle with code 0, plus two with codes 1 and 2. The listing in
// string2style skips code 2.
void init_style_names() {
  if (ModeKeys::n_style_names) return;
  StyleNameRec* s = ModeKeys::style_names;
  snprintf(s[0].name, sizeof s[0].name, "%s", "..dummy_line..");
  s[0].code = 1;
  snprintf(s[1].name, sizeof s[1].name, "%s", "..wrap_mark..");
  s[1].code = 2;
  snprintf(s[2].name, sizeof s[2].name, "%s", "StandardStyle");
  s[2].code = 0;
  for (int i = 0; i < 3; i++) s[i].alias = 0;
  ModeKeys::n_style_names = 3;
}

// Requires at least six characters ending in "Style", letters and digits only: "Style" alone is
// refused, "Code2Style" accepted.
bool valid_style_name(const char* n) {
  size_t len = strlen(n);
  if (len < 6 || strcmp(n + len - 5, "Style") != 0) return false;
  for (const char* p = n; *p; p++)
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
      return false;
  return true;
}

// The name is a new[] copy marked owned so that reset frees it. Returns false, with no message,
// when the table is full.
bool add_key(const char* stem, const char* suffix, int code) {
  if (ModeKeys::n_options >= ModeKeys::kMaxKeys) return false;
  size_t n = strlen(stem) + strlen(suffix) + 1;
  char* name = new char[n];
  snprintf(name, n, "%s%s", stem, suffix);
  ModeKeys::options[ModeKeys::n_options++] = ModeOptionRec{name, (uint16_t)code, 1};
  rows_sorted = false;
  return true;
}

}  // namespace

ModeOptionRec ModeKeys::options[kMaxKeys];
int ModeKeys::n_options = 0;
StyleNameRec ModeKeys::style_names[kMaxStyleNames];
int ModeKeys::n_style_names = 0;
int ModeKeys::n_styles = 0;
uint32_t* ModeKeys::md_line_num[kSlots];

// Returns the row in options, not the position in sorted order; -1 when the name is absent.
int ModeKeys::find_key(const char* name) {
  sort_rows();
  int lo = 0, hi = n_options - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(name, options[sorted_rows[mid]].name);
    if (c == 0) return sorted_rows[mid];
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

// Linear scan returning the first row with that code.
int ModeKeys::find_code(int code) {
  init_fixed();
  for (int i = 0; i < n_options; i++)
    if (options[i].code == code) return i;
  return -1;
}

// Drops a trailing "Style", lower-cases the rest, and puts "_" before every capital but the first:
// "StringLiteralStyle" gives "string_literal". size counts the NUL; returns false when the stem
// would not fit.
bool ModeKeys::style_to_attr(const char* name, char* stem, int size) {
  size_t len = strlen(name);
  if (len >= 5 && strcmp(name + len - 5, "Style") == 0) len -= 5;
  int n = 0;
  for (size_t i = 0; i < len; i++) {
    char c = name[i];
    bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0) {
      if (n + 1 >= size) return false;
      stem[n++] = '_';
    }
    if (n + 1 >= size) return false;
    stem[n++] = upper ? (char)(c - 'A' + 'a') : c;
  }
  stem[n] = 0;
  return true;
}

// All names of one group share the code kFirstStyle + n_styles; the first is the main name, the
// rest aliases. Each name adds four keys, each with its base plus the code: "KeywordStyle" adds
// keyword_colour, keyword_font, keyword_submode and keyword (the region). A full style-name table
// stops the group midway, and names added before that stay.
bool ModeKeys::make_style_options(char names[][64], int count) {
  init_fixed();
  init_style_names();
  const int code = kFirstStyle + n_styles;
  for (int i = 0; i < count; i++) {
    if (n_style_names >= kMaxStyleNames) {
      syntax("too many styles / style-aliases (max = %d)", kMaxStyleNames);
      return false;
    }
    StyleNameRec& r = style_names[n_style_names++];
    snprintf(r.name, sizeof r.name, "%s", names[i]);
    r.code = (uint16_t)code;
    r.alias = i > 0;
    // Each capital may become two characters: "ABStyle" gives "a_b".
    char stem[2 * sizeof names[i]];
    if (!style_to_attr(names[i], stem, sizeof stem)) {
      syntax("style name too long: '%s'", names[i]);
      return false;
    }
    add_key(stem, "_colour", mode_key::kColourBase + code);
    add_key(stem, "_font", mode_key::kFontBase + code);
    add_key(stem, "_submode", mode_key::kSubmodeBase + code);
    add_key(stem, "", mode_key::kRegionBase + code);
  }
  n_styles++;
  // Kept in name order at every step, so that a lookup after a refused declaration still works.
  std::sort(style_names, style_names + n_style_names, by_style_name);
  return true;
}

// Parses a comma-separated list of styles, each optionally followed by aliases in parentheses,
// e.g. "KeywordStyle (KwStyle, ReservedStyle), CommentStyle". A bad name or a syntax error returns
// false at once. Too many styles is reported and the group skipped, while parsing goes on. At the
// end, duplicate style names and duplicate option names are reported.
bool ModeKeys::get_styles(char* text) {
  init_fixed();
  init_style_names();
  char group[ModeKeys::kMaxStyleNames][64];
  char* p = text;
  bool ok = true;
  // Skips blanks, backslash line continuations and "#" comment lines. A "#" counts only right
  // after a newline, not at the very start of text.
  auto skip = [&p, text] {
    for (;;) {
      if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
      else if (*p == '\\' && (p[1] == '\n' || p[1] == '\r')) p++;
      else if (*p == '#' && p > text && p[-1] == '\n') { while (*p && *p != '\n') p++; }
      else break;
    }
  };
  // Reads one name into out; false (reported) when it is not a style name.
  auto read_name = [&](char* out) {
    // A name ends at a separator. Names of 64 characters or more are refused before they are
    // copied into the 64-byte slot.
    skip();
    const char* start = p;
    while (*p && *p != ',' && *p != '(' && *p != ')' && *p != ' ' && *p != '\t' && *p != '\n' &&
           *p != '\r' && *p != '\\')
      p++;
    size_t n = p - start;
    if (n >= 64) {
      syntax("a style name must be made of letters or digits ending with 'Style'\n\tgot '%.40s...'", start);
      return false;
    }
    memcpy(out, start, n);
    out[n] = 0;
    if (!valid_style_name(out)) {
      syntax("a style name must be made of letters or digits ending with 'Style'\n\tgot '%s'", out);
      return false;
    }
    return true;
  };
  for (;;) {
    skip();
    if (!*p) break;
    int count = 0;
    if (!read_name(group[count])) return false;
    count++;
    skip();
    if (*p == '(') {
      p++;
      for (;;) {
        if (count >= kMaxStyleNames) {
          syntax("too many styles / style-aliases (max = %d)", kMaxStyleNames);
          return false;
        }
        if (!read_name(group[count])) return false;
        count++;
        skip();
        if (*p == ',') {
          p++;
          continue;
        }
        if (*p == ')') {
          p++;
          break;
        }
        syntax("syntax error in styles: ',' or ')' expected, got: '%.20s'", p);
        return false;
      }
      skip();
    }
    if (n_styles >= kMaxStyles) {
      syntax("too many styles (max = %d)", kMaxStyles);
      ok = false;
    } else if (!make_style_options(group, count)) {
      return false;
    }
    if (*p == ',') {
      p++;
      continue;
    }
    skip();
    if (*p) {
      syntax("syntax error in styles: ',' expected, got: '%.20s'", p);
      return false;
    }
    break;
  }
  // After sorting, equal neighbours are duplicates, wherever in the declaration the names were
  // repeated.
  std::sort(style_names, style_names + n_style_names, by_style_name);
  for (int i = 1; i < n_style_names; i++)
    if (strcmp(style_names[i - 1].name, style_names[i].name) == 0) {
      syntax("duplicate style name: '%s'", style_names[i].name);
      ok = false;
    }
  sort_rows();
  // A generated key can equal a fixed one: "SuffixStyle" makes the region key "suffix".
  for (int i = 1; i < n_options; i++) {
    const char* a = options[sorted_rows[i - 1]].name;
    if (strcmp(a, options[sorted_rows[i]].name) == 0) {
      syntax("duplicate option name: '%s'\nProbable cause: a style name clash with a pre-definded option name.", a);
      ok = false;
    }
  }
  return ok;
}

// An unknown name is reported with exit_on_syntax off, so start-up goes on, and gives 0, the
// StandardStyle code.
int ModeKeys::string2style(const char* name) {
  init_style_names();
  int lo = 0, hi = n_style_names - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(name, style_names[mid].name);
    if (c == 0) return style_names[mid].code;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  bool was = StartupFile::exit_on_syntax;
  StartupFile::exit_on_syntax = false;
  syntax("Bad style name: %s", name);
  StartupFile::exit_on_syntax = was;
  // Prints once, four names a row, skipping the code 2 entry.
  if (!valid_styles_listed) {
    valid_styles_listed = true;
    fprintf(stderr, "\nValid styles are:\n");
    int k = 0;
    for (int i = 0; i < n_style_names; i++) {
      if (style_names[i].code == 2) continue;
      if (k % 4 == 0) fprintf(stderr, "  ");
      fprintf(stderr, "%-17s ", style_names[i].name);
      if (++k % 4 == 0) fprintf(stderr, "\n");
    }
    fprintf(stderr, "\n");
  }
  return 0;
}

const char* ModeKeys::style2string(int code) {
  if (code == 0) return "StandardStyle";
  for (int i = 0; i < n_style_names; i++)
    if (style_names[i].code == code && !style_names[i].alias) return style_names[i].name;
  return "??";
}

// Returns kFirstStyle - 1 while no style is declared.
int ModeKeys::last_style() { return kFirstStyle + n_styles - 1; }

// Out-of-range slots or rows are ignored. Each slot's array is allocated zeroed on first use.
void ModeKeys::record_location(int slot, int row, uint32_t where) {
  if (slot < 0 || slot >= kSlots || row < 0 || row >= kMaxKeys) return;
  // Sized for every row the table can reach, so that styles declared later still fit.
  if (!md_line_num[slot]) md_line_num[slot] = new uint32_t[kMaxKeys]();
  md_line_num[slot][row] = where;
}

int ModeKeys::get_mode_option_index(const char* name) { return find_key(name); }

static int location_of(int row, const char*& path, int mode) {
  path = nullptr;
  if (row < 0 || mode < 0 || mode >= ModeKeys::kSlots || !ModeKeys::md_line_num[mode]) return -1;
  uint32_t loc = ModeKeys::md_line_num[mode][row];
  int file = (int)(loc >> 20);
  if (file < StartupFile::n_included_files) path = StartupFile::included_files[file];
  return (int)(loc & 0xfffff);
}

int ModeKeys::get_mode_option_ln(const char* name, const char*& path, int& row, int mode) {
  row = find_key(name);
  return location_of(row, path, mode);
}

int ModeKeys::get_mode_option_ln(int code, const char*& path, int& row, int mode) {
  row = find_code(code);
  return location_of(row, path, mode);
}

// Frees the tables of the slots from used_slots on, leaving the earlier ones.
void ModeKeys::trim_md_line_num(int used_slots) {
  for (int i = used_slots; i < kSlots; i++) {
    delete[] md_line_num[i];
    md_line_num[i] = nullptr;
  }
}

// Generated names are freed before the counts are cleared; the fixed keys and built-in styles are
// then put back.
void ModeKeys::reset() {
  for (int i = 0; i < n_options; i++)
    if (options[i].owned) delete[] options[i].name;
  n_options = 0;
  n_style_names = 0;
  n_styles = 0;
  rows_sorted = false;
  valid_styles_listed = false;
  trim_md_line_num(0);
  init_fixed();
  init_style_names();
}
