/*
 * Builds the manual page. update_manual writes into a work buffer of kManualMax bytes the heading,
 * three templates filled with the current global options and mode keys, the style key table, the
 * mode list and the command lists, then closes the page with the end tags and moves the result
 * into html_doc and html_len. PageWriter and fill both leave out pieces that do not fit, so a page
 * that is too long loses parts rather than ending inside a tag. Text from settings goes through
 * html_escape, which also turns Latin-1 bytes into UTF-8. The "$$" and "$%" links written here are
 * the ones the help window's setting_link acts on.
 */
#include "help/manual_page.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/help/html_text.h"
#include "help/manual_templates.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_keys.h"
#include "core/modes/option_text.h"
#include "core/modes/nuv_mode.h"
#include "window/window_base.h"
#include "widget/drawing.h"
#include "widget/nuv_widget.h"

// Allocated with new[]; update_manual replaces it whole. Null until the first build.
char* html_doc = nullptr;
int html_len = 0;

namespace {

// Appends into a fixed buffer; a piece that does not fit is left out whole, so that the page
// never ends inside a tag or an entity. The room for the closing lines is kept back.
class PageWriter {
public:
  // cap must be at least 1; the buffer is kept NUL-terminated.
  PageWriter(char* buf, size_t cap) : buf_(buf), cap_(cap) { buf_[0] = 0; }
  bool put(const char* s) { return put(s, strlen(s)); }
  bool put(const char* s, size_t n) {
    // The >= keeps a byte for the NUL: with cap 10 and len 5, a 5-byte piece is refused.
    if (len_ + n >= cap_) return false;
    memcpy(buf_ + len_, s, n);
    len_ += n;
    buf_[len_] = 0;
    return true;
  }
  template <typename... A>
  bool putf(const char* fmt, A... args) {
    // snprintf may leave part of a piece that did not fit; the NUL written back at len_ drops that
    // part.
    size_t room = cap_ - len_;
    int n = snprintf(buf_ + len_, room, fmt, args...);
    if (n < 0 || (size_t)n >= room) {
      buf_[len_] = 0;
      return false;
    }
    len_ += (size_t)n;
    return true;
  }
  // The template filler writes in place.
  char* end() { return buf_ + len_; }
  // end, room and advance let fill write in place; fill returns the bytes written without the NUL
  // and keeps room for it.
  size_t room() const { return cap_ - len_; }
  void advance(size_t n) { len_ += n; }
  size_t size() const { return len_; }

private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
};

// Length of the UTF-8 character starting with byte c (1 for a stray byte).
size_t char_length(unsigned char c) {
  // Bytes 0xf8 to 0xff and the continuation bytes 0x80 to 0xbf count as 1.
  if (c >= 0xf0 && c < 0xf8) return 4;
  if (c >= 0xe0) return c < 0xf0 ? 3 : 1;
  if (c >= 0xc0) return 2;
  return 1;
}

// Fills tmpl into out: each "%s" takes the next value, "%%" is a percent sign. A value that
// does not fit is left out; the filling stops at the first piece of fixed text that does not.
template <typename Value>
size_t fill(char* out, size_t room, const char* tmpl, Value next_value) {
  if (!out || room == 0) return 0;
  size_t n = 0;
  auto put = [&](const char* s, size_t len) {
    if (n + len >= room) return false;
    memcpy(out + n, s, len);
    n += len;
    return true;
  };
  for (const char* p = tmpl; *p;) {
    if (p[0] == '%' && p[1] == 's') {
      char value[512];
      // A value that does not fit is skipped, but filling goes on with the rest of the template.
      next_value(value, sizeof value);
      put(value, strlen(value));
      p += 2;
    } else if (p[0] == '%' && p[1] == '%') {
      if (!put("%", 1)) break;
      p += 2;
    } else {
      // A '%' followed by neither 's' nor '%' starts a piece of fixed text: "5% more" is put as
      // "5", then "% more".
      const char* q = p + 1;
      while (*q && *q != '%') q++;
      if (!put(p, (size_t)(q - p))) break;   // never a piece cut inside a tag
      p = q;
    }
  }
  out[n] = 0;
  return n;
}

// The text of a global option's value: booleans "true"/"false", colours as the startup file
// writes them ("#rrggbb", a second colour or an underline style after it), numbers in decimal,
// texts escaped.
void global_value(const char* name, char* out, size_t size) {
  // An unknown name leaves out empty.
  out[0] = 0;
  int i = GlobalOptions::get_global_option_index(name);
  if (i < 0) return;
  const GOptionRec& r = GlobalOptions::g_options[i];
  char text[512] = "";
  switch (r.type) {
    case kColourOption:
      rgb_option2string(out, size, *(uint32_t*)r.var, (const uint32_t*)r.var2);
      return;
    case kBooleanOption: snprintf(out, size, "%s", *(bool*)r.var ? "true" : "false"); return;
    case kIntegerOption:
      // An integer option with a second variable is written as both numbers, e.g. "3 4".
      if (r.var2) snprintf(out, size, "%d %d", *(int*)r.var, *(int*)r.var2);
      else snprintf(out, size, "%d", *(int*)r.var);
      return;
    case kTextOption:
    case kPathListOption: {
      const char* t = *(char**)r.var;
      html_escape(t ? t : "", out, size);
      return;
    }
    case kModifierOption: GlobalOptions::mod2str(*(int*)r.var, text, sizeof text); break;
    case kPopEmojiOption:
    case kPopSymbolOption: GlobalOptions::pop_modifier2str(*(int*)r.var, text, sizeof text); break;
    default: break;
  }
  // Modifier texts are escaped here; other types fall through with text empty, so out stays empty.
  html_escape(text, out, size);
}

NuvMap* keymap_of(NuvMode* m) {
  // The mode_keymap hook, when set, replaces the mode's own keymap; only mode 0 falls back to the
  // default table when nothing is found.
  NuvMap* k = NuvWidget::mode_keymap ? NuvWidget::mode_keymap(m) : m->keymap;
  if (!k && m == NuvMode::the_modes[0]) k = NuvWidget::default_trans_table;
  return k;
}

// Columns are 16 characters wide; a longer name still gets one blank after it.
void put_padding(PageWriter& page, size_t shown, size_t width) {
  // The i == shown test gives one blank at least: 6 shown in 16 gives 10 blanks, 20 shown gives 1.
  for (size_t i = shown; i < width || i == shown; i++) page.put("&nbsp;");
}

// Style keys: one line per style name that some mode sets a key of.
void style_options(PageWriter& page) {
  page.put("<p><font color=#000080 size=4><b>Style specific options</b></font><p>\n"
           "<tt><font color=#007000><blockquote><font size=-1>\n");
  static const char* const kColumns[4] = {"region", "font", "colour", "submode"};
  for (int c = 0; c < 4; c++) {
    page.putf("<b>%s</b>", kColumns[c]);
    put_padding(page, strlen(kColumns[c]), 16);
  }
  page.put("<br>\n");
  static const char* const kSuffix[4] = {"", "_font", "_colour", "_submode"};
  for (int s = 0; s < ModeKeys::n_style_names; s++) {
    const StyleNameRec& style = ModeKeys::style_names[s];
    // Styles below kFirstStyle or without an attribute stem are skipped; a key counts as set when
    // any mode has a line number for it.
    if (style.code < ModeKeys::kFirstStyle) continue;
    char stem[160];
    if (!ModeKeys::style_to_attr(style.name, stem, sizeof stem)) continue;
    bool set[4] = {};
    bool any = false;
    for (int k = 0; k < 4; k++) {
      char key[200];
      snprintf(key, sizeof key, "%s%s", stem, kSuffix[k]);
      int row = ModeKeys::find_key(key);
      for (int m = 0; row >= 0 && m < NuvMode::n_modes && !set[k]; m++)
        set[k] = ModeKeys::md_line_num[m] && ModeKeys::md_line_num[m][row];
      any = any || set[k];
    }
    if (!any) continue;
    for (int k = 0; k < 4; k++) {
      // "%%" puts a literal '%', so the link reads "#$%stem_font" for the font key.
      if (set[k]) page.putf("<a href=#$%%%s%s>%s%s</a>", stem, kSuffix[k], stem, kSuffix[k]);
      put_padding(page, set[k] ? strlen(stem) + strlen(kSuffix[k]) : 0, 16);
    }
    page.put("<br>\n");
  }
  page.put("</font></blockquote></font></tt>\n");
}

void mode_list(PageWriter& page) {
  page.put("<font color=#000080 size=4><b>2.4 Mode list</b></font><font color=#007000><tt><p>\n");
  for (int i = 0; i < NuvMode::n_modes; i++) {
    const char* name = NuvMode::the_modes[i]->name ? NuvMode::the_modes[i]->name : "";
    char escaped[256];
    size_t shown = html_escape(name, escaped, sizeof escaped);
    // The link carries the mode's index; the +1 counts the space after the name.
    page.putf("\t<a href=#$$%d>%s</a> ", i, escaped);
    put_padding(page, shown + 1, 16);
    page.put("\n");
    if (i % 4 == 3) page.put("<br>");
  }
  page.put("</tt></font><p>\n");
}

const char kCommandsIntro[] =
    "<a name=kbcom></a><font color=#000080 size=5><b>3. Keyboard commands</b></font><p>\n"
    "Each command is shown with the keys that run it in the first mode that binds it: the "
    "keys of the Fundamental mode, or those of another mode with its name in "
    "<font color=#aa0000>red</font>. A command bound in no mode is not listed: bind it in a "
    "<a href=#keytable>keytable</a> of the startup file. <kbd>^S^C</kbd> (apropos) shows the "
    "help of any command by its name, <kbd>Esc ?</kbd> the command a key runs.<p>\n";

struct Section {
  const char* first_row;
  const char* title;
};
// Each section starts at the command named first_row in all_cmd order; a name that is never met
// gives that section no heading.
const Section kSections[7] = {
    {nullptr, "Moves"},           {"insert-string", "Insertions / Deletions"},
    {"undo", "Undo / Redo"},      {"load-file", "Files"},
    {"forward-search", "Search / Replace"}, {"close-window", "Windows / Tabs"},
    {"quit-the-editor", "Miscellaneous"}};

// One command's line: its name, keys, the mode binding them when not Fundamental, and its
// help, each escaped.
void command_line(PageWriter& page, const char* name, const char* keys, NuvMode* mode,
                  const char* help) {
  std::string n = html_text(name), k = html_text(keys), h = html_help(help);
  if (mode == NuvMode::the_modes[0]) {
    page.putf("\t<li><a name=%s></a><kbd>%s&nbsp;&nbsp;&nbsp;<font color=#0000cc>%s</font>"
              "</kbd><br>%s\n</li>\n", n.c_str(), n.c_str(), k.c_str(), h.c_str());
  } else {
    std::string m = html_text(mode->name ? mode->name : "");
    page.putf("\t<li><a name=%s></a><kbd>%s&nbsp;&nbsp;&nbsp;<font color=#0000cc>%s</font>"
              "</kbd>&nbsp;&nbsp;<font color=#aa0000>(%s mode)</font><br>%s\n</li>\n",
              n.c_str(), n.c_str(), k.c_str(), m.c_str(), h.c_str());
  }
}

void commands(PageWriter& page) {
  page.put(kCommandsIntro);
  int section = 0;
  page.putf("<font color=#000080 size=4><b>3.%d %s</b></font>\n<ul>\n", 1, kSections[0].title);
  for (const NuvWidget::KeyCommand* row = NuvWidget::all_cmd; row->name; row++) {
    // At the listing limit the list stops; the closing tags are still written.
    if (page.size() >= kManualListingLimit) break;
    for (int s = section + 1; s < 7; s++)
      if (!strcmp(row->name, kSections[s].first_row)) {
        section = s;
        page.putf("</ul>\n<font color=#000080 size=4><b>3.%d %s</b></font>\n<ul>\n", s + 1,
                  kSections[s].title);
      }
    // The section check comes first, so a heading is written even when its first command is
    // skipped.
    if (!row->help || !row->op) continue;
    // The command is listed once, with the keys of the first mode, in mode order, that binds it.
    for (int m = 0; m < NuvMode::n_modes; m++) {
      const char* keys = NuvWidget::function_to_key(keymap_of(NuvMode::the_modes[m]), row->op, nullptr);
      if (!keys) continue;
      command_line(page, row->name, keys, NuvMode::the_modes[m], row->help);
      break;
    }
  }
  page.put("</ul>\n");
}

void user_commands(PageWriter& page) {
  if (n_user_cmd <= 0) return;
  // Numbered 3.8, after the seven sections; here the mode is always named, Fundamental too.
  page.putf("<font color=#000080 size=4><b>3.%d %s</b></font>\n<ul>\n", 8, "User commands");
  for (int i = 0; i < n_user_cmd; i++) {
    if (page.size() >= kManualListingLimit) break;
    const UserCommand& u = user_cmd[i];
    if (!u.name) continue;
    for (int m = 0; m < NuvMode::n_modes; m++) {
      NuvMode* mode = NuvMode::the_modes[m];
      const char* keys = NuvWidget::function_to_key(keymap_of(mode), &NuvWidget::exec_user_cmd, u.name);
      if (!keys) continue;
      char name[256];
      html_escape(u.name, name, sizeof name);
      std::string k = html_text(keys), mode_name = html_text(mode->name ? mode->name : "");
      std::string h = html_help(u.help ? u.help : "");
      page.putf("\t<li><a name=%s></a><kbd>%s&nbsp;&nbsp;&nbsp;<font color=#0000cc>%s</font>"
                "</kbd>&nbsp;&nbsp;<font color=#aa0000>(%s mode)</font><br>%s\n</li>\n",
                name, name, k.c_str(), mode_name.c_str(), h.c_str());
      break;
    }
  }
  page.put("</ul>\n");
}

}  // namespace

// Returns the bytes written; it stops before the first piece that does not fit, so no entity is
// cut, and out always ends with a NUL.
size_t html_escape(const char* text, char* out, size_t room) {
  if (!out || room == 0) return 0;
  size_t n = 0;
  for (const char* p = text ? text : ""; *p;) {
    const char* piece;
    size_t len;
    switch (*p) {
      case '&': piece = "&amp;", len = 5; break;
      case '<': piece = "&lt;", len = 4; break;
      case '>': piece = "&gt;", len = 4; break;
      default: piece = p, len = char_length((unsigned char)*p);
    }
    size_t step = 1;
    unsigned char utf8[32];
    if (piece == p) {
      // Settings are held in the internal code: a raw UTF-8 sequence goes out as it is, any
      // other high byte is a Latin-1 letter and goes out in the page's UTF-8.
      for (size_t i = 1; i < len; i++)
        if (((unsigned char)p[i] & 0xc0) != 0x80) len = 1;   // a cut sequence too (NUL)
      // step is the count of input bytes used, len the count written.
      step = len;
      if ((unsigned char)*p >= 0x80) {
        len = (size_t)BufferView::iso2utf8((const unsigned char*)p, utf8, (int64_t)step);
        piece = (const char*)utf8;
      }
    }
    if (n + len >= room) break;
    memcpy(out + n, piece, len);
    n += len;
    p += step;
  }
  out[n] = 0;
  return n;
}

// Uses the first mode where the option is set; out must hold kDefinedOptionMax + 1 bytes.
char* get_defined_option(int code, char* out) {
  for (int m = 0; m < NuvMode::n_modes; m++) {
    const char* path;
    int row;
    if (ModeKeys::get_mode_option_ln(code, path, row, m) <= 0) continue;
    NuvMode* mode = NuvMode::the_modes[m];
    char name[256], note[300];
    std::string value = option_text::mode_value(mode, row);
    html_escape(mode->name ? mode->name : "", name, sizeof name);
    snprintf(note, sizeof note, " (mode: %s)", name);
    size_t note_len = strlen(note);
    // The mode is always named: a long value is cut, not the note.
    size_t room = note_len < kDefinedOptionMax ? kDefinedOptionMax - note_len + 1 : 1;
    size_t n = html_escape(value.c_str(), out, room);
    snprintf(out + n, kDefinedOptionMax + 1 - n, "%s", note);
    return out;
  }
  return nullptr;
}

size_t update_man1(char* out, size_t room, const char* tmpl) {
  int i = 0;
  return fill(out, room, tmpl, [&](char* value, size_t size) {
    const char* name = kManualOptionNames[i];
    // kManualOptionNames ends with a null; from there on i stays put and every further "%s" gets
    // an empty value.
    if (name) i++;
    if (name) global_value(name, value, size);
    else value[0] = 0;
  });
}

namespace {
const int kMan2Codes[20] = {2, 0, 3, 34, 11, 6, 4, 36, 35, 5, 33, 40, 8, 1, 32, 38, 37, 39, 15, 42};
const int kMan3Codes[20] = {43, 10, 9, 41, 16, 17, 18, 19, 20, 21, 22, 23,
                            24, 25, 26, 27, 28, 29, 30, 31};

size_t fill_mode_keys(char* out, size_t room, const char* tmpl, const int (&codes)[20]) {
  int i = 0;
  return fill(out, room, tmpl, [&](char* value, size_t size) {
    // Past the 20 codes, each further "%s" gets "(not set)".
    int code = i < 20 ? codes[i++] : -1;
    char text[kDefinedOptionMax + 1];
    const char* shown = code >= 0 ? get_defined_option(code, text) : nullptr;
    if (!shown) {
      // Unset user fonts show as Courier and their offsets as 0.
      if (code >= mode_key::kUserFont1 && code < mode_key::kUserFont1 + 8) shown = "Courier";
      else if (code >= mode_key::kUserFontOffset1 && code < mode_key::kUserFontOffset1 + 8) shown = "0";
      else shown = "(not set)";
    }
    snprintf(value, size, "%s", shown);
  });
}
}  // namespace

size_t update_man2(char* out, size_t room, const char* tmpl) {
  return fill_mode_keys(out, room, tmpl, kMan2Codes);
}

size_t update_man3(char* out, size_t room, const char* tmpl) {
  return fill_mode_keys(out, room, tmpl, kMan3Codes);
}

void update_manual() {
  static const char kEnd[] = "</body>\n</html>\n";
  std::vector<char> work(kManualMax);
  // The closing lines always fit: the pieces before them see a smaller buffer.
  PageWriter page(work.data(), kManualMax - sizeof kEnd);
  // Called before global_value looks options up by name.
  GlobalOptions::sort_once();
  // The colours are shifted right by 8, so their upper 24 bits print as six hex digits.
  page.putf("<html>\n<head>\n<title>NUVEK online documentation</title>\n</head>\n"
            "<body text=#%6.6x bgcolor=#%6.6x>\n<center>\n<font color=#000080 size=5>\n"
            "<b>NUVEK online documentation and settings</b> (%s)\n</font>\n</center>\n<br>\n",
            draw_options.default_foreground_colour >> 8,
            draw_options.default_background_colour >> 8, NuvBase::kVersionText);
  // Each template is filled in place, and the writer moves on by the length it returns.
  page.advance(update_man1(page.end(), page.room(), _html_man_1));
  page.advance(update_man2(page.end(), page.room(), _html_man_2));
  style_options(page);
  page.advance(update_man3(page.end(), page.room(), _html_man_3));
  mode_list(page);
  commands(page);
  user_commands(page);
  size_t len = page.size();
  // The NUL is copied too; len counts only the text.
  memcpy(work.data() + len, kEnd, sizeof kEnd);
  len += sizeof kEnd - 1;
  char* doc = new char[len + 1];
  memcpy(doc, work.data(), len + 1);
  delete[] html_doc;
  html_doc = doc;
  html_len = (int)len;
}
