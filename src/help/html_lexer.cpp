/*
 * Splits the HTML text between p and end into tokens: runs of white space, words with their
 * entities replaced, open and close tags with up to kMaxAttrs attributes, a stray '>', and the
 * whole body of a <pre> block as one token. Tag and attribute names become codes through
 * html_code's binary search over kNames, with 0 for any unknown name. Word and pre text is
 * gathered in the member buf, which each new word or pre block clears first.
 */
#include "help/html_lexer.h"

#include <cstring>

namespace {

struct NameCode {
  const char* name;
  int code;
};
// Must stay sorted as string_view::compare orders bytes, for the binary search; for example
// "bgcolor" comes before "blockquote" because 'g' < 'l'. Lookup is case-sensitive, so "B" gives 0.
const NameCode kNames[] = {
    {"a", kTagA},           {"b", kTagB},           {"bgcolor", kAttrBgcolor},
    {"blockquote", kTagBlockquote}, {"body", kTagBody}, {"br", kTagBr},
    {"center", kTagCenter}, {"color", kAttrColor},  {"face", kAttrFace},
    {"font", kTagFont},     {"head", kTagHead},     {"href", kAttrHref},
    {"html", kTagHtml},     {"i", kTagI},           {"img", kTagImg},
    {"kbd", kTagKbd},       {"li", kTagLi},         {"name", kAttrName},
    {"offset", kAttrOffset}, {"ol", kTagOl},        {"p", kTagP},
    {"pre", kTagPre},       {"size", kAttrSize},    {"src", kAttrSrc},
    {"table", kTagTable},   {"td", kTagTd},         {"text", kAttrText},
    {"title", kTagTitle},   {"tr", kTagTr},         {"tt", kTagTt},
    {"ul", kTagUl}};
const int kNumNames = sizeof kNames / sizeof kNames[0];

struct Entity {
  const char* name;                         // with its ';'
  const char* text;
};
// Each name carries its ';', so "&amp" without one does not match; the entries are tried in order
// and the first match wins.
const Entity kEntities[] = {{"nbsp;", " "},        {"lt;", "<"},  {"gt;", ">"}, {"amp;", "&"},
                            {"le;", "\xe2\x89\xa4"}, {"ge;", "\xe2\x89\xa5"}, {"#63;", "?"}};

// Only space, tab and newline count; a carriage return is read as part of a word.
bool white(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

int html_code(std::string_view name) {
  int lo = 0, hi = kNumNames - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = name.compare(kNames[mid].name);
    if (c == 0) return kNames[mid].code;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

// At '&': the replacement of a known entity, or nothing (the '&' is dropped and what follows
// is read as text).
void HtmlLexer::append_entity() {
  // Skips the '&'; the length check keeps memcmp inside the text.
  p++;
  for (const Entity& e : kEntities) {
    size_t n = strlen(e.name);
    if ((size_t)(end - p) >= n && memcmp(p, e.name, n) == 0) {
      buf += e.text;
      p += n;
      return;
    }
  }
}

void HtmlLexer::tag(HtmlToken& t) {
  p++;                                      // '<'
  t.kind = kTokOpen;
  if (p < end && *p == '/') {
    t.kind = kTokClose;
    p++;
  }
  const char* name = p;
  while (p < end && *p != '>' && !white(*p)) p++;
  t.code = html_code(std::string_view(name, p - name));
  // Attributes: NAME, NAME=VALUE, white space around '=' skipped; the value runs to white
  // space or '>'.
  for (;;) {
    while (p < end && white(*p)) p++;
    // A tag cut off by the end of the text returns with the attributes read so far, and never
    // starts pre handling.
    if (p >= end) return;
    if (*p == '>') {
      p++;
      break;
    }
    const char* an = p;
    while (p < end && *p != '=' && *p != '>' && !white(*p)) p++;
    std::string_view attr_name(an, p - an);
    // q looks ahead past white space for '='; without one, p stays after the name and the next
    // pass reads a new attribute.
    const char* q = p;
    while (q < end && white(*q)) q++;
    std::string_view value;
    if (q < end && *q == '=') {
      q++;
      while (q < end && white(*q)) q++;
      const char* v = q;
      while (q < end && *q != '>' && !white(*q)) q++;
      value = std::string_view(v, q - v);
      p = q;
    }
    // Attributes beyond kMaxAttrs are read and dropped.
    if (t.n_attrs < HtmlToken::kMaxAttrs) t.attrs[t.n_attrs++] = {html_code(attr_name), value};
  }
  if (t.kind == kTokOpen && t.code == kTagPre) preformatted(t);
}

// After "<pre>": one newline dropped, then everything up to "</pre>" (or the end), entities
// replaced.
void HtmlLexer::preformatted(HtmlToken& t) {
  if (p < end && *p == '\n') p++;
  buf.clear();
  static const char kClose[] = "</pre>";
  while (p < end) {
    // Only a lowercase "</pre>" ends the block; without one, the block runs to the end of the
    // text.
    if (*p == '<' && (size_t)(end - p) >= 6 && memcmp(p, kClose, 6) == 0) {
      p += 6;
      break;
    }
    if (*p == '&') append_entity();
    else buf += *p++;
  }
  t.kind = kTokPre;
  t.text = buf;
}

HtmlToken HtmlLexer::next() {
  HtmlToken t;
  // At the end of the text the token keeps HtmlToken's default values.
  if (p >= end) return t;
  char c = *p;
  if (white(c)) {
    while (p < end && white(*p)) p++;
    t.kind = kTokWhite;
    return t;
  }
  if (c == '<') {
    tag(t);
    return t;
  }
  if (c == '>') {
    p++;
    t.kind = kTokGt;
    return t;
  }
  buf.clear();
  // A word ends at white space, '<' or '>'.
  while (p < end && !white(*p) && *p != '<' && *p != '>') {
    if (*p == '&') append_entity();
    else buf += *p++;
  }
  // A lone unknown '&' makes no word.
  if (buf.empty()) return next();
  t.kind = kTokWord;
  t.text = buf;
  return t;
}
