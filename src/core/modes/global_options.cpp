/*
 * Holds the global options table, where each row ties an option name and type to the one or two
 * variables it sets, and turns option text into values for those variables. The table is written
 * in display order; sort_once copies it to uns_g_options and then sorts g_options by name so that
 * find_row can search it by halves. assign parses the value according to the row's type (colour,
 * boolean, integer checked against a range, text, path list, style list, modifier mask or popup
 * key) and takes ownership of its buffer, keeping it when a text option now points to it. Each
 * assignment also records where in the startup files it was made, for get_global_option_ln.
 */
#include "core/modes/global_options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/modes/option_values.h"
#include "core/search/string_search.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/option_text.h"
#include "core/modes/startup_lexer.h"
#include "core/text/buffer_view.h"
#include "core/text/files.h"
#include "core/text/kill_stack.h"

// The command texts start as string literals, cast to the fields' char* type; release_texts frees
// only kept_texts, so these defaults are never freed.
PendingOptions pending_options = [] {
  PendingOptions p;
  p.pdf_viewer_cmd = const_cast<char*>("xdg-open");
  p.scp_cmd = const_cast<char*>("scp -q");
  return p;
}();

namespace {
DrawOptions& D = draw_options;
PendingOptions& P = pending_options;

// A new row starts with location 0, meaning never set from a file.
GOptionRec row(const char* name, GOptionType type, void* var, void* var2 = nullptr) {
  return GOptionRec{name, var, var2, type, 0};
}
}  // namespace

// Display order.
GOptionRec GlobalOptions::g_options[kCount] = {
    row("highlight_colour", kColourOption, &D.default_highlight_colour, &D.default_highlight_border_colour),
    row("background", kColourOption, &D.default_background_colour),
    row("foreground", kColourOption, &D.default_foreground_colour),
    row("mono_background", kColourOption, &D.mono_background_colour),
    row("mono_foreground", kColourOption, &D.mono_foreground_colour),
    row("gui_background", kColourOption, &P.gui_background),
    row("gui_foreground", kColourOption, &P.gui_foreground),
    row("inactive_gui_background", kColourOption, &P.inactive_gui_background),
    row("long_line_colour", kColourOption, &D.long_line_colour),
    row("fold_mark_colour", kColourOption, &D.default_fold_mark_colour),
    row("dummy_mark_colour", kColourOption, &D.default_dummy_mark_colour),
    row("accented_colour", kColourOption, &D.accented_colour),
    row("alt_lang_colour", kColourOption, &D.alt_lang_colour),
    row("misspell_colour", kColourOption, &D.misspell_colour),
    row("mult_spell_colour", kColourOption, &D.mult_spell_colour),
    row("lift_width", kIntegerOption, &D.lift_width),
    row("lift_always_visible", kBooleanOption, &D.lift_always_visible),
    row("lift_background", kColourOption, &D.lift_background),
    row("lift_colour", kColourOption, &D.lift_colour),
    row("lift_motion_colour", kColourOption, &D.lift_motion_colour),
    row("active_lift_colour", kColourOption, &D.active_lift_colour),
    row("selection_colour", kColourOption, &D.default_selection_colour, &D.default_selection_border_colour),
    row("mono_selection_colour", kColourOption, &D.mono_selection_colour, &D.mono_selection_border_colour),
    row("yes_no_colour", kColourOption, &P.yes_no_colour),
    row("use_native_fsel", kBooleanOption, &file_options.use_native_fsel),
    row("fsel_case_sensitive", kBooleanOption, &P.fsel_case_sensitive),
    row("fsel_exec_colour", kColourOption, &P.fsel_colours[1]),
    row("fsel_dir_colour", kColourOption, &P.fsel_colours[2]),
    row("fsel_file_colour", kColourOption, &P.fsel_colours[3]),
    row("fsel_match_colour", kColourOption, &P.fsel_colours[4]),
    row("active_tab_colour", kColourOption, &P.active_tab_colour),
    row("always_show_tab", kBooleanOption, &P.always_show_tab),
    row("case_sensitive", kBooleanOption, &search_options.case_sensitive),
    row("highlight_all_found", kBooleanOption, &search_options.highlight_all_found),
    row("alias_prefix", kBooleanOption, &P.alias_prefix),
    row("pdf_frame", kBooleanOption, &P.pdf_frame),
    row("pdf_page_num", kBooleanOption, &P.pdf_page_number),
    row("pdf_fontsize", kIntegerOption, &P.pdf_font_size),
    row("pdf_hmargin", kIntegerOption, &P.pdf_hmargin),
    row("pdf_vmargin", kIntegerOption, &P.pdf_vmargin),
    row("pdf_viewer_cmd", kTextOption, &P.pdf_viewer_cmd),
    row("show_config_file", kBooleanOption, &NuvMode::show_config_file),
    row("scroll_full_screen", kBooleanOption, &D.scroll_full_screen),
    row("accented_variants_only", kBooleanOption, &P.accented_variants_only),
    row("strict_accent_check", kBooleanOption, &edit_options.strict_accent_check),
    row("multiple_edit", kBooleanOption, &file_options.multiple_edit),
    row("select_do_copy", kBooleanOption, &event_options.select_do_copy),
    row("follow_mouse", kBooleanOption, &P.follow_mouse),
    row("follow_mouse_modifiers", kModifierOption, &P.follow_mouse_modifiers),
    row("warp_pointer", kBooleanOption, &P.warp_pointer),
    row("near_pointer", kBooleanOption, &P.near_pointer),
    row("aes_crypt", kBooleanOption, &file_options.aes_crypt),
    row("save_search_pattern", kBooleanOption, &P.save_search_pattern),
    row("killstack_to_clipboard", kBooleanOption, &kill_options.also_clipboard),
    row("auto_update", kBooleanOption, &file_options.auto_update),
    row("auto_commit", kBooleanOption, &P.auto_commit),
    row("master_host", kTextOption, &P.master_host),
    row("scp_cmd", kTextOption, &P.scp_cmd),
    row("fontsize", kIntegerOption, &BufferView::default_font_size),
    row("help_fontsize", kIntegerOption, &P.help_font_size),
    row("gui_fontsize", kIntegerOption, &P.gui_font_size),
    row("list_fontsize", kIntegerOption, &P.list_font_size),
    row("query_fontsize", kIntegerOption, &D.default_monoline_font_size),
    row("num_columns", kIntegerOption, &P.num_columns),
    row("num_lines", kIntegerOption, &P.num_lines),
    row("alt_num_columns", kIntegerOption, &P.alt_num_columns),
    row("alt_num_lines", kIntegerOption, &P.alt_num_lines),
    row("wm_x_offset", kIntegerOption, &P.wm_x_offset),
    row("wm_y_offset", kIntegerOption, &P.wm_y_offset),
    row("adjust_offset", kIntegerOption, &P.adjust_offset),
    row("click_interval", kIntegerOption, &event_options.click_interval),
    row("checkpoint_interval", kIntegerOption, &edit_options.checkpoint_interval),
    row("info_delay", kIntegerOption, &P.info_delay),
    row("shape_timeout", kIntegerOption, &event_options.shape_timeout),
    row("wheel_acceleration", kIntegerOption, &event_options.wheel_normal, &event_options.wheel_accel),
    row("show_launch_icon", kBooleanOption, &P.show_launch_icon),
    row("launch_icon_geometry", kTextOption, &P.launch_icon_geometry),
    row("dir_umask", kPathListOption, &file_options.dir_umask),
    row("info_path", kPathListOption, &P.info_path),
    row("styles", kStylesOption, nullptr),
    row("pop_emoji", kPopEmojiOption, &event_options.pop_emoji),
    row("pop_symbol", kPopSymbolOption, &event_options.pop_symbol),
    row("drag_tab_modifiers", kModifierOption, &P.drag_tab_modifiers),
    row("linecomment_name", kTextOption, &NuvMode::linecomment_name),
    row("blockcomment_name", kTextOption, &NuvMode::blockcomment_name),
};
// Filled by sort_once with the rows in display order, for dump_options.
GOptionRec GlobalOptions::uns_g_options[kCount];

namespace {
// Set once g_options is sorted and uns_g_options filled; bind checks it before writing to the
// second copy.
bool sorted = false;
// Buffers that text and path-list options point to, kept until release_texts frees them.
std::vector<char*> kept_texts;             // values the text options point to

bool by_name(const GOptionRec& a, const GOptionRec& b) { return strcmp(a.name, b.name) < 0; }

// A search by halves, so the table must be sorted by name and hold kCount named rows; -1 when the
// name is missing.
int find_row(GOptionRec* table, const char* name) {
  int lo = 0, hi = GlobalOptions::kCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = strcmp(name, table[mid].name);
    if (c == 0) return mid;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return -1;
}

bool blank_or_cr(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one or two numbers making up the whole text; how many, 0 when the text is something
// else ("12abc", "1e9", "0x10", a number past 64 bits: no number read from their start is
// what was written).
int read_integers(const char* text, long long& a, long long& b) {
  char* end;
  errno = 0;
  a = strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return 0;
  const char* rest = end;
  while (blank_or_cr(*rest)) rest++;
  if (!*rest) return 1;
  // No blank between the number and what follows, as in "12abc": the text is not a number.
  if (rest == end) return 0;
  b = strtoll(rest, &end, 10);
  if (end == rest || errno == ERANGE) return 0;
  while (blank_or_cr(*end)) end++;
  return *end ? 0 : 2;
}

// What the windows, fonts and timers can take: a value outside would end the server (no font
// at that size) or make a window no screen can hold. A day is the longest interval or delay.
struct IntegerRange {
  const char* name;
  int lo, hi;
};
constexpr int kScreen = 16384, kDayMs = 86400000, kDayS = 86400;
const IntegerRange integer_ranges[] = {
    {"adjust_offset", -kScreen, kScreen},  {"alt_num_columns", 10, 1000},
    {"alt_num_lines", 2, 500},             {"checkpoint_interval", 0, kDayS},
    {"click_interval", 0, kDayMs},         {"fontsize", 6, 128},
    {"gui_fontsize", 6, 128},              {"help_fontsize", 6, 128},
    {"info_delay", 0, kDayS},              {"lift_width", 0, kScreen},
    {"list_fontsize", 6, 128},             {"num_columns", 10, 1000},
    {"num_lines", 2, 500},                 {"pdf_fontsize", 6, 128},
    {"pdf_hmargin", 0, kScreen},           {"pdf_vmargin", 0, kScreen},
    {"query_fontsize", 6, 128},            {"shape_timeout", 0, kDayMs},
    {"wheel_acceleration", 1, 100},        {"wm_x_offset", -kScreen, kScreen},
    {"wm_y_offset", -kScreen, kScreen},
};

// Options listed in integer_ranges must fall in their range: fontsize 200 is reported as "fontsize
// must be from 6 to 128, got: 200". Every other integer only has to fit an int.
bool in_range(const char* name, long long v) {
  for (const IntegerRange& r : integer_ranges) {
    if (strcmp(r.name, name) != 0) continue;
    if (v >= r.lo && v <= r.hi) return true;
    syntax("%s must be from %d to %d, got: %lld", name, r.lo, r.hi, v);
    return false;
  }
  if (v >= INT_MIN && v <= INT_MAX) return true;   // the option's variable holds it
  syntax("%s must be from %d to %d, got: %lld", name, INT_MIN, INT_MAX, v);
  return false;
}

// Skips blanks and needs '#'; all hex digits after it are consumed, but only the first eight
// count. Example: "#ff8000" gives 0xff8000 and leaves p after the digits. No digit after '#' is an
// error.
bool hex_colour(const char*& p, uint32_t& out) {
  while (*p == ' ' || *p == '\t') p++;
  if (*p != '#') return false;
  const char* start = ++p;
  unsigned long v = 0;
  while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')) {
    if (p - start < 8) v = v * 16 + (unsigned long)(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    p++;
  }
  if (p == start) return false;
  out = (uint32_t)v;
  return true;
}

// A path list: "elem(digits):elem(digits)...", each element ending in a bracketed number.
bool path_list_ok(const char* t) {
  // An empty or one-character text is accepted as it stands.
  if (strlen(t) < 2) return true;
  while (*t) {
    // Each element between colons must end, blanks aside, in '(' digits ')': "/tmp(0):/home(22)"
    // passes, "/tmp" fails.
    const char* colon = strchr(t, ':');
    const char* end = colon ? colon : t + strlen(t);
    const char* close = end;
    while (close > t && (close[-1] == ' ' || close[-1] == '\t')) close--;
    // PREFIX() is an entry too: files there are never recorded (or get umask 0).
    if (close - t < 2 || close[-1] != ')') return false;
    const char* d = close - 1;
    while (d > t && d[-1] >= '0' && d[-1] <= '9') d--;
    if (d == t || d[-1] != '(') return false;
    if (!colon) break;
    t = colon + 1;
  }
  return true;
}
}  // namespace

// The display order is copied before sorting, so uns_g_options keeps it and both copies point to
// the same variables.
void GlobalOptions::sort_once() {
  if (sorted) return;
  memcpy(uns_g_options, g_options, sizeof g_options);
  std::sort(g_options, g_options + kCount, by_name);
  sorted = true;
}

// Points a row at other variables in both copies (in the second only once sort_once has made it);
// var2 changes only when one is given. False when no row has that name.
bool GlobalOptions::bind(const char* name, void* var, void* var2) {
  bool found = false;
  for (GOptionRec* table : {g_options, uns_g_options}) {
    if (table == uns_g_options && !sorted) break;
    for (int i = 0; i < kCount; i++) {
      if (!table[i].name || strcmp(table[i].name, name) != 0) continue;
      table[i].var = var;
      if (var2) table[i].var2 = var2;
      found = true;
    }
  }
  return found;
}

int GlobalOptions::get_global_option_index(const char* name) {
  sort_once();
  return find_row(g_options, name);
}

int GlobalOptions::get_global_option_ln(const char* name, const char*& path) {
  int i = get_global_option_index(name);
  path = nullptr;
  if (i < 0) return -1;
  uint32_t loc = g_options[i].location;
  int file = (int)(loc >> 20);
  path = file < StartupFile::n_included_files ? StartupFile::included_files[file] : nullptr;
  return (int)(loc & 0xfffff);
}

void GlobalOptions::reset_locations() {
  for (auto& r : g_options) r.location = 0;
}

void GlobalOptions::release_texts() {
  for (char* t : kept_texts) delete[] t;
  kept_texts.clear();
}

// Colours are held as 0xRRGGBB00. The border is a shade away from the colour's luminance: light
// colours (0.3r+0.59g+0.11b of 125 or more) are divided by 1.2, dark ones multiplied, capped at
// 255. Example: 0x80808000 has luminance 128, so each channel becomes 106 and the border is
// 0x6a6a6a00.
uint32_t GlobalOptions::border_of(uint32_t colour) {
  double r = (colour >> 24) & 0xff, g = (colour >> 16) & 0xff, b = (colour >> 8) & 0xff;
  double l = 0.3 * r + 0.59 * g + 0.11 * b;
  auto f = [l](double c) {
    double v = l >= 125 ? c / 1.2 : c * 1.2;
    return (uint32_t)(v > 255 ? 255 : v);
  };
  return (f(r) << 24) | (f(g) << 16) | (f(b) << 8);
}

// Three forms: "#rrggbb" stores the colour shifted left by 8, with border_of as the second colour;
// "#rrggbb #rrggbb" needs a second variable; "#rrggbb [style width" packs colour<<8 | width<<4 |
// style index, so "#ff0000 [dash 2" gives 0xff000021.
bool GlobalOptions::scan_colour(const char* text, GOptionRec* r, int len, bool report) {
  uint32_t* var = static_cast<uint32_t*>(r->var);
  uint32_t* var2 = static_cast<uint32_t*>(r->var2);
  const char* p = text;
  uint32_t c1, c2;
  if (!hex_colour(p, c1)) {
    if (report) syntax("Bad colour specification (#rrggbb), got: '%*.*s'", len, len, text);
    return false;
  }
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '[') {                          // underline: "#rrggbb [style width]"
    char style[16];
    int width = 0;
    // When the bracket does not hold both a style and a width, parsing falls through to the
    // one-colour form, and the bracket is ignored.
    if (sscanf(p, "[%15s %d", style, &width) == 2) {
      static const char* const styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};
      int s = -1;
      for (int i = 0; i < 5; i++)
        if (strcmp(style, styles[i]) == 0) s = i;
      if (s < 0) {
        if (report)
          syntax("Bad line style specification: '%s' (solid, dash, dot, dashdot, dashdotdot)\n", style);
        return false;
      }
      *var = (c1 << 8) | ((uint32_t)width << 4) | (uint32_t)s;
      return true;
    }
  }
  const char* q = p;
  if (hex_colour(q, c2)) {
    if (!var2) {
      if (report) syntax("Only one colour expected, but two provided: '%*.*s'", len, len, text);
      return false;
    }
    *var = c1 << 8;
    *var2 = c2 << 8;
    return true;
  }
  *var = c1 << 8;
  if (var2) *var2 = border_of(*var);
  return true;
}

// Words are split by blanks or '+': "Ctrl+Shift" gives kCtrlMask|kShiftMask. A word starting with
// "none" or "None" clears the mask and ends the scan; an unknown word clears it and fails.
bool GlobalOptions::modifier_specs(int& mask, const char* text, bool report) {
  mask = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '+') p++;
    if (!*p) return true;
    static const struct { const char* name; int bit; } mods[] = {
        {"Alt", kAltMask}, {"Ctrl", kCtrlMask}, {"Meta", kMetaMask}, {"Shift", kShiftMask}};
    bool found = false;
    if (strncmp(p, "none", 4) == 0 || strncmp(p, "None", 4) == 0) {
      mask = 0;
      return true;
    }
    for (const auto& m : mods) {
      size_t n = strlen(m.name);
      if (strncmp(p, m.name, n) == 0 && (!p[n] || p[n] == ' ' || p[n] == '\t' || p[n] == '+')) {
        mask |= m.bit;
        p += n;
        found = true;
        break;
      }
    }
    if (!found) {
      if (report) syntax("unknown keyboard modifier: %s", p);
      mask = 0;
      return false;
    }
  }
}

// Accepts optional "Shift+" and "Ctrl+" in either order (0x20000 and 0x40000) before exactly one
// of the four key names: "Ctrl+Alt_R" gives 0x40000|kAltR. A key equal to other is reported but
// still stored, and true is returned.
bool GlobalOptions::get_modifier_key(int& key, int other, const char* text, bool report) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  int k = 0;
  if (strncmp(p, "Shift+", 6) == 0) {
    k |= 0x20000;
    p += 6;
    if (strncmp(p, "Ctrl+", 5) == 0) k |= 0x40000, p += 5;
  } else if (strncmp(p, "Ctrl+", 5) == 0) {
    k |= 0x40000;
    p += 5;
    if (strncmp(p, "Shift+", 6) == 0) k |= 0x20000, p += 6;
  }
  static const struct { const char* name; int code; } names[] = {
      {"Meta_L", kMetaL}, {"Meta_R", kMetaR}, {"Alt_L", kAltL}, {"Alt_R", kAltR}};
  // Trailing blanks of the raw value do not count.
  size_t n = strlen(p);
  while (n && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r')) n--;
  int code = 0;
  for (const auto& name : names)
    if (strlen(name.name) == n && strncmp(p, name.name, n) == 0) code = name.code;
  if (!code) {
    if (report)
      syntax("bad modifier spec. [Shift+][Ctrl+][Meta_L|Meta_R|Alt_L|Alt_R] got: '%s'", text);
    key = 0;
    return false;
  }
  key = k | code;
  if (report && key == other) syntax("Popup key '%s' already used.", text);
  return true;
}

// Names are joined with '+' in the fixed order Ctrl, Shift, Alt, Meta; a zero mask gives an empty
// string, and snprintf cuts the text off at size.
void GlobalOptions::mod2str(int mask, char* out, int size) {
  out[0] = 0;
  static const struct { int bit; const char* name; } mods[] = {
      {kCtrlMask, "Ctrl"}, {kShiftMask, "Shift"}, {kAltMask, "Alt"}, {kMetaMask, "Meta"}};
  for (const auto& m : mods) {
    if (!(mask & m.bit)) continue;
    size_t n = strlen(out);
    snprintf(out + n, size - n, "%s%s", n ? "+" : "", m.name);
  }
}

// Writes "Ctrl+" before "Shift+", then the key name; a low code that is none of the four keys
// leaves only the prefixes.
void GlobalOptions::pop_modifier2str(int key, char* out, int size) {
  snprintf(out, size, "%s%s", key & 0x40000 ? "Ctrl+" : "", key & 0x20000 ? "Shift+" : "");
  const char* name = nullptr;
  switch (key & 0xffff) {
    case kMetaL: name = "Meta_L"; break;
    case kMetaR: name = "Meta_R"; break;
    case kAltL: name = "Alt_L"; break;
    case kAltR: name = "Alt_R"; break;
    default: break;
  }
  if (name) {
    size_t n = strlen(out);
    snprintf(out + n, size - n, "%s", name);
  }
}

// Takes ownership of value, a new[] buffer: it is kept when the row now points to it and freed
// otherwise, failure included.
bool GlobalOptions::assign(const char* name, char* value, int len) {
  bool kept = false;
  bool ok = assign_value(name, value, len, kept);
  if (kept) kept_texts.push_back(value);
  else delete[] value;
  return ok;
}

bool GlobalOptions::assign_value(const char* name, char* value, int len, bool& kept) {
  sort_once();
  int i = find_row(g_options, name);
  if (i < 0) {
    syntax("unknown global option: '%s'", name);
    return false;
  }
  GOptionRec* r = &g_options[i];
  // The location is recorded before parsing, so a rejected value still marks where the option was
  // last written.
  r->location = StartupFile::location();
  return assign_row(r, value, len, kept);
}

bool GlobalOptions::assign_row(GOptionRec* r, char* value, int len, bool& kept) {
  switch (r->type) {
    case kColourOption: return scan_colour(value, r, len, true);
    case kBooleanOption:
      // Only the exact lowercase words are accepted.
      if (strcmp(value, "true") == 0) *static_cast<bool*>(r->var) = true;
      else if (strcmp(value, "false") == 0) *static_cast<bool*>(r->var) = false;
      else {
        syntax("Value must be 'true' or 'false', got: '%*.*s'", len, len, value);
        return false;
      }
      return true;
    case kIntegerOption: {
      long long a, b;
      int n = read_integers(value, a, b);
      if (n == 0) {
        syntax("integer value expected, got: '%*.*s'", len, len, value);
        return false;
      }
      // Both numbers are range-checked before any is stored, so a second number out of range
      // leaves both variables as they were.
      if (!in_range(r->name, a)) return false;
      if (n == 2 && r->var2 && !in_range(r->name, b)) return false;
      *static_cast<int*>(r->var) = (int)a;
      if (n == 2) {
        if (!r->var2) {
          syntax("only one value expected, got two: '%*.*s'", len, len, value);
          return false;
        }
        *static_cast<int*>(r->var2) = (int)b;
      }
      return true;
    }
    case kTextOption:
      *static_cast<char**>(r->var) = value;
      kept = true;
      return true;
    case kPathListOption:
      if (!path_list_ok(value)) {
        syntax("Bad syntax for \"info_path\", got: '%s'", value);
        *static_cast<char**>(r->var) = nullptr;
        return false;
      }
      *static_cast<char**>(r->var) = value;
      kept = true;
      return true;
    case kStylesOption: return ModeKeys::get_styles(value);
    case kPopEmojiOption:
    case kPopSymbolOption: {
      int* mine = static_cast<int*>(r->var);
      // The other popup key is read so that giving both the same key gets reported.
      int other_row = find_row(g_options, r->type == kPopEmojiOption ? "pop_symbol" : "pop_emoji");
      int other = other_row >= 0 ? *static_cast<int*>(g_options[other_row].var) : 0;
      return get_modifier_key(*mine, other, value, true);
    }
    case kModifierOption: return modifier_specs(*static_cast<int*>(r->var), value, true);
    default: return false;
  }
}

// Prints in display order; only colour, boolean, integer, text and path-list rows are printed, and
// the other types are skipped.
void GlobalOptions::dump_options(FILE* out) {
  sort_once();
  fprintf(out, "\nGlobal options:\n\n");
  for (const GOptionRec& r : uns_g_options) {
    // The display copy's pointers are those of the sorted rows.
    switch (r.type) {
      case kColourOption: {
        // As the startup file writes it, an underline style too.
        char text[64];
        rgb_option2string(text, sizeof text, *static_cast<uint32_t*>(r.var),
                          static_cast<const uint32_t*>(r.var2));
        fprintf(out, "%22.22s = %s\n", r.name, text);
        break;
      }
      case kBooleanOption:
        fprintf(out, "%22.22s = %s\n", r.name, *static_cast<bool*>(r.var) ? "true" : "false");
        break;
      case kIntegerOption:
        if (r.var2)
          fprintf(out, "%22.22s = %d %d\n", r.name, *static_cast<int*>(r.var), *static_cast<int*>(r.var2));
        else
          fprintf(out, "%22.22s = %d\n", r.name, *static_cast<int*>(r.var));
        break;
      case kTextOption:
      case kPathListOption: {
        const char* t = *static_cast<char**>(r.var);
        fprintf(out, "%22.22s = %s\n", r.name, t ? t : "(unset)");
        break;
      }
      default: break;
    }
  }
}
