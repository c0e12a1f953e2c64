/*
 * Turns a page's HTML into HtmlPage elements in one pass over the lexer's tokens: run walks the
 * optional html/head/body frame, elem makes zero or more elements per body token, and
 * resolve_links fills in the links once every anchor is known. Font, size and colour are parser
 * state that add copies into each element; tt/kbd, font and list tags save the outer value on
 * bounded stacks and restore it at their closing tag. HtmlPage::parse resets the page and
 * html_colours, runs the parser, then picks the search colours.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/help/html_lexer.h"
#include "core/help/html_page.h"

// The grammar of a page: [html] [head [title ... /title] /head] [body ATTRS] elements
// [/body] [/html], white space allowed around each structural tag.

HtmlColours html_colours;

namespace {

// Integer stack that ignores a push when full and a pop when empty.
struct StyleStack {
  int v[HtmlPage::kStackSize];
  int n = 0;
  void push(int x) {
    if (n < HtmlPage::kStackSize) v[n++] = x;
  }
  bool pop(int& x) {
    if (n == 0) return false;
    x = v[--n];
    return true;
  }
};

// "#%x" in a value; false when it does not parse.
bool parse_colour(std::string_view s, uint32_t& out) {
  // Accepts "#" plus at most 15 characters; the low 24 bits of the hex value are shifted into
  // 0xRRGGBB00, so "#ff8000" gives 0xff800000, and it fails when strtoul reads no digits.
  if (s.size() < 2 || s[0] != '#' || s.size() > 16) return false;
  char tmp[17];
  memcpy(tmp, s.data() + 1, s.size() - 1);
  tmp[s.size() - 1] = 0;
  char* e;
  unsigned long v = strtoul(tmp, &e, 16);
  if (e == tmp) return false;
  out = (uint32_t)((v & 0xffffff) << 8);
  return true;
}

// Decimal of at most 15 characters, clamped to -10000..10000 so that sums such as size + v stay
// small; characters after the digits are ignored.
bool parse_int(std::string_view s, int& out) {
  if (s.empty() || s.size() > 15) return false;
  char tmp[16];
  memcpy(tmp, s.data(), s.size());
  tmp[s.size()] = 0;
  char* e;
  long v = strtol(tmp, &e, 10);
  if (e == tmp) return false;
  if (v > 10000) v = 10000;
  if (v < -10000) v = -10000;
  out = (int)v;
  return true;
}

// Colours of the pages that are too dark to read on a dark background.
uint32_t on_dark(uint32_t c) {
  // A colour equal to from[i] in 0xRRGGBB00 form becomes to[i] at the same index; any other colour
  // passes through.
  static const uint32_t from[] = {0x000080, 0x0000cc, 0x0000f0, 0x004030, 0x007000, 0x008000,
                                  0x5a00a0, 0xa00000, 0xa10000, 0xaa0000, 0xb03110};
  static const uint32_t to[] = {0xf0c0a0, 0x50d0f3, 0x70d3a0, 0x00d0c0, 0x00f080, 0x50ff50,
                                0xd060d0, 0xc03030, 0xf0b0b0, 0xff5050, 0xd0c000};
  for (int i = 0; i < 11; i++)
    if (c == from[i] << 8) return to[i] << 8;
  return c;
}

const uint32_t kDarkSelectCur = 0x8a4e8a00, kDarkSelect = 0x70700000;
const uint32_t kLightSelectCur = 0xff90ff00, kLightSelect = 0xffff0000;
const int kMinSize = 1, kMaxSize = 400;

}  // namespace

class HtmlParser {
public:
  HtmlParser(HtmlPage& page, const char* text, int font_size)
      : page(page), lex(text, strlen(text)), size(font_size) {}
  void run();

private:
  HtmlPage& page;
  HtmlLexer lex;
  HtmlToken tok;
  int font = kHtmlBaseFont, size;
  uint32_t colour = 0;
  int counter = 0;
  int link = -1;                            // interned name of the current link
  bool block_edge = false;                  // a block began or ended after the last word
  StyleStack fonts, sizes, colours, counters;
  std::unordered_map<std::string, int> names;   // interned link and anchor names
  std::vector<std::string> name_text;
  std::unordered_map<int, int> anchors;         // name -> element index, first one kept
  std::vector<int> link_names;                  // per element, the interned link or -1

  void advance() { tok = lex.next(); }
  void skip_white() {
    while (tok.kind == kTokWhite) advance();
  }
  bool at(HtmlTokenKind k, int code) const { return tok.kind == k && tok.code == code; }
  int intern(std::string_view s);
  HtmlBlock& add(HtmlKind kind, bool closing = false);
  void body_attrs();
  void elem();
  void resolve_links();
};

// Gives each distinct name one index: the first call appends it to name_text, so "a", "b", "a"
// give 0, 1, 0.
int HtmlParser::intern(std::string_view s) {
  auto it = names.emplace(std::string(s), (int)name_text.size());
  if (it.second) name_text.emplace_back(s);
  return it.first->second;
}

HtmlBlock& HtmlParser::add(HtmlKind kind, bool closing) {
  page.elements.emplace_back();
  // Kept parallel to page.elements so that resolve_links reads element i's link at link_names[i];
  // the returned reference is valid only until the next add.
  link_names.push_back(link);
  HtmlBlock& b = page.elements.back();
  b.kind = kind;
  b.closing = closing;
  b.font = font;
  b.size = size;
  b.colour = colour;
  return b;
}

void HtmlParser::body_attrs() {
  for (int i = 0; i < tok.n_attrs; i++) {
    const HtmlAttr& a = tok.attrs[i];
    uint32_t c;
    // An unparsable bgcolor falls back to white; bg_lum weighs red, green and blue by 0.3, 0.59
    // and 0.11, so white gives 1.0 and black 0, and font colours read it later.
    if (a.code == kAttrBgcolor) {
      page.background = parse_colour(a.value, c) ? c : 0xffffff00;
      uint32_t bg = page.background;
      html_colours.bg_lum =
          (0.3 * (bg >> 24) + 0.59 * ((bg >> 16) & 255) + 0.11 * ((bg >> 8) & 255)) / 255;
    } else if (a.code == kAttrText) {
      colour = parse_colour(a.value, c) ? c : 0;
      html_colours.foreground = colour;
    }
  }
}

void HtmlParser::elem() {
  const bool open = tok.kind == kTokOpen;
  if ((tok.kind == kTokOpen || tok.kind == kTokClose) && tok.block) block_edge = true;
  switch (tok.kind) {
  case kTokWord: {
    // Words of two blocks with no white space between them stay two words.
    if (block_edge && !page.elements.empty() && page.elements.back().kind == kHtmlWord)
      add(kHtmlBlank);
    block_edge = false;
    HtmlBlock& b = add(kHtmlWord);
    b.text = (int)page.store.size();
    b.len = (int)tok.text.size();
    page.store.append(tok.text);
    return;
  }
  case kTokWhite:
    add(kHtmlBlank);
    return;
  case kTokPre: {
    HtmlBlock& b = add(kHtmlPreformat);
    // Preformatted text keeps the bold and italic bits on Courier: font 9 (bold Times) gives 5,
    // kHtmlCourierBold.
    b.font = kHtmlCourier | (font & 3);
    b.text = (int)page.store.size();
    b.len = (int)tok.text.size();
    page.store.append(tok.text);
    return;
  }
  case kTokOpen:
  case kTokClose:
    break;
  default:
    return;
  }
  int v = 0;
  switch (tok.code) {
  // Bold and italic are single bits, not stacked: a closing tag clears its bit even inside another
  // open tag of the same kind.
  case kTagB:
    font = open ? font | 1 : font & ~1;
    break;
  case kTagI:
    font = open ? font | 2 : font & ~2;
    break;
  case kTagTt:
  case kTagKbd:
    // tt and kbd save the font and restore it at their closing tag; a close with an empty stack
    // leaves the font as it is.
    if (open) {
      fonts.push(font);
      font = tok.code == kTagTt ? kHtmlCourier : kHtmlCourierBold;
    } else if (fonts.pop(v)) {
      font = v;
    }
    break;
  case kTagFont:
    if (!open) {
      if (sizes.pop(v)) size = v;
      if (colours.pop(v)) colour = (uint32_t)v;
      break;
    }
    sizes.push(size);
    colours.push((int)colour);
    // Sizes are relative and clamped, so size=-1 at 14 gives 13, and a colour on a page with
    // bg_lum below 0.4 goes through on_dark. The first other attribute ends the loop, leaving
    // later ones unread.
    for (int i = 0; i < tok.n_attrs; i++) {
      const HtmlAttr& a = tok.attrs[i];
      uint32_t c;
      if (a.code == kAttrColor) {
        if (parse_colour(a.value, c)) colour = html_colours.bg_lum < 0.4 ? on_dark(c) : c;
      } else if (a.code == kAttrSize) {
        if (parse_int(a.value, v)) size = std::min(kMaxSize, std::max(kMinSize, size + v));
      } else {
        break;
      }
    }
    break;
  case kTagA:
    if (!open) {
      link = -1;
      break;
    }
    // Only the first three attributes count. href drops a leading '#', and an empty target leaves
    // no link; name records an anchor at the index the next element will get, the first one
    // winning for a repeated name.
    for (int i = 0; i < tok.n_attrs && i < 3; i++) {
      const HtmlAttr& a = tok.attrs[i];
      if (a.code == kAttrHref) {
        std::string_view target = a.value;
        if (!target.empty() && target[0] == '#') target.remove_prefix(1);
        link = target.empty() ? -1 : intern(target);
      } else if (a.code == kAttrName) {
        link = -1;
        anchors.emplace(intern(a.value), page.count());
      }
    }
    break;
  case kTagBr:
  case kTagP:
    // Only opening br and p make a Breaker; p's extra space is the current font size, br's 0.
    if (open) add(kHtmlBreaker).number = tok.code == kTagP ? size : 0;
    break;
  case kTagCenter:
    add(kHtmlCenter, !open);
    break;
  case kTagBlockquote: {
    // Default indent 40; an offset among the first two attributes replaces it, and a closing
    // blockquote always carries 40.
    int indent = 40;
    if (open)
      for (int i = 0; i < tok.n_attrs && i < 2; i++)
        if (tok.attrs[i].code == kAttrOffset) parse_int(tok.attrs[i].value, indent);
    add(kHtmlBlockQ, !open).number = indent;
    break;
  }
  case kTagOl:
  case kTagUl:
    if (open) {
      // An ol numbers its items 1, 2, 3 in turn and a ul leaves them 0; the outer list's counter
      // comes back at the closing tag.
      counters.push(counter);
      counter = tok.code == kTagOl ? 1 : 0;
    } else if (counters.pop(v)) {
      counter = v;
    }
    add(kHtmlList, !open);
    break;
  case kTagLi:
    add(kHtmlItem, !open).number = open ? counter : 0;
    if (open && counter > 0) counter++;
    break;
  case kTagImg: {
    int offset = 0;
    std::string_view src;
    // Only the first four attributes are read; the image is found by the part after the last '/',
    // and an unknown name falls back to the named default image.
    for (int i = 0; i < tok.n_attrs && i < 4; i++) {
      if (tok.attrs[i].code == kAttrOffset) parse_int(tok.attrs[i].value, offset);
      else if (tok.attrs[i].code == kAttrSrc) src = tok.attrs[i].value;
    }
    size_t slash = src.rfind('/');
    std::string base(slash == std::string_view::npos ? src : src.substr(slash + 1));
    const DocImage* image = find_doc_image(base.c_str());
    if (!image) image = find_doc_image("diff-window.png");
    HtmlBlock& b = add(kHtmlImg);
    b.image = image;
    b.offset = offset;
    break;
  }
  default:
    break;
  }
}

// Setting links keep their text; page links point at their anchor's element, or are dropped
// when no anchor has the name.
void HtmlParser::resolve_links() {
  std::unordered_map<int, int> setting_of;
  for (size_t i = 0; i < page.elements.size(); i++) {
    HtmlBlock& b = page.elements[i];
    int name = link_names[i];
    if (name < 0) continue;
    const std::string& s = name_text[name];
    // Names beginning "$$", "$%" or "$@" are setting links, and links with the same name share one
    // settings[] entry; every other name must match an anchor.
    if (s.size() >= 2 && s[0] == '$' && (s[1] == '$' || s[1] == '%' || s[1] == '@')) {
      auto it = setting_of.emplace(name, (int)page.settings.size());
      if (it.second) page.settings.push_back(s);
      b.link_kind = kSettingLink;
      b.link = it.first->second;
    } else {
      auto it = anchors.find(name);
      // A page link whose name has no anchor keeps kNoLink and link -1.
      if (it == anchors.end()) continue;
      b.link_kind = kPageLink;
      b.link = it->second;
    }
  }
}

void HtmlParser::run() {
  advance();
  skip_white();
  if (at(kTokOpen, kTagHtml)) {
    advance();
    skip_white();
  }
  if (at(kTokOpen, kTagHead)) {
    advance();
    skip_white();
    if (at(kTokOpen, kTagTitle)) {
      while (tok.kind != kTokEnd && !at(kTokClose, kTagTitle)) advance();
      advance();
      skip_white();
    }
    if (at(kTokClose, kTagHead)) {
      advance();
      skip_white();
    } else {
      fputs("No </head>...\n", stderr);
    }
  }
  if (at(kTokOpen, kTagBody)) {
    body_attrs();
    advance();
    skip_white();
  }
  while (tok.kind != kTokEnd && !at(kTokClose, kTagBody) && !at(kTokClose, kTagHtml)) {
    elem();
    advance();
  }
  if (at(kTokClose, kTagBody)) {
    advance();
    skip_white();
  }
  if (at(kTokClose, kTagHtml)) {
    advance();
    skip_white();
  }
  // Tokens left after the closing tags discard every element and the text store.
  if (tok.kind != kTokEnd) {
    fputs("syntax error\n", stderr);
    page.elements.clear();
    page.store.clear();
    return;
  }
  // White space before a closing structural tag makes no element.
  while (!page.elements.empty() && page.elements.back().kind == kHtmlBlank) {
    page.elements.pop_back();
    link_names.pop_back();
  }
  resolve_links();
}

void HtmlPage::parse(const char* text, int font_size) {
  // A null text or a rejected page thus leaves an empty page on white with bg_lum 1.0.
  elements.clear();
  settings.clear();
  marks.clear();
  matches.clear();
  current_match = -1;
  store.clear();
  this->text.clear();
  background = 0xffffff00;
  laid_width = -1;
  total_height = 0;
  base_size = font_size;
  html_colours.foreground = 0;
  html_colours.bg_lum = 1.0;
  if (text) HtmlParser(*this, text, font_size).run();
  bool dark = html_colours.bg_lum < 0.4;
  if (dark) {
    html_colours.select_colour_cur = kDarkSelectCur;
    html_colours.select_colour = kDarkSelect;
  } else if (html_colours.select_colour_cur == kDarkSelectCur &&
             html_colours.select_colour == kDarkSelect) {
    // Back to the light pair after a dark page, unless they were set otherwise.
    html_colours.select_colour_cur = kLightSelectCur;
    html_colours.select_colour = kLightSelect;
  }
}
