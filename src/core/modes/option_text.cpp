/*
 * Lets the user change options while the editor runs: global options from the GlobalOptions table
 * and the keys of one NuvMode. Each change follows the same order. The current value is rendered
 * as text for comparison (global_value, mode_value). The new text is then checked with no side
 * effects, by running the startup reader on scratch variables or a throwaway ModeInfo under
 * QuietReader. Finally it is applied, and the change is passed to ConfigFile::record_change. A
 * mode change is carried to every mode that inherited the value by following owner links in list
 * order.
 */
#include "core/modes/option_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/modes/colouring.h"
#include "core/modes/config_file.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_info.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "core/text/buffer_view.h"

using namespace mode_key;

// The upper 24 bits hold the RGB colour. A nonzero low byte adds a line style (low 4 bits) and a
// width (bits 4 to 7). For example, 0x12345623 gives "#123456 [dashdot 2]". With second, both
// colours are printed and both low bytes are ignored.
void rgb_option2string(char* buffer, size_t size, uint32_t colour, const uint32_t* second) {
  static const char* const line_styles[] = {"solid", "dash", "dot", "dashdot", "dashdotdot"};
  if (second) {
    snprintf(buffer, size, "#%6.6x #%6.6x", colour >> 8, *second >> 8);
  } else if (colour & 0xff) {
    unsigned style = colour & 0xf;
    // A style number of 5 or more prints as "solid" rather than indexing past the table.
    snprintf(buffer, size, "#%6.6x [%s %u]", colour >> 8, style < 5 ? line_styles[style] : "solid",
             (colour >> 4) & 0xf);
  } else {
    snprintf(buffer, size, "#%6.6x", colour >> 8);
  }
}

namespace option_text {
namespace {

// Errors of the reader kept, not printed, for the time of one check.
struct QuietReader {
  // The reader's flags as they were before the check, put back by the destructor.
  bool quiet = StartupFile::quiet, exit_on = StartupFile::exit_on_syntax,
       error = StartupFile::syntax_error;
  // While one of these lives, reader errors are recorded but neither printed nor fatal. The last
  // message is cleared so that failed() only reports errors from this check.
  QuietReader() {
    StartupFile::quiet = true;
    StartupFile::exit_on_syntax = false;
    StartupFile::syntax_error = false;
    StartupFile::last_error[0] = 0;
  }
  ~QuietReader() {
    StartupFile::quiet = quiet;
    StartupFile::exit_on_syntax = exit_on;
    StartupFile::syntax_error = error;
  }
  // Must be called before the destructor, which restores the earlier syntax_error flag. It copies
  // the reader's message without trailing newlines.
  bool failed(std::string& message) const {
    if (!StartupFile::syntax_error) return false;
    message = StartupFile::last_error;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return true;
  }
};

// Returns a new[] copy, terminator included, that the caller frees with delete[].
char* copy_of(const char* t) {
  size_t n = strlen(t) + 1;
  char* c = new char[n];
  memcpy(c, t, n);
  return c;
}

// Texts that options and modes point to from now on: they live as long as the process.
std::vector<std::unique_ptr<char[]>>& kept_texts() {
  // Function-local static, so the texts are freed only at process exit.
  static std::vector<std::unique_ptr<char[]>> texts;
  return texts;
}
// Like copy_of, but the copy is owned by kept_texts and must never be deleted by the caller.
char* kept_copy(const char* t) {
  char* c = copy_of(t);
  kept_texts().emplace_back(c);
  return c;
}

}  // namespace

// Checks run in this order and the first one that fails sets message. Empty text, a leading blank
// or tab, a CR or LF anywhere, and a trailing backslash are all refused.
bool fits_one_value(const char* text, std::string& message) {
  size_t n = strlen(text);
  if (n == 0) message = "empty value";
  else if (text[0] == ' ' || text[0] == '\t') message = "a value cannot begin with a blank";
  else if (strpbrk(text, "\n\r")) message = "a value is one line";
  else if (text[n - 1] == '\\') message = "a value cannot end with a backslash";
  else return true;
  return false;
}

// Renders the row's variable in the form the change functions compare against the new text. A null
// text gives "", an empty modifier gives "none", and types not handled here, such as styles, give
// "".
std::string global_value(const GOptionRec& r) {
  char buf[128];
  switch (r.type) {
    case kColourOption:
      rgb_option2string(buf, sizeof buf, *static_cast<uint32_t*>(r.var),
                        r.var2 ? static_cast<uint32_t*>(r.var2) : nullptr);
      return buf;
    case kBooleanOption: return *static_cast<bool*>(r.var) ? "true" : "false";
    case kIntegerOption:
      // A row with a second variable is shown as a pair, for example "3 5".
      if (r.var2) snprintf(buf, sizeof buf, "%d %d", *static_cast<int*>(r.var), *static_cast<int*>(r.var2));
      else snprintf(buf, sizeof buf, "%d", *static_cast<int*>(r.var));
      return buf;
    case kTextOption:
    case kPathListOption: {
      const char* t = *static_cast<char**>(r.var);
      return t ? t : "";
    }
    case kPopEmojiOption:
    case kPopSymbolOption:
      GlobalOptions::pop_modifier2str(*static_cast<int*>(r.var), buf, sizeof buf);
      return buf;
    case kModifierOption:
      GlobalOptions::mod2str(*static_cast<int*>(r.var), buf, sizeof buf);
      return buf[0] ? buf : "none";
    default: return "";
  }
}

// Validates text by letting the reader assign it to a copy of the row, so the real option is left
// as it was.
bool check_global(const GOptionRec& row, const char* text, std::string& message) {
  if (!fits_one_value(text, message)) return false;
  if (row.type == kStylesOption) {
    message = "styles cannot be changed while the editor runs";
    return false;
  }
  // The reader works on a copy of the row whose variables are scratch ones.
  uint64_t scratch1[2] = {}, scratch2[2] = {};
  GOptionRec probe = row;
  probe.var = scratch1;
  probe.var2 = row.var2 ? scratch2 : nullptr;
  char* value = copy_of(text);
  bool kept = false, ok;
  {
    QuietReader quiet;
    // A false return without a recorded reader error is still reported, as "Syntax error".
    ok = GlobalOptions::assign_row(&probe, value, (int)strlen(value), kept);
    if (quiet.failed(message)) ok = false;
    else if (!ok) message = "Syntax error";
  }
  delete[] value;
  return ok;
}

// The option itself is changed here; styles are refused. Text and path-list options keep the copy
// for good, while other types only read it, so theirs is freed.
bool apply_global(GOptionRec& row, const char* text) {
  if (row.type == kStylesOption) return false;
  bool text_type = row.type == kTextOption || row.type == kPathListOption;
  char* value = text_type ? kept_copy(text) : copy_of(text);
  bool kept = false, ok;
  {
    QuietReader quiet;
    // syntax_error is read while the QuietReader is alive, because its destructor puts back the
    // earlier flag.
    ok = GlobalOptions::assign_row(&row, value, (int)strlen(value), kept) && !StartupFile::syntax_error;
  }
  if (!text_type) delete[] value;
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Mode keys

namespace {

// Names for bits 1 to 4 of jump_type, in that order.
const char* const kSpellKinds[] = {"misspell", "mult_spell", "accented", "alt_lang"};

// Shows a path under the home directory with ~. The prefix must end at a path component. With home
// "/home/a", "/home/a/dict" becomes "~/dict", while "/home/ab" is left unchanged. A null path
// gives "".
std::string home_as_tilde(const char* path) {
  if (!path) return "";
  const char* home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
  size_t n = home ? strlen(home) : 0;
  if (n && strncmp(path, home, n) == 0 && (path[n] == '/' || !path[n]))
    return std::string("~") + (path + n);
  return path;
}

// The reverse of home_as_tilde. Only "~" alone or "~/..." is expanded, and nothing changes when no
// home is known.
std::string expand_home(const char* path) {
  const char* home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
  if (path[0] == '~' && (path[1] == '/' || !path[1]) && home) return std::string(home) + (path + 1);
  return path;
}

// Every mode that takes the value from mode, directly or through another, in list order
// (a base mode is always registered before the modes made from it).
template <class OwnerOf, class Copy>
void carry_on(NuvMode* mode, OwnerOf owner_of, Copy copy) {
  // Holds the modes whose value is now new. A mode whose owner is one of them copies from that
  // owner and joins them, so chains are followed. With list [F, A, B, C], where B came from A and
  // C from B, B copies A and then C copies B.
  std::vector<NuvMode*> changed{mode};
  for (int i = 0; i < NuvMode::n_modes; i++) {
    NuvMode* m = NuvMode::the_modes[i];
    if (m == mode) continue;
    NuvMode* from = owner_of(m);
    for (NuvMode* c : changed)
      if (from == c) {
        copy(m, from);
        changed.push_back(m);
        break;
      }
  }
}

// For fields that are not inherited: the mode always owns them, so the old text is freed outright.
void set_owned_text(char*& field, const char* text) {
  delete[] field;
  field = copy_of(text);
}

}  // namespace

// Returns the text shown for one key of m. Region, colour and submode rows give only the
// placeholders "style", "colour" and "submode". Out-of-range rows and keys not listed give
// "noedit".
std::string mode_value(const NuvMode* m, int row) {
  if (row < 0 || row >= ModeKeys::n_options) return "noedit";
  int code = ModeKeys::options[row].code;
  char buf[64];
  auto text = [](const char* t) { return std::string(t ? t : ""); };
  auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
  auto number = [&](int n) {
    snprintf(buf, sizeof buf, "%d", n);
    return std::string(buf);
  };
  if (code >= kRegionBase + ModeKeys::kFirstStyle && code < kColourBase) return "style";
  if (code >= kColourBase + ModeKeys::kFirstStyle && code < kSubmodeBase) return "colour";
  if (code >= kSubmodeBase + ModeKeys::kFirstStyle && code <= kMaxCode) return "submode";
  if (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase) {
    int f = m->font_of(code - kFontBase);
    // The low byte of fonts[] is the font number; numbers outside the std_fonts range show as
    // "mono".
    return f >= 0 && f < 21 ? ModeInfo::std_fonts[f] : "mono";
  }
  if (code >= kUserFont1 && code < kUserFont1 + 8) {
    int i = code - kUserFont1;
    const char* name = NuvMode::font_name ? NuvMode::font_name(m->user_font[i]) : nullptr;
    // The toolkit's name for the index is preferred, then the name recorded when the font was set,
    // then "".
    return name ? name : (m->user_font_name[i] ? m->user_font_name[i] : "");
  }
  if (code >= kUserFontOffset1 && code < kUserFontOffset1 + 8) return number(m->user_font_size[code - kUserFontOffset1]);
  switch (code) {
    case kSuffix: return text(m->suffix);
    case kMagic: return text(m->magic);
    case kProcessCommand: return text(m->process_command);
    case kIncludeDirective: return text(m->include_directive);
    case kCharset: return m->utf8 ? "utf8" : "iso-8859";
    case kPriority: return number(m->priority);
    case kWrapColumn: return number(m->wrap_column);
    case kTabsize: return number(m->tabsize);
    case kLineSpacingOffset: return number(m->line_spacing_offset);
    case kMainDictionary: return home_as_tilde(m->main_dictionary);
    case kUserDictionary: return home_as_tilde(m->user_dictionary);
    case kAltDictionary: return home_as_tilde(m->alt_dictionary);
    // Delimiters are stored behind the prefix " \t\n" that apply_mode adds, so the first 3
    // characters are skipped. A shorter text shows as "".
    case kColourDelimiters: return text(m->colour_delimiters && strlen(m->colour_delimiters) >= 3 ? m->colour_delimiters + 3 : "");
    case kWordDelimiters: return text(m->word_delimiters && strlen(m->word_delimiters) >= 3 ? m->word_delimiters + 3 : "");
    case kJumpType: {
      std::string s;
      for (int k = 0; k < 4; k++)
        if (m->jump_type & (2 << k)) s += (s.empty() ? "" : ", ") + std::string(kSpellKinds[k]);
      return s;
    }
    case kLanguageRecheck: return boolean(m->language_recheck);
    case kInferLanguage: return boolean(m->infer_language);
    case kAutoWrap: return boolean(m->auto_wrap);
    case kAutoSpellCheck: return boolean(m->auto_spell_check);
    case kDisplayLineNumber: return boolean(m->display_line_number);
    case kIndentWithTabs: return boolean(m->indent_with_tabs);
    case kStopOnComment: return boolean(m->stop_on_comment);
    case kAsciiQuote: return boolean(m->ascii_quote);
    case kTextFont: {
      int f = m->font_of(0);
      return f >= 0 && f < 21 ? ModeInfo::std_fonts[f] : "mono";
    }
    default: return "noedit";
  }
}

// Validates text for one mode key without changing any mode. Keys that are only read at start-up
// are refused. Submodes, fonts and user fonts are checked directly, and every other key goes
// through a throwaway ModeInfo.
bool check_mode(int row, const char* text, std::string& message, const char* mode_name) {
  if (!fits_one_value(text, message)) return false;
  if (row < 0 || row >= ModeKeys::n_options) {
    message = "unknown key";
    return false;
  }
  int code = ModeKeys::options[row].code;
  bool region = code >= kRegionBase + ModeKeys::kFirstStyle && code < kColourBase;
  if (code == kParagraphDelimiters || code == kKeytable || code == kKeywords || code == kAlias ||
      code == kTextFont || code == kAsciiQuote) {
    message = "this key cannot be changed while the editor runs";
    return false;
  }
  if (code >= kSubmodeBase + ModeKeys::kFirstStyle && code <= kMaxCode) {
    // Trailing blanks are trimmed here as apply_mode does, so "C " names the mode C.
    std::string name(text);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (!NuvMode::name2mode(name.c_str())) {
      message = "Unknown mode name";
      return false;
    }
    return true;
  }
  if (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase) {
    char w1[64] = "", w2[64] = "";
    // One font name sets screen and PDF alike; a second word names the PDF font.
    int n = sscanf(text, "%63s %63s", w1, w2);
    if (n < 1 || ModeInfo::name_font(w1) < 0 || (n == 2 && ModeInfo::name_font(w2) < 0)) {
      message = "Invalid font specification";
      return false;
    }
    return true;
  }
  if (code >= kUserFont1 && code < kUserFont1 + 8) {
    if (!NuvMode::font_index || NuvMode::font_index(text) < 0) {
      message = std::string("unknown font '") + text + "'";
      return false;
    }
    return true;
  }
  // A record of its own runs the reader's decoder; where the key was set is not recorded.
  int slot = strcmp(mode_name, "Fundamental") == 0 ? 0 : NuvMode::n_modes < ModeKeys::kSlots ? NuvMode::n_modes : -1;
  bool slot_was_made = slot >= 0 && ModeKeys::md_line_num[slot];
  uint32_t slot_word = slot_was_made ? ModeKeys::md_line_num[slot][row] : 0;
  bool ok = true;
  {
    QuietReader quiet;
    ModeInfo probe(copy_of(mode_name), nullptr);
    char* key = copy_of(ModeKeys::options[row].name);
    probe.mode_assign(key, copy_of(text));
    delete[] key;
    if (quiet.failed(message)) ok = false;
    else if (region && !probe.region_start[code - kRegionBase]) {
      message = "Syntax error";
      ok = false;
    }
  }
  // A record the probe created is freed; in an existing record only this row's word is restored.
  if (slot >= 0 && !slot_was_made) {
    delete[] ModeKeys::md_line_num[slot];
    ModeKeys::md_line_num[slot] = nullptr;
  } else if (slot >= 0) {
    ModeKeys::md_line_num[slot][row] = slot_word;
  }
  return ok;
}

// Sets one key on mode and carries it to the modes that inherit it. Returns false for an unknown
// row, a key that cannot change, or text that does not decode.
bool apply_mode(NuvMode* mode, int row, const char* text) {
  if (row < 0 || row >= ModeKeys::n_options) return false;
  int code = ModeKeys::options[row].code;
  std::string value(text);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  const char* v = value.c_str();
  using V = NuvMode::Value;
  // Any text other than exactly "true" sets false. Clearing the owner marks the value as set by
  // this mode.
  auto flag = [&](bool NuvMode::*field, V which) {
    bool b = strcmp(v, "true") == 0;
    mode->*field = b;
    mode->owner[which] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->owner[which]; },
             [&](NuvMode* m, NuvMode* from) { m->*field = from->*field; });
  };
  // atoi makes text that is not a number 0.
  auto integer = [&](int NuvMode::*field, V which) {
    mode->*field = atoi(v);
    mode->owner[which] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->owner[which]; },
             [&](NuvMode* m, NuvMode* from) { m->*field = from->*field; });
  };
  // Heirs share the pointer, so only the owning mode may free the old text. new_text must already
  // be a heap copy.
  auto shared_text = [&](const char* NuvMode::*field, V which, const char* new_text) {
    // The mode owns its own text; the modes that inherit it point to it.
    if (!mode->owner[which]) delete[](mode->*field);
    mode->*field = new_text;
    mode->owner[which] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->owner[which]; },
             [&](NuvMode* m, NuvMode* from) { m->*field = from->*field; });
  };

  // A region key gives the style's start pattern, end pattern and flags, decoded by the reader's
  // own decoder.
  if (code >= kRegionBase + ModeKeys::kFirstStyle && code < kColourBase) {
    int s = code - kRegionBase;
    char* work = copy_of(v);
    char *start = nullptr, *end = nullptr;
    int flags = 0;
    bool ok;
    {
      QuietReader quiet;
      ok = ModeInfo::decode(start, end, flags, work, true);
    }
    if (ok) {
      // Start and end are copied before work is freed at the end.
      char* st = copy_of(start);
      char* en = copy_of(end);
      if (!mode->region_owner[s][0]) delete[] mode->region_start[s];
      if (!mode->region_owner[s][1]) delete[] mode->region_end[s];
      mode->region_start[s] = st;
      mode->region_end[s] = en;
      mode->region_flags[s] = (unsigned char)flags;
      mode->region_owner[s][0] = mode->region_owner[s][1] = mode->region_owner[s][2] = nullptr;
      // The start owner stands for all three fields, since they are always set together.
      carry_on(mode, [&](NuvMode* m) { return m->region_owner[s][0]; },
               [&](NuvMode* m, NuvMode* from) {
                 m->region_start[s] = from->region_start[s];
                 m->region_end[s] = from->region_end[s];
                 m->region_flags[s] = from->region_flags[s];
               });
      // Every mode is redone, not only the heirs, because any of them may now point to the new
      // patterns.
      for (int i = 0; i < NuvMode::n_modes; i++) {
        NuvMode* m = NuvMode::the_modes[i];
        m->finish_regions();
        delete m->colouring;              // made again from the new regions on first use
        m->colouring = nullptr;
      }
    }
    delete[] work;
    return ok;
  }
  if (code >= kColourBase + ModeKeys::kFirstStyle && code < kSubmodeBase) {
    int s = code - kColourBase;
    unsigned c1 = 0, c2 = 0;
    // The text is "#rrggbb" with an optional "#rrggbb" PDF colour. The shift leaves the low byte
    // 0, so any line style is dropped: "#ff0000" gives 0xff000000 and a PDF colour of 0.
    int n = sscanf(v, " #%x #%x", &c1, &c2);
    if (n < 1) return false;
    mode->colours[s] = c1 << 8;
    mode->pdf_colours[s] = n == 2 ? c2 << 8 : 0;
    mode->colour_owner[s][0] = mode->colour_owner[s][1] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->colour_owner[s][0]; },
             [&](NuvMode* m, NuvMode* from) {
               m->colours[s] = from->colours[s];
               m->pdf_colours[s] = from->pdf_colours[s];
             });
    return true;
  }
  // The named mode must already exist. Heirs share both the name text and the mode pointer.
  if (code >= kSubmodeBase + ModeKeys::kFirstStyle && code <= kMaxCode) {
    int s = code - kSubmodeBase;
    NuvMode* sub = NuvMode::name2mode(v);
    if (!sub) return false;
    if (!mode->owner_submode_[s]) delete[] mode->submode_name[s];
    mode->submode_name[s] = copy_of(v);
    mode->submode[s] = sub;
    mode->owner_submode_[s] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->owner_submode_[s]; },
             [&](NuvMode* m, NuvMode* from) {
               m->submode_name[s] = from->submode_name[s];
               m->submode[s] = from->submode[s];
             });
    return true;
  }
  if (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase) {
    int s = code - kFontBase;
    char w1[64] = "", w2[64] = "";
    int n = sscanf(v, "%63s %63s", w1, w2);
    int f1 = n >= 1 ? ModeInfo::name_font(w1) : -1;
    int f2 = n == 2 ? ModeInfo::name_font(w2) : f1;
    if (f1 < 0 || f2 < 0) return false;
    // The high byte is kept and only the font number in the low byte is replaced. A single word
    // gives the same font to PDF.
    mode->fonts[s] = (uint16_t)((mode->fonts[s] & 0xff00) | f1);
    mode->pdf_fonts[s] = (uint16_t)((mode->pdf_fonts[s] & 0xff00) | f2);
    mode->font_owner[s][0] = mode->font_owner[s][1] = nullptr;
    carry_on(mode, [&](NuvMode* m) { return m->font_owner[s][0]; },
             [&](NuvMode* m, NuvMode* from) {
               m->fonts[s] = from->fonts[s];
               m->pdf_fonts[s] = from->pdf_fonts[s];
             });
    return true;
  }
  // User fonts are not inherited, so nothing is carried on. The name is kept for the life of the
  // process rather than freed.
  if (code >= kUserFont1 && code < kUserFont1 + 8) {
    int i = code - kUserFont1;
    int index = NuvMode::font_index ? NuvMode::font_index(v) : -1;
    if (index < 0) return false;
    mode->user_font[i] = index;
    mode->user_font_unset[i] = false;
    mode->user_font_name[i] = kept_copy(v);
    return true;
  }
  if (code >= kUserFontOffset1 && code < kUserFontOffset1 + 8) {
    mode->user_font_size[code - kUserFontOffset1] = (signed char)atoi(v);
    return true;
  }
  switch (code) {
    case kSuffix: set_owned_text(mode->suffix, v); return true;
    case kMagic: set_owned_text(mode->magic, v); return true;
    case kProcessCommand: set_owned_text(mode->process_command, v); return true;
    case kIncludeDirective: set_owned_text(mode->include_directive, v); return true;
    // Base 0, so "0x10" gives 16 and a leading 0 reads as octal.
    case kPriority: mode->priority = (int)strtol(v, nullptr, 0); return true;
    case kJumpType: mode->jump_type = (unsigned char)ModeInfo::get_ul_list(v, false); return true;
    case kCharset: {
      // Anything other than exactly "utf8" selects the one-byte charset. charset_set records that
      // a charset was given at all.
      bool utf8 = strcmp(v, "utf8") == 0;
      mode->charset_set = true;
      mode->utf8 = utf8;
      mode->owner[V::kCharset] = nullptr;
      carry_on(mode, [&](NuvMode* m) { return m->owner[V::kCharset]; },
               [&](NuvMode* m, NuvMode* from) {
                 m->charset_set = from->charset_set;
                 m->utf8 = from->utf8;
               });
      return true;
    }
    case kTabsize: integer(&NuvMode::tabsize, V::kTabsize); return true;
    case kWrapColumn: integer(&NuvMode::wrap_column, V::kWrapColumn); return true;
    case kLineSpacingOffset: integer(&NuvMode::line_spacing_offset, V::kLineSpacing); return true;
    case kLanguageRecheck: flag(&NuvMode::language_recheck, V::kLanguageRecheck); return true;
    case kInferLanguage: flag(&NuvMode::infer_language, V::kInferLanguage); return true;
    case kAutoWrap: flag(&NuvMode::auto_wrap, V::kAutoWrap); return true;
    case kAutoSpellCheck: flag(&NuvMode::auto_spell_check, V::kAutoSpellCheck); return true;
    case kDisplayLineNumber: flag(&NuvMode::display_line_number, V::kDisplayLineNumber); return true;
    case kIndentWithTabs: flag(&NuvMode::indent_with_tabs, V::kIndentWithTabs); return true;
    case kStopOnComment: flag(&NuvMode::stop_on_comment, V::kStopOnComment); return true;
    case kColourDelimiters:
    case kWordDelimiters: {
      // The blank, tab and newline always delimit. mode_value strips them off again when showing
      // the value.
      std::string d = std::string(" \t\n") + v;
      V which = code == kWordDelimiters ? V::kWordDelimiters : V::kColourDelimiters;
      shared_text(code == kWordDelimiters ? &NuvMode::word_delimiters : &NuvMode::colour_delimiters,
                  which, copy_of(d.c_str()));
      return true;
    }
    case kMainDictionary:
    case kUserDictionary:
    case kAltDictionary: {
      V which = code == kMainDictionary ? V::kMainDictionary
                : code == kUserDictionary ? V::kUserDictionary : V::kAltDictionary;
      auto field = code == kMainDictionary ? &NuvMode::main_dictionary
                   : code == kUserDictionary ? &NuvMode::user_dictionary : &NuvMode::alt_dictionary;
      // The stored path is absolute, with ~ expanded.
      shared_text(field, which, copy_of(expand_home(v).c_str()));
      return true;
    }
    // Keys such as keytable and keywords cannot be set here.
    default: return false;
  }
}

// Applies text to a mode key, or to a global row when mode is null, with no check and no record. A
// new comment style name resets its index and is looked up again.
void apply_value(NuvMode* mode, int row, const char* text) {
  if (mode) {
    apply_mode(mode, row, text);
  } else if (row >= 0 && row < GlobalOptions::kCount) {
    GOptionRec& r = GlobalOptions::g_options[row];
    apply_global(r, text);
    if (r.var == &NuvMode::linecomment_name) NuvMode::line_comment_idx = 0;
    if (r.var == &NuvMode::blockcomment_name) NuvMode::block_comment_idx = 0;
    if (r.var == &NuvMode::linecomment_name || r.var == &NuvMode::blockcomment_name)
      NuvMode::check_comment_style(false);
  }
}

// Returns false with an empty message when the text equals the current value, meaning nothing
// changed. Otherwise it returns false with a message on failure, or true after the change has been
// recorded.
bool change_global(const char* name, const char* text, std::string& message) {
  message.clear();
  int row = GlobalOptions::get_global_option_index(name);
  if (row < 0) {
    message = std::string("unknown global option: '") + name + "'";
    return false;
  }
  GOptionRec& r = GlobalOptions::g_options[row];
  std::string old = global_value(r);
  if (old == text) return false;
  if (!check_global(r, text, message)) return false;
  bool line_style = r.var == &NuvMode::linecomment_name, block_style = r.var == &NuvMode::blockcomment_name;
  // Saved so that an unknown comment style name can be rolled back after it has already been
  // applied.
  char* old_name = line_style || block_style ? *static_cast<char**>(r.var) : nullptr;
  int old_line_idx = NuvMode::line_comment_idx, old_block_idx = NuvMode::block_comment_idx;
  if (!apply_global(r, text)) {
    message = "Syntax error";
    return false;
  }
  if (line_style || block_style) {
    (line_style ? NuvMode::line_comment_idx : NuvMode::block_comment_idx) = 0;
    NuvMode::check_comment_style(false);
    // An index still 0 after the lookup means the new name matched no comment style. The old name
    // and both indices are then put back.
    if ((line_style ? NuvMode::line_comment_idx : NuvMode::block_comment_idx) == 0) {
      *static_cast<char**>(r.var) = old_name;
      NuvMode::line_comment_idx = old_line_idx;
      NuvMode::block_comment_idx = old_block_idx;
      message = line_style ? "Unknown line comment style name" : "Unknown block comment style name";
      return false;
    }
  }
  const char* path = nullptr;
  int line = GlobalOptions::get_global_option_ln(name, path);
  // An option the startup file never set falls back to the first included file, with the line from
  // get_global_option_ln.
  if (!path && StartupFile::n_included_files > 0) path = StartupFile::included_files[0];
  ConfigFile::record_change(path, line, nullptr, row, name, false, text, old);
  return true;
}

// Same order as change_global. The caller supplies the file and line where the key is written.
bool change_mode_key(NuvMode* mode, int row, const char* file, int line, const char* text,
                     std::string& message) {
  message.clear();
  if (!mode || row < 0 || row >= ModeKeys::n_options) {
    message = "unknown key";
    return false;
  }
  std::string old = mode_value(mode, row);
  // Region, colour and submode rows render as placeholders, so most new texts differ and go on to
  // the check.
  if (old == text) return false;
  if (!check_mode(row, text, message, mode->name)) return false;
  if (!apply_mode(mode, row, text)) {
    message = "Syntax error";
    return false;
  }
  ConfigFile::record_change(file, line, mode, row, ModeKeys::options[row].name, true, text, old);
  return true;
}

}  // namespace option_text
