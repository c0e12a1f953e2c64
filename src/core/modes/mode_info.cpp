/*
 * Turns the key/value lines of one mode block into a ModeInfo record, which a later post_process
 * call makes into a mode. mode_assign takes each raw value and looks its key up in the ModeKeys
 * table. It records where the key was set, then decodes the value by code: style codes (region,
 * colour, font, submode) by range tests, the fixed keys by a switch. Text fields point into the
 * raw values, which the record keeps in owned_ and frees in its destructor, so they stay valid as
 * long as the record. The static decoders report bad input through syntax.
 */
#include "core/modes/mode_info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/search/regex.h"
#include "core/modes/mode_keys.h"
#include "core/modes/startup_lexer.h"
#include "core/modes/option_values.h"

using namespace mode_key;

// Indexed by font number: name_font returns the position here, so the first 13 entries are the
// standard faces and the last 8 are the user fonts.
const char* const ModeInfo::std_fonts[21] = {
    "mono", "mono-bold", "mono-italic", "mono-bold-italic", "sans", "sans-italic", "sans-bold",
    "sans-bold-italic", "serif", "serif-italic", "serif-bold", "serif-bold-italic", "symbol",
    "user_font_1", "user_font_2", "user_font_3", "user_font_4", "user_font_5", "user_font_6",
    "user_font_7", "user_font_8"};

namespace {

// The value without the blanks that end it (raw values keep them).
void trim(char* s) {
  // Cuts in place; an all-blank value becomes the empty string.
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) s[--n] = 0;
}

// Newlines are not blanks here, so decode_par can still see where each line ends.
char* skip_blanks(char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

constexpr int kMaxWrapColumn = 10000;

// Reads the whole text as one int in the given base; base 0 lets strtol take "0x1f", or a leading
// 0 as octal. Trailing blanks are allowed, but anything else after the digits is refused, as is a
// value outside ±0x7fffffff. errno is cleared first so that an earlier ERANGE cannot refuse a good
// value. On failure the error is reported and out is left as it was.
bool read_int(const char* key, const char* text, int base, int& out) {
  char* end;
  errno = 0;
  long v = strtol(text, &end, base);
  while (*end == ' ' || *end == '\t' || *end == '\r') end++;
  // "12abc" is no 12: a value is the number alone.
  if (end == text || *end || errno == ERANGE || v > 0x7fffffff || v < -0x7fffffff) {
    syntax("%s: integer value expected, got: '%s'", key, text);
    return false;
  }
  out = (int)v;
  return true;
}

// A warning that does not end the start-up, in the error format.
void warning(const char* fmt, const char* a, const char* b) {
  // Messages longer than 511 bytes are cut by snprintf.
  char text[512];
  snprintf(text, sizeof text, fmt, a, b);
  print_startup_error(text);
}

// Reads "#" and hex digits after blanks, leaving p after the last digit so that a second colour
// can follow. Only the first eight digits count, so "#ff8000" gives 0xff8000. Returns false with
// no "#" or no digit after it.
bool read_hex(char*& p, uint32_t& out) {
  p = skip_blanks(p);
  if (*p != '#') return false;
  char* start = ++p;
  unsigned long v = 0;
  while ((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F')) {
    if (p - start < 8) v = v * 16 + (unsigned long)(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
    p++;
  }
  if (p == start) return false;
  out = (uint32_t)v;
  return true;
}

}  // namespace

// Every style slot starts at a sentinel (flags kUnsetFlags, font -1, colour kUnsetColour) so that
// later code can tell a key this block never gave. The user fonts start from NuvMode's static
// values and count as unset unless those were set.
ModeInfo::ModeInfo(char* name_, char* base_) : name(name_), base(base_) {
  for (int i = 0; i < kSlots; i++) {
    region_flags[i] = kUnsetFlags;
    font[i] = pdf_font[i] = -1;
    colour[i] = pdf_colour[i] = NuvMode::kUnsetColour;
  }
  for (int i = 0; i < 8; i++) {
    user_font[i] = NuvMode::st_user_font[i];
    user_font_size[i] = NuvMode::st_user_font_sizes[i];
    user_font_unset[i] = user_font_size_unset[i] = !NuvMode::st_user_font_set;
  }
}

// Text fields are not freed one by one, because they point into the kept raw values. Delimiter
// patterns are freed up to the entry with a null pattern that ends the list.
ModeInfo::~ModeInfo() {
  for (int i = 0; i < n_owned_; i++) delete[] owned_[i];
  delete[] owned_;
  if (paragraph_delimiters) {
    for (ParDelimiter* d = paragraph_delimiters; d->pattern; d++) delete[] d->pattern;
    delete[] paragraph_delimiters;
  }
  for (int i = 0; i < kSlots; i++) delete[] submode[i];
  delete[] name;
  delete[] base;
}

// Grows the array by doubling from 16; for example, the 17th value moves it to 32 slots.
void ModeInfo::keep(char* text) {
  if (n_owned_ == cap_owned_) {
    int cap = cap_owned_ ? cap_owned_ * 2 : 16;
    char** bigger = new char*[cap];
    if (n_owned_) memcpy(bigger, owned_, n_owned_ * sizeof *owned_);
    delete[] owned_;
    owned_ = bigger;
    cap_owned_ = cap;
  }
  owned_[n_owned_++] = text;
}

int ModeInfo::name_font(const char* n) {
  for (int i = 0; i < 21; i++)
    if (strcmp(n, std_fonts[i]) == 0) return i;
  return -1;
}

// Accepts only the single word "true" or "false", with blanks around it; the 8-byte buffer refuses
// longer words before any comparison. On failure out is unchanged.
bool ModeInfo::get_boolean_value(const char* value, Flag& out) {
  char word[8];
  const char* v = value;
  while (*v == ' ' || *v == '\t') v++;
  size_t n = strcspn(v, " \t\r");
  const char* rest = v + n;
  while (*rest == ' ' || *rest == '\t' || *rest == '\r') rest++;
  if (n < sizeof word && !*rest) {
    memcpy(word, v, n);
    word[n] = 0;
    if (strcmp(word, "true") == 0 || strcmp(word, "false") == 0) {
      out.value = word[0] == 't';
      out.set = true;
      return true;
    }
  }
  syntax("Value must be 'true' or 'false', got : '%s'", value);
  return false;
}

// Reads a comma-separated list of kind words into a bit mask: "misspell, accented" gives 2|8 = 10.
// An unknown word, an empty value or text after the last word returns 255, the error value. No
// word sets bit 1.
int ModeInfo::get_ul_list(const char* value, bool report) {
  static const struct { const char* word; int bit; } kinds[] = {
      {"misspell", 2}, {"mult_spell", 4}, {"accented", 8}, {"alt_lang", 16}};
  int mask = 0;
  const char* p = value;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    size_t n = strcspn(p, ", \t\r");
    bool found = false;
    for (const auto& k : kinds)
      if (strlen(k.word) == n && strncmp(p, k.word, n) == 0) {
        mask |= k.bit;
        found = true;
      }
    if (!found) {
      if (report) syntax("unknown spelling type: '%s'", p);
      return 255;
    }
    p += n;
    while (*p == ' ' || *p == '\t' || *p == '\r') p++;
    if (*p != ',') break;
    p++;
  }
  if (*p) {
    if (report) syntax("unknown spelling type: '%s'", p);
    return 255;
  }
  return mask & 0xff;
}

// Any value beginning with "none" yields two empty texts at once. Otherwise NULs are written over
// the closing quotes, so start and end point into value, which must outlive them; a quote after a
// backslash does not close. The i-th "true" sets bit i: "a" "b" true false true false gives flags
// 5. Missing parts give false with both pointers null, and the error is reported only when strict.
bool ModeInfo::decode(char*& start, char*& end, int& flags, char* value, bool strict) {
  start = end = nullptr;
  char* p = skip_blanks(value);
  if (strncmp(p, "none", 4) == 0) {
    *p = 0;
    start = end = p;                        // two empty texts: a region that never matches
    flags = 0;
    return true;
  }
  int state = 0;                            // 0 START, 1 END, then the four booleans
  int bits = 0, n_bools = 0;
  while (*p && n_bools < 4) {
    if (state < 2) {
      char* open = strchr(p, '"');
      if (!open) break;
      char* close = open + 1;
      while (*close && !(*close == '"' && close[-1] != '\\')) close++;
      if (!*close) break;
      *close = 0;
      (state == 0 ? start : end) = open + 1;
      p = close + 1;
      state++;
      continue;
    }
    p = skip_blanks(p);
    if (strncmp(p, "true", 4) == 0) {
      bits |= 1 << n_bools++;
      p += 4;
    } else if (strncmp(p, "false", 5) == 0) {
      n_bools++;
      p += 5;
    } else {
      break;
    }
  }
  if (n_bools < 4) {
    if (strict)
      syntax("Syntax error in open/close attr definition: '%s ... %s'", start ? start : "",
             end ? end : "");
    start = end = nullptr;
    return false;
  }
  flags = bits;
  return true;
}

// Takes one entry per line, so the list is sized by the newline count plus one, with an extra
// zeroed entry whose null pattern ends it. Each pattern loses a leading "^", then a leading
// bracket holding two space or tab characters (with an optional "*" after it), then a leading
// backslash. It then gets "[ \t]*" in front: "^%" par-ind becomes "[ \t]*%" of kind 0.
ParDelimiter* ModeInfo::decode_par(char* value, const char* mode_name) {
  // One entry a line: "PATTERN" KIND.
  int cap = 1;
  for (const char* c = value; *c; c++)
    if (*c == '\n') cap++;
  ParDelimiter* list = new ParDelimiter[cap + 1]();
  int n = 0;
  char* p = value;
  // Tells how far the last line got: 0 no opening quote, 1 no closing quote on that line, 2 no
  // kind word, 3 entry complete. The value is reported with the error.
  int state = 0;
  while (*p) {
    p = skip_blanks(p);
    if (*p == '\n') {
      p++;
      continue;
    }
    state = 0;
    char* open = strchr(p, '"');
    char* eol = strchr(p, '\n');
    if (!open || (eol && open > eol)) break;
    state = 1;
    char* close = open + 1;
    while (*close && *close != '\n' && !(*close == '"' && close[-1] != '\\')) close++;
    if (*close != '"') break;
    *close = 0;
    state = 2;
    char* q = close + 1;
    int kind = -1;
    // The first kind word found anywhere after the closing quote on that line decides the kind.
    while (*q && *q != '\n') {
      if (strncmp(q, "par-noind", 9) == 0) kind = 1;
      else if (strncmp(q, "par-ind", 7) == 0) kind = 0;
      else if (strncmp(q, "not-par", 7) == 0) kind = 2;
      if (kind >= 0) break;
      q++;
    }
    if (kind < 0) break;
    char* pat = open + 1;
    if (*pat == '^') pat++;
    if (pat[0] == '[' && (pat[1] == ' ' || pat[1] == '\t') && (pat[2] == ' ' || pat[2] == '\t') &&
        pat[3] == ']') {
      pat += 4;
      if (*pat == '*') pat++;
    }
    if (*pat == '\\') pat++;
    // Adds five characters of prefix plus the terminating NUL.
    size_t len = strlen(pat) + 6;
    list[n].pattern = new char[len];
    snprintf(list[n].pattern, len, "[ \t]*%s", pat);
    list[n].kind = kind;
    n++;
    state = 3;
    p = q;
    while (*p && *p != '\n') p++;
  }
  // A line that stops the loop early leaves p on its text, so the line is reported and the whole
  // list dropped; blank trailing lines are fine.
  if (state != 3 && *p) {
    syntax("syntax error in paragraph_delimiters: %d '%s'", state < 3 ? state : 2, value);
    for (int i = 0; i < n; i++) delete[] list[i].pattern;
    delete[] list;
    return nullptr;
  }
  // Compiles each pattern once to check it; a non-null return from my_re_comp is taken as an
  // error, and the whole list is refused.
  for (int i = 0; i < n; i++)
    if (my_re_comp(list[i].pattern) != nullptr) {
      fprintf(stderr, "Mode '%s', paragraph_delimiters #%ld: ill formed regexpr\n", mode_name,
              (long)i + 1);
      for (int j = 0; j < n; j++) delete[] list[j].pattern;
      delete[] list;
      return nullptr;
    }
  return list;
}

// The value is kept first so that it is freed even when the key is refused. Locations go to slot 0
// for the mode named "Fundamental", otherwise to slot NuvMode::n_modes.
void ModeInfo::mode_assign(char* key, char* value, const char* utf8) {
  keep(value);
  int row = ModeKeys::find_key(key);
  int code = row >= 0 ? ModeKeys::options[row].code : -1;
  if (row < 0 || code > kMaxCode) {
    syntax("Unkown keyword: '%s'.", key);
    return;
  }
  int slot = strcmp(name, "Fundamental") == 0 ? 0 : NuvMode::n_modes;
  ModeKeys::record_location(slot, row, StartupFile::location());

  if (code == kParagraphDelimiters || code == kKeytable || code == kKeywords || code == kAlias)
    clean_value(value);

  // text_key stores the raw value with its blanks, while the decoders below read v, the value
  // after its leading blanks.
  auto text_key = [&](char*& field) { field = value; };
  auto flag_key = [&](Flag& f) { get_boolean_value(value, f); };
  char* v = skip_blanks(value);

  // The range tests rely on the bases coming in the order kFontBase, kRegionBase, kColourBase,
  // kSubmodeBase; s is the style code. A region that fails to decode leaves the earlier one in
  // place.
  if (code >= kRegionBase + ModeKeys::kFirstStyle && code < kColourBase) {
    int s = code - kRegionBase;
    char *st, *en;
    int fl;
    if (decode(st, en, fl, value, true)) {
      region_start[s] = st;
      region_end[s] = en;
      region_flags[s] = fl;
    }
    return;
  }
  // The colour is shifted left 8, so "#ff8000" is stored as 0xff800000. The optional second colour
  // is the PDF one and is 0 when absent; a bad first colour sets both to 0.
  if (code >= kColourBase + ModeKeys::kFirstStyle && code < kSubmodeBase) {
    int s = code - kColourBase;
    char* p = v;
    uint32_t c1, c2;
    if (!read_hex(p, c1)) {
      syntax("Bad colour specification: '%s' (should be: #rrggbb [#rrggbb])", value);
      colour[s] = pdf_colour[s] = 0;
      return;
    }
    colour[s] = c1 << 8;
    pdf_colour[s] = read_hex(p, c2) ? c2 << 8 : 0;
    return;
  }
  // Copies the trimmed value into its own buffer, replacing any earlier submode for the slot.
  if (code >= kSubmodeBase + ModeKeys::kFirstStyle) {
    int s = code - kSubmodeBase;
    trim(v);
    delete[] submode[s];
    size_t n = strlen(v) + 1;
    submode[s] = new char[n];
    memcpy(submode[s], v, n);
    return;
  }
  // text_font goes to slot 0. One name serves both screen and PDF, while two split them: "mono
  // sans" gives font 0 and PDF font 4. A bad name sets the screen font to 0 and leaves the PDF
  // font unchanged.
  if (code == kTextFont || (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase)) {
    int s = code == kTextFont ? 0 : code - kFontBase;
    char w1[32] = "", w2[32] = "";
    int n = sscanf(v, "%31s %31s", w1, w2);
    int f1 = n >= 1 ? name_font(w1) : -1;
    int f2 = n >= 2 ? name_font(w2) : f1;
    if (f1 < 0 || f2 < 0) {
      syntax("Bad font name: '%s'", value);
      font[s] = 0;
      return;
    }
    font[s] = f1;
    pdf_font[s] = f2;
    return;
  }
  if (code >= kUserFont1 && code < kUserFont1 + 8) {
    int i = code - kUserFont1;
    trim(v);
    // A null font_index counts as the font not being found.
    int index = NuvMode::font_index ? NuvMode::font_index(v) : -1;
    if (index < 0) {
      // A missing font leaves the editor usable: the monospace font stands in.
      warning("%s: unknown font '%s', the monospace font is used", key, v);
      index = draw_options.mono_font;
    }
    user_font[i] = index;
    user_font_unset[i] = false;
    user_font_given[i] = true;
    return;
  }
  if (code >= kUserFontOffset1 && code < kUserFontOffset1 + 8) {
    int i = code - kUserFontOffset1, n;
    if (!read_int(key, v, 10, n)) return;
    if (n < -5 || n > 5) {
      syntax("font size offset out of range [-5, +5] : %d", n);
      return;
    }
    user_font_size[i] = (signed char)n;
    user_font_size_unset[i] = false;
    user_font_size_given[i] = true;
    return;
  }

  int n = 0;
  switch (code) {
    case kSuffix: text_key(suffix); break;
    case kCharset: trim(v); charset = v; break;
    case kMagic: text_key(magic); break;
    case kPriority:
      // Base 0 also accepts hex and octal. An out-of-range priority is reported and 5 is used.
      if (!read_int(key, v, 0, n)) break;
      if (n < 0 || n > 9) {
        syntax("Mode %s: priority out of range [0-9]: %d", name, n);
        n = 5;
      }
      priority = n;
      break;
    case kMainDictionary: trim(v); main_dictionary = v; break;
    case kJumpType:
      // The 255 error value is stored too, with jump_type_set.
      jump_type = (unsigned char)get_ul_list(v, true);
      jump_type_set = true;
      break;
    case kLanguageRecheck: flag_key(language_recheck); break;
    case kParagraphDelimiters: {
      // The old list is replaced only when the new one both decodes and compiles.
      ParDelimiter* list = decode_par(value, name);
      if (!list) break;
      if (paragraph_delimiters) {
        for (ParDelimiter* d = paragraph_delimiters; d->pattern; d++) delete[] d->pattern;
        delete[] paragraph_delimiters;
      }
      paragraph_delimiters = list;
      break;
    }
    case kWrapColumn:
      if (!read_int(key, v, 10, n)) break;
      // 0 fills to the window's width; -1 would read as unset and be inherited.
      if (n < 0 || n > kMaxWrapColumn) syntax("wrap column out of range [0, %d] : %d", kMaxWrapColumn, n);
      else wrap_column = n;
      break;
    case kColourDelimiters: text_key(colour_delimiters); break;
    case kProcessCommand: text_key(process_command); break;
    case kInferLanguage: flag_key(infer_language); break;
    case kKeytable: text_key(keytable); break;
    case kKeywords: text_key(keywords); break;
    case kAlias:
      // alias_utf8 gets its own copy, which is kept for freeing.
      text_key(alias);
      alias_utf8 = nullptr;
      if (utf8 && *utf8) {
        alias_utf8 = new char[strlen(utf8) + 1];
        strcpy(alias_utf8, utf8);
        keep(alias_utf8);
        clean_value(alias_utf8);   // bytes the cleaning acts on are ASCII, the same in both
      }
      break;
    case kTabsize:
      if (!read_int(key, v, 10, n)) break;
      // An out-of-range tab size is reported and resets tabsize to -1, the unset value.
      if (n < 1 || n > 24) {
        syntax("tab equivalent out of range [1, 24] : %d", n);
        tabsize = -1;
      } else {
        tabsize = n;
      }
      break;
    case kAutoWrap: flag_key(auto_wrap); break;
    case kWordDelimiters: text_key(word_delimiters); break;
    case kAutoSpellCheck: flag_key(auto_spell_check); break;
    case kUserDictionary: trim(v); user_dictionary = v; break;
    case kAltDictionary: trim(v); alt_dictionary = v; break;
    case kLineSpacingOffset:
      if (!read_int(key, v, 10, n)) break;
      // An out-of-range offset is reported and leaves the previous value.
      if (n < -10 || n > 10) syntax("line spacing offset out of range [-10, +10] : %d", n);
      else line_spacing_offset = n;
      break;
    case kDisplayLineNumber: flag_key(display_line_number); break;
    case kIndentWithTabs: flag_key(indent_with_tabs); break;
    case kStopOnComment: flag_key(stop_on_comment); break;
    case kIncludeDirective: text_key(include_directive); break;
    case kAsciiQuote: flag_key(ascii_quote); break;
    default: syntax("Unkown keyword: '%s'.", key); break;
  }
}
