/*
 * Writes the value of one mode key of a mode into the caller's buffer as text, through snprintf so
 * it is cut to size and ended. Helpers turn null texts into empty ones, drop the three-blank
 * prefix of delimiter lists and name a font by index. A switch on the key code picks the format,
 * and code ranges past the named keys cover user fonts, their sizes and keys with no single value.
 */
#include "modes/mode_option_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modes/mode_info.h"
#include "modes/mode_keys.h"
#include "modes/nuv_mode.h"
#include "widget/home_prefix.h"

namespace {

const char* text_or_empty(const char* t) { return t ? t : ""; }

// The modes keep " \t\n" before the delimiters a block gives.
const char* without_blanks(const char* d) {
  if (!d) return "";
  // Only the full three-byte prefix is dropped; a list that starts with part of it is returned
  // whole.
  return strncmp(d, " \t\n", 3) == 0 ? d + 3 : d;
}

const char* std_font(int index) {
  // An index outside 0 to 20 gives "mono".
  return index >= 0 && index < 21 ? ModeInfo::std_fonts[index] : "mono";
}

}  // namespace

char* mode_option_text(const NuvMode* m, int code, char* out, size_t size) {
  using namespace mode_key;
  // With zero size nothing is written, since there is no room even for the ending zero.
  if (!out || !size) return out;
  out[0] = 0;
  if (!m) return out;
  auto put = [&](const char* fmt, auto... args) { snprintf(out, size, fmt, args...); };
  auto flag = [&](bool b) { put("%s", b ? "true" : "false"); };
  auto path = [&](const char* p) {
    // The short form is freed after use; without one, the path is shown as stored.
    char* s = shortname(p);
    put("%s", s ? s : text_or_empty(p));
    free(s);
  };
  switch (code) {
    case kSuffix: put("%s", text_or_empty(m->suffix)); break;
    case kCharset: put("%s", m->utf8 ? "utf8" : "iso-8859"); break;
    case kMagic: put("%s", text_or_empty(m->magic)); break;
    case kPriority: put("%d", m->priority); break;
    case kMainDictionary: path(m->main_dictionary); break;
    case kAltDictionary: path(m->alt_dictionary); break;
    case kUserDictionary: path(m->user_dictionary); break;
    case kJumpType: {
      static const struct { const char* word; int bit; } kinds[] = {
          {"misspell", 2}, {"mult_spell", 4}, {"accented", 8}, {"alt_lang", 16}};
      // n counts bytes written. For example, jump_type 6 (bits 2 and 4) gives "misspell,
      // mult_spell". Once snprintf reports a cut, n reaches size and later words are skipped.
      size_t n = 0;
      for (const auto& k : kinds)
        if ((m->jump_type & k.bit) && n < size) {
          int w = snprintf(out + n, size - n, "%s%s", n ? ", " : "", k.word);
          if (w < 0) break;
          n += (size_t)w;
        }
      break;
    }
    case kLanguageRecheck: flag(m->language_recheck); break;
    case kWrapColumn: put("%d", m->wrap_column); break;
    case kColourDelimiters: put("%s", without_blanks(m->colour_delimiters)); break;
    case kWordDelimiters: put("%s", without_blanks(m->word_delimiters)); break;
    case kProcessCommand: put("%s", text_or_empty(m->process_command)); break;
    case kInferLanguage: flag(m->infer_language); break;
    case kTabsize: put("%d", m->tabsize); break;
    case kAutoWrap: flag(m->auto_wrap); break;
    case kAutoSpellCheck: flag(m->auto_spell_check); break;
    case kLineSpacingOffset: put("%d", m->line_spacing_offset); break;
    case kDisplayLineNumber: flag(m->display_line_number); break;
    case kIndentWithTabs: flag(m->indent_with_tabs); break;
    case kStopOnComment: flag(m->stop_on_comment); break;
    case kIncludeDirective: put("%s", text_or_empty(m->include_directive)); break;
    case kAsciiQuote: flag(m->ascii_quote); break;
    case kTextFont: {
      // Only the low byte of each entry names the font: one name when screen and PDF fonts match,
      // else the screen font's name and then the PDF font's.
      int f = m->fonts[0] & 0xff, pf = m->pdf_fonts[0] & 0xff;
      if (f == pf) put("%s", std_font(f));
      else put("%s %s", std_font(f), std_font(pf));
      break;
    }
    default:
      if (code >= kUserFont1 && code < kUserFont1 + 8) {
        int i = code - kUserFont1;
        const char* name = m->user_font_name[i];
        // A user font without a stored name is named from its number, if a naming function is set.
        if (!name && NuvMode::font_name) name = NuvMode::font_name(m->user_font[i]);
        put("%s", text_or_empty(name));
      } else if (code >= kUserFontOffset1 && code < kUserFontOffset1 + 8) {
        put("%d", m->user_font_size[code - kUserFontOffset1]);
      } else if (code >= kRegionBase && code < kColourBase) {
        put("style");
      } else if (code >= kColourBase && code < kSubmodeBase) {
        put("colour");
      } else if (code >= kSubmodeBase && code <= kMaxCode) {
        put("submode");
      } else if (code >= kFontBase + ModeKeys::kFirstStyle && code < kRegionBase) {
        put("%s", std_font(m->fonts[code - kFontBase] & 0xff));
      } else {
        put("noedit");
      }
  }
  return out;
}
