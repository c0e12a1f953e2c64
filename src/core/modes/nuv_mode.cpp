/*
 * Builds a NuvMode from a defmode block and frees it again. ModeInfo::post_process turns the
 * parsed block into a Spec. The constructor picks the parent (the named base, else the first mode)
 * and takes each value either as its own copy or as a shared pointer to the parent's, recording
 * the parent in an owner table. post_process then fills the style-indexed regions, colours and
 * fonts the same way and registers the mode through add_mode. The destructor relies on those owner
 * entries to free only what the mode copied itself, and check_comment_style maps the comment style
 * names to style codes once parsing is done.
 */
#include "core/modes/nuv_mode.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/modes/colouring.h"
#include "core/modes/mode_info.h"
#include "core/modes/mode_keys.h"
#include "core/modes/startup_parser.h"
#include "core/text/buffer_view.h"
#include "core/modes/option_values.h"

NuvMode::KeymapHooks NuvMode::keymap_hooks;
int (*NuvMode::font_index)(const char*) = nullptr;
const char* (*NuvMode::font_name)(int) = nullptr;
Command (*NuvMode::command_named)(const char*) = nullptr;
Command NuvMode::insert_string_op = nullptr;
Command NuvMode::insert_utf8_op = nullptr;
// Installs, during static initialisation, the hook BufferView uses to read a mode's
// indent_with_tabs; the bool exists only to run the lambda.
static const bool indent_hook_set = [] {
  BufferView::mode_indent_with_tabs = [](const NuvMode* m) { return m->indent_with_tabs; };
  return true;
}();
int NuvMode::st_user_font[8] = {4, 4, 4, 4, 4, 4, 4, 4};
signed char NuvMode::st_user_font_sizes[8];
bool NuvMode::st_user_font_set = false;
char* NuvMode::linecomment_name = const_cast<char*>("");
char* NuvMode::blockcomment_name = const_cast<char*>("");
bool NuvMode::show_config_file = false;
int NuvMode::line_comment_idx = 0;
int NuvMode::block_comment_idx = 0;

UserCommand user_cmd[kMaxUserCommands];
int n_user_cmd = 0;

namespace {

char* copy_text(const char* t) {
  if (!t) return nullptr;
  size_t n = strlen(t) + 1;
  char* c = new char[n];
  memcpy(c, t, n);
  return c;
}

// " \t\n" followed by the block's characters.
char* delimiters(const char* own) {
  // Three blank characters plus the terminating NUL.
  size_t n = strlen(own) + 4;
  char* d = new char[n];
  snprintf(d, n, " \t\n%s", own);
  return d;
}

// A path made absolute: "~" and "~user" name home directories, a relative one the current
// directory. Empty when it does not fit 256 bytes.
char* absolute(const char* path) {
  char out[256];
  out[0] = 0;
  int n = -1;
  if (path[0] == '~') {
    const char* rest = path + 1;
    const char* home = nullptr;
    if (*rest == '/' || !*rest) {
      home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
    } else {
      char user[64];
      size_t len = strcspn(rest, "/");
      // A user name of 64 bytes or more is not looked up, and neither it nor an unknown user
      // yields a home, so the path is then copied unchanged.
      if (len < sizeof user) {
        memcpy(user, rest, len);
        user[len] = 0;
        const struct passwd* pw = getpwnam(user);
        if (pw) home = pw->pw_dir;
        rest += len;
      }
    }
    // Without a home directory the path stays as written, tilde included.
    if (home) n = snprintf(out, sizeof out, "%s%s", home, rest);
    else n = snprintf(out, sizeof out, "%s", path);
  } else if (path[0] == '/') {
    n = snprintf(out, sizeof out, "%s", path);
  } else {
    char cwd[256];
    if (getcwd(cwd, sizeof cwd)) n = snprintf(out, sizeof out, "%s/%s", cwd, path);
  }
  // Output cut short by snprintf, or a failed getcwd (n still -1), gives the empty string.
  if (n < 0 || n >= (int)sizeof out) return copy_text("");
  return copy_text(out);
}

// Texts with $name replaced by the set variables, in a 64 KB work area; null (reported) when
// the result does not fit.
// utf8: the text is UTF-8, and so are the values put in it.
char* expand_variables(const char* text, const char* what, bool utf8 = false) {
  // One static buffer serves every call; the result is copied out before returning, so the buffer
  // can be reused by the next call.
  static char work[65536];
  size_t n = 0;
  const size_t cap = sizeof work - 1;
  for (const char* p = text; *p;) {
    if (*p == '$') {
      const char* s = p + 1;
      // A variable name runs to the next blank, tab or newline; a name that is not set is copied
      // literally, dollar sign included.
      size_t len = strcspn(s, " \t\n");
      const char* value = len ? StartupParser::variable(s, len) : nullptr;
      std::string value_utf8;
      if (value && utf8) {
        // Room for four bytes per character before conversion; the string is then shrunk to the
        // byte count chars_to_utf8 returns.
        value_utf8.resize(strlen(value) * 4);
        value_utf8.resize((size_t)BufferView::chars_to_utf8(
            (const unsigned char*)value, (unsigned char*)value_utf8.data(), (int64_t)strlen(value)));
        value = value_utf8.c_str();
      }
      if (value) {
        size_t vl = strlen(value);
        if (n + vl > cap) {
          syntax("%s: text too long after $ expansion (max = %d)", what, (int)cap);
          return nullptr;
        }
        memcpy(work + n, value, vl);
        n += vl;
        // Blanks after a substituted variable are dropped, so "$a b" becomes the value of a
        // followed directly by "b".
        p = s + len;
        while (*p == ' ' || *p == '\t') p++;
        continue;
      }
    }
    // One byte is always kept free for the terminator; the check after the loop covers a text
    // whose last step filled the area.
    if (n >= cap) {
      syntax("%s: text too long after $ expansion (max = %d)", what, (int)cap);
      return nullptr;
    }
    work[n++] = *p++;
  }
  if (n >= cap) {
    syntax("%s: text too long after $ expansion (max = %d)", what, (int)cap);
    return nullptr;
  }
  work[n] = 0;
  return copy_text(work);
}

}  // namespace

NuvMode::NuvMode(const Spec& s) {
  name = copy_text(s.name ? s.name : "");
  suffix = copy_text(s.suffix);
  include_directive = copy_text(s.include_directive);
  magic = copy_text(s.magic);
  // A Fundamental built while modes exist is about to replace the_modes[0], so the current first
  // mode becomes its parent. Any other mode takes its named base when that mode exists, else the
  // first mode. With no modes at all there is no parent, and every value below falls back to its
  // default.
  if (strcmp(name, "Fundamental") == 0) parent = n_modes ? the_modes[0] : nullptr;
  else if (s.base_name && name2mode(s.base_name)) parent = name2mode(s.base_name);
  else parent = n_modes ? the_modes[0] : nullptr;
  NuvMode* p = parent;

  // Sub-mode names supplied by the parent are shared pointers, and owner_submode_ is set so the
  // destructor leaves them alone; the mode's own names are copies.
  for (int i = 0; i < kNumStyles; i++) {
    if (s.submodes && s.submodes[i]) submode_name[i] = copy_text(s.submodes[i]);
    else if (p) submode_name[i] = p->submode_name[i], owner_submode_[i] = p;
  }

  // An own delimiter text gets " \t\n" prepended, so blanks and newlines always delimit. An
  // inherited one is the parent's pointer itself and marks the parent as owner. With no parent the
  // default is just " \t\n".
  auto text_value = [&](Value v, const char* own, const char* parent_value, const char* def) {
    if (own) return (const char*)delimiters(own);
    if (p) {
      owner[v] = p;
      return parent_value;
    }
    return (const char*)delimiters(def);
  };
  word_delimiters = text_value(kWordDelimiters, s.word_delimiters, p ? p->word_delimiters : nullptr, "");
  colour_delimiters =
      text_value(kColourDelimiters, s.colour_delimiters, p ? p->colour_delimiters : nullptr, "");

  // own is tri-state: a negative value inherits (false without a parent), 0 gives false, and any
  // other value gives true.
  auto flag = [&](Value v, int own, bool parent_value) {
    if (own >= 0) return own != 0;
    if (p) owner[v] = p;
    return p ? parent_value : false;
  };
  auto_wrap = flag(kAutoWrap, s.auto_wrap, p && p->auto_wrap);
  auto_spell_check = flag(kAutoSpellCheck, s.auto_spell_check, p && p->auto_spell_check);
  display_line_number = flag(kDisplayLineNumber, s.display_line_number, p && p->display_line_number);
  ascii_quote = flag(kAsciiQuote, s.ascii_quote, p && p->ascii_quote);
  indent_with_tabs = flag(kIndentWithTabs, s.indent_with_tabs, p && p->indent_with_tabs);

  // A negative value inherits. Without a parent, tabsize falls back to the drawing default, while
  // wrap_column keeps its initial value.
  if (s.tabsize >= 0) tabsize = s.tabsize;
  else if (p) tabsize = p->tabsize, owner[kTabsize] = p;
  else tabsize = draw_options.default_tab_equiv;
  if (s.wrap_column >= 0) wrap_column = s.wrap_column;
  else if (p) wrap_column = p->wrap_column, owner[kWrapColumn] = p;

  // Any charset other than "utf8" still counts as set, with utf8 false.
  if (s.charset) {
    charset_set = true;
    utf8 = strcmp(s.charset, "utf8") == 0;
  } else if (p) {
    charset_set = p->charset_set;
    utf8 = p->utf8;
    owner[kCharset] = p;
  }

  // The mode's own dictionary paths are made absolute when the mode is built; inherited ones are
  // the parent's pointers.
  auto dictionary = [&](Value v, const char* own, const char* parent_value) -> const char* {
    if (own) return absolute(own);
    if (p) owner[v] = p;
    return parent_value;
  };
  main_dictionary = dictionary(kMainDictionary, s.main_dictionary, p ? p->main_dictionary : nullptr);
  alt_dictionary = dictionary(kAltDictionary, s.alt_dictionary, p ? p->alt_dictionary : nullptr);
  user_dictionary = dictionary(kUserDictionary, s.user_dictionary, p ? p->user_dictionary : nullptr);

  const KeymapHooks& k = keymap_hooks;
  // The keymap that a keytable is derived from, or that is used as it is: the Diff mode starts
  // from the diff map when that hook exists, other modes from the parent's map, and a parentless
  // mode from the default map.
  NuvMap* base_map = strcmp(name, "Diff") == 0 && k.diff_map ? k.diff_map()
                     : p                                       ? p->keymap
                     : k.default_map                           ? k.default_map()
                                                               : nullptr;
  // Only a derived keymap is owned and freed by the destructor. Without a keytable the base map is
  // shared, and owner[kKeymap] records the parent, which is null when there is none.
  if (s.keytable && k.derive) {
    keymap = k.derive(base_map, s.keytable);
    own_keymap_ = true;
  } else {
    keymap = base_map;
    owner[kKeymap] = p;
  }

  // A mode without keywords of its own colours its base's, in its own colours; each mode builds
  // its own table from the text, so names learned while colouring stay with the file's mode.
  if (s.keywords) {
    keywords = expand_variables(s.keywords, "keywords");
  } else if (p && p->keywords) {
    keywords = new char[strlen(p->keywords) + 1];
    strcpy(keywords, p->keywords);
  }
  if (s.alias) alias = expand_variables(s.alias, "alias");
  if (s.alias && s.alias_utf8) alias_utf8 = expand_variables(s.alias_utf8, "alias", true);

  // The first three colour slots start from the drawing defaults; post_process later sets only the
  // declared style codes, from 3 up.
  colours[0] = draw_options.default_foreground_colour;
  colours[1] = draw_options.default_fold_mark_colour;
  colours[2] = draw_options.default_dummy_mark_colour;
  pdf_colours[2] = 0xd0009000;
  // Each font word keeps the style code in its high byte and the font number in its low byte, here
  // font 0 for every style. Example: style 3 gives 0x0300.
  for (int i = 0; i < kNumStyles; i++) fonts[i] = pdf_fonts[i] = (uint16_t)(i << 8);
  region_flags[0] = 4;
}

NuvMode::~NuvMode() {
  delete colouring;
  delete[] name;
  delete[] suffix;
  delete[] include_directive;
  delete[] magic;
  delete[] process_command;
  delete[] keywords;
  delete[] alias;
  delete[] alias_utf8;
  // Every pointer inherited from a parent has an owner entry, so only the mode's own copies are
  // deleted here.
  for (int i = 0; i < kNumStyles; i++)
    if (!owner_submode_[i]) delete[] submode_name[i];
  if (!owner[kWordDelimiters]) delete[] word_delimiters;
  if (!owner[kColourDelimiters]) delete[] colour_delimiters;
  if (!owner[kMainDictionary]) delete[] main_dictionary;
  if (!owner[kAltDictionary]) delete[] alt_dictionary;
  if (!owner[kUserDictionary]) delete[] user_dictionary;
  // Slots from kNumStyles up have no owner entries and are always deleted as the mode's own.
  for (int i = 0; i < kStyleSlots; i++) {
    if (i >= kNumStyles || !region_owner[i][0]) delete[] region_start[i];
    if (i >= kNumStyles || !region_owner[i][1]) delete[] region_end[i];
  }
  // The paragraph delimiter table ends at a null pattern. Only a mode that took the table from its
  // ModeInfo frees it; inheritors share it without owning it.
  if (own_paragraph_delimiters_ && paragraph_delimiters) {
    for (ParDelimiter* d = paragraph_delimiters; d->pattern; d++) delete[] d->pattern;
    delete[] paragraph_delimiters;
  }
  if (own_keymap_ && keymap_hooks.free_map) keymap_hooks.free_map(keymap);
}

int NuvMode::literal_length(const char* pat) {
  if (!pat) return 0;
  int n = 0;
  for (const char* c = pat; *c; c++) {
    if (strchr("*+.[^", *c)) return 0;
    if (*c == '\\' && c[1]) c++;
    n++;
  }
  return n > 255 ? 0 : n;
}

bool NuvMode::end_of_closing_att(const unsigned char* pos) const {
  for (int s = 0; s < kNumStyles; s++) {
    const char* e = region_end[s];
    if (!(region_flags[s] & 2) || !e || !*e || *e == '$' || !end_literal_len[s]) continue;
    // Backwards over the literal pattern, its backslashes skipped.
    const char* q = e + strlen(e);
    const unsigned char* t = pos;
    bool match = true;
    while (q > e) {
      char c = *--q;
      if (q > e && q[-1] == '\\') q--;
      if (*--t != (unsigned char)c || *t == '\n') {
        match = false;
        break;
      }
    }
    if (match) return true;
  }
  return false;
}

// Turns the parsed block into a Spec for the constructor, then sets what the constructor does not
// cover. The mode is registered last; when add_mode refuses it, it is deleted and null is
// returned.
NuvMode* ModeInfo::post_process() {
  NuvMode::Spec spec;
  spec.name = name;
  spec.word_delimiters = word_delimiters;
  spec.keytable = keytable;
  spec.colour_delimiters = colour_delimiters;
  spec.keywords = keywords;
  spec.alias = alias;
  spec.alias_utf8 = alias_utf8;
  spec.main_dictionary = main_dictionary;
  spec.suffix = suffix;
  spec.include_directive = include_directive;
  spec.magic = magic;
  spec.submodes = submode;
  spec.charset = charset;
  spec.base_name = base;
  spec.wrap_column = wrap_column;
  // A Flag that is not set becomes -1, which the constructor reads as inherit.
  auto tri = [](const Flag& f) { return f.set ? (int)f.value : -1; };
  spec.ascii_quote = tri(ascii_quote);
  spec.auto_wrap = tri(auto_wrap);
  spec.auto_spell_check = tri(auto_spell_check);
  spec.user_dictionary = user_dictionary;
  spec.alt_dictionary = alt_dictionary;
  spec.display_line_number = tri(display_line_number);
  spec.tabsize = tabsize;
  spec.indent_with_tabs = tri(indent_with_tabs);
  NuvMode* m = new NuvMode(spec);
  NuvMode* p = m->parent;

  auto flag = [&](NuvMode::Value v, const Flag& f, bool parent_value) {
    if (f.set) return f.value;
    if (p) m->owner[v] = p;
    return p ? parent_value : false;
  };
  m->infer_language = flag(NuvMode::kInferLanguage, infer_language, p && p->infer_language);
  m->language_recheck = flag(NuvMode::kLanguageRecheck, language_recheck, p && p->language_recheck);
  m->stop_on_comment = flag(NuvMode::kStopOnComment, stop_on_comment, p && p->stop_on_comment);
  // Without a jump type in the block the fixed value 127 is used, never the parent's.
  m->jump_type = jump_type_set ? jump_type : 127;
  m->priority = priority;
  if (process_command) {
    size_t n = strlen(process_command) + 1;
    m->process_command = new char[n];
    memcpy(m->process_command, process_command, n);
  }
  // The block's delimiter table is moved, not copied: the ModeInfo's pointer is cleared so that
  // the mode alone owns it. Without one, the parent's table is shared.
  if (paragraph_delimiters) {
    m->paragraph_delimiters = paragraph_delimiters;
    m->own_paragraph_delimiters_ = true;
    paragraph_delimiters = nullptr;
  } else if (p) {
    m->paragraph_delimiters = p->paragraph_delimiters;
  }

  const int last = ModeKeys::last_style();
  auto copy = [](const char* t) {
    size_t n = strlen(t) + 1;
    char* c = new char[n];
    memcpy(c, t, n);
    return c;
  };
  // Regions and colours are taken only for declared style codes (3 up to last_style); the others
  // keep the constructor's values. Each inherited value records the parent in region_owner or
  // colour_owner.
  for (int s = 0; s < NuvMode::kNumStyles; s++) {
    if (s >= ModeKeys::kFirstStyle && s <= last) {
      if (region_start[s]) m->region_start[s] = copy(region_start[s]);
      else if (p) m->region_start[s] = p->region_start[s], m->region_owner[s][0] = p;
      if (region_end[s]) m->region_end[s] = copy(region_end[s]);
      else if (p) m->region_end[s] = p->region_end[s], m->region_owner[s][1] = p;
      if (region_flags[s] != kUnsetFlags) m->region_flags[s] = (unsigned char)region_flags[s];
      else if (p) m->region_flags[s] = p->region_flags[s], m->region_owner[s][2] = p;

      if (colour[s] != NuvMode::kUnsetColour) m->colours[s] = colour[s];
      else if (p) m->colours[s] = p->colours[s], m->colour_owner[s][0] = p;
      else m->colours[s] = draw_options.default_foreground_colour;
      if (pdf_colour[s] != NuvMode::kUnsetColour) m->pdf_colours[s] = pdf_colour[s];
      else if (p) m->pdf_colours[s] = p->pdf_colours[s], m->colour_owner[s][1] = p;
    }
    // Fonts are set for style 0 and for the declared styles. A negative font inherits the parent's
    // font_of, else it is 0; a negative pdf font inherits the parent's low byte, else it copies
    // the screen font. Example: style 4 with font 2, no pdf font and no parent gives 0x0402 for
    // both.
    if (s == 0 || (s >= ModeKeys::kFirstStyle && s <= last)) {
      int f = font[s], pf = pdf_font[s];
      if (f < 0 && p) f = p->font_of(s), m->font_owner[s][0] = p;
      if (f < 0) f = 0;
      if (pf < 0 && p) pf = p->pdf_fonts[s] & 0xff, m->font_owner[s][1] = p;
      if (pf < 0) pf = f;
      m->fonts[s] = (uint16_t)((s << 8) | (f & 0xff));
      m->pdf_fonts[s] = (uint16_t)((s << 8) | (pf & 0xff));
    }
  }
  // User fonts are copied as they are, and their names are looked up when the font_name hook is
  // set.
  for (int i = 0; i < 8; i++) {
    m->user_font[i] = user_font[i];
    m->user_font_size[i] = user_font_size[i];
    m->user_font_unset[i] = user_font_unset[i];
    m->user_font_name[i] = NuvMode::font_name ? NuvMode::font_name(user_font[i]) : nullptr;
  }
  // Fundamental's user fonts also become the static defaults, with st_user_font_set marking them
  // as taken.
  if (strcmp(name, "Fundamental") == 0) {
    for (int i = 0; i < 8; i++) {
      NuvMode::st_user_font[i] = user_font[i];
      NuvMode::st_user_font_sizes[i] = user_font_size[i];
    }
    NuvMode::st_user_font_set = true;
  }
  if (line_spacing_offset != kUnsetSpacing) m->line_spacing_offset = line_spacing_offset;
  else if (p) m->line_spacing_offset = p->line_spacing_offset, m->owner[NuvMode::kLineSpacing] = p;
  // Literal lengths are computed from the final regions, so this call must follow all region
  // inheritance above.
  m->finish_regions();
  if (!NuvMode::add_mode(m)) {
    delete m;
    return nullptr;
  }
  return m;
}

// Recomputes the per-style literal lengths used by end_of_closing_att, and whether any region
// exists. quote_regions is set only when a declared style's start pattern contains a double or
// single quote.
void NuvMode::finish_regions() {
  has_regions = false;
  quote_regions = false;
  for (int s = 0; s < kNumStyles; s++) {
    start_literal_len[s] = (unsigned char)literal_length(region_start[s]);
    end_literal_len[s] = (unsigned char)literal_length(region_end[s]);
    if (region_start[s] && *region_start[s]) {
      has_regions = true;
      if (s >= ModeKeys::kFirstStyle && strpbrk(region_start[s], "\"'")) quote_regions = true;
    }
  }
}

// Resolves the line and block comment style codes once styles are declared, from the option values
// or, when those are empty, from the default names. A name resolves only to a declared style,
// never to an alias, and 0 means unknown. Returns whether both codes are known, warning on stderr
// when asked.
bool NuvMode::check_comment_style(bool warn) {
  if ((line_comment_idx == 0 || block_comment_idx == 0) && ModeKeys::n_styles > 0) {
    auto code_of = [](const char* option, const char* fallback) {
      const char* n = option && *option ? option : fallback;
      // The option's raw value may end in blanks.
      char name[64];
      size_t len = strcspn(n, " \t\r\n");
      // A name of 64 bytes or more cannot be a style name and gives 0.
      if (len >= sizeof name) return 0;
      memcpy(name, n, len);
      name[len] = 0;
      for (int i = 0; i < ModeKeys::n_style_names; i++)
        if (strcmp(ModeKeys::style_names[i].name, name) == 0 && !ModeKeys::style_names[i].alias)
          return (int)ModeKeys::style_names[i].code;
      return 0;
    };
    if (!line_comment_idx) line_comment_idx = code_of(linecomment_name, "LineCommentStyle");
    if (!block_comment_idx) block_comment_idx = code_of(blockcomment_name, "BlockCommentStyle");
  }
  bool known = line_comment_idx && block_comment_idx;
  if (warn && !known)
    fputs("Line and/or Block comments styles are not identified as such.\n"
          "Some commands (adjust_paragraph, ...) may not work correctly.\n",
          stderr);
  return known;
}
