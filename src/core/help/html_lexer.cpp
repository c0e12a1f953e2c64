/*
 * Cuts the documentation pages' HTML into tokens, one per next() call. Each call first skips
 * comments, style sheets and scripts. It then returns a run of white space, a tag with up to eight
 * attributes, a word with entities decoded to UTF-8, a stray '>', or the raw body of a pre block.
 * Tag and attribute names map to codes by bisection over a sorted table. Block tags are recognised
 * separately and without case. Words and pre text share one buffer that is reused on every call.
 */
#include "core/help/html_lexer.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "core/help/html_entities.h"

namespace {

struct NameCode {
  const char* name;
  int code;
};
// Must stay sorted in byte order of name, because html_code bisects it. For example, "b" sorts
// before "bgcolor", which sorts before "blockquote".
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

bool white(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Tags that start or end a block: the words on either side are never one word.
bool block_tag(std::string_view name) {
  static const char* const kBlocks[] = {
      "address", "blockquote", "caption", "center", "dd", "dir", "div", "dl", "dt", "fieldset",
      "form", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "li", "menu", "noframes", "noscript",
      "ol", "p", "pre", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul"};
  for (const char* b : kBlocks)
    if (name.size() == strlen(b) && !strncasecmp(name.data(), b, name.size())) return true;
  return false;
}

// s starts with the ASCII text `with`, letters of either case.
bool starts_nocase(const char* s, const char* end, const char* with) {
  size_t n = strlen(with);
  return (size_t)(end - s) >= n && !strncasecmp(s, with, n);
}

void append_utf8(std::string& out, uint32_t c) {
  // Zero, values past U+10FFFF and surrogate halves become U+FFFD. A worked case: 0xE9 takes two
  // bytes, 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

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

// At '&': the character of an HTML 4 entity or of a numeric reference ("&#60;", "&#x3C;", the
// ';' optional), or nothing (the '&' is dropped and what follows is read as text). A no-break
// space is a blank that does not end the word.
void HtmlLexer::append_entity() {
  p++;
  if (p < end && *p == '#') {
    const char* q = p + 1;
    bool hex = q < end && (*q == 'x' || *q == 'X');
    if (hex) q++;
    const char* digits = q;
    uint32_t c = 0;
    for (; q < end && (hex ? isxdigit((unsigned char)*q) : isdigit((unsigned char)*q)); q++) {
      int d = isdigit((unsigned char)*q) ? *q - '0' : tolower((unsigned char)*q) - 'a' + 10;
      // Once c passes 0x10FFFF it stops growing, so a long digit run cannot overflow. append_utf8
      // then maps it to U+FFFD. For example, "&#x41;" gives 0x41.
      if (c <= 0x10FFFF) c = c * (hex ? 16 : 10) + (uint32_t)d;   // past it: U+FFFD
    }
    // With no digits, p stays on '#', so only the '&' is dropped.
    if (q == digits) return;
    if (q < end && *q == ';') q++;
    p = q;
    // The space goes into buf, but the word loop in next() ends only at white bytes in the source,
    // so the word goes on.
    if (c == 0xA0) buf += ' ';
    else append_utf8(buf, c);
    return;
  }
  const char* q = p;
  while (q < end && q - p < 10 && isalnum((unsigned char)*q)) q++;
  if (q == end || *q != ';') return;
  uint32_t c = html_entity(std::string_view(p, q - p));
  if (!c) return;
  p = q + 1;
  if (c == 0xA0) buf += ' ';
  else append_utf8(buf, c);
}

// At '<': skips a comment, or a style sheet or script with its tags; false when none is there.
bool HtmlLexer::skip_hidden() {
  if (starts_nocase(p, end, "<!--")) {
    const char* close = p + 4;
    while (close < end && !starts_nocase(close, end, "-->")) close++;
    // An unclosed comment swallows the rest of the page.
    p = close < end ? close + 3 : end;
    return true;
  }
  for (const char* name : {"style", "script"}) {
    size_t n = strlen(name);
    // The name must be followed by white space or '>', so "<styles" is not hidden.
    if (!starts_nocase(p + 1, end, name) || p + 1 + n >= end ||
        !(white(p[1 + n]) || p[1 + n] == '>'))
      continue;
    std::string closing = std::string("</") + name;
    const char* q = p + 1 + n;
    while (q < end && !starts_nocase(q, end, closing.c_str())) q++;
    while (q < end && *q != '>') q++;
    p = q < end ? q + 1 : end;
    return true;
  }
  return false;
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
  // Unknown names get code 0 but are still read as tags.
  t.code = html_code(std::string_view(name, p - name));
  t.block = block_tag(std::string_view(name, p - name));
  // Attributes: NAME, NAME=VALUE, white space around '=' skipped; the value runs to white
  // space or '>'.
  for (;;) {
    while (p < end && white(*p)) p++;
    if (p >= end) return;
    if (*p == '>') {
      p++;
      break;
    }
    const char* an = p;
    while (p < end && *p != '=' && *p != '>' && !white(*p)) p++;
    std::string_view attr_name(an, p - an);
    const char* q = p;
    while (q < end && white(*q)) q++;
    std::string_view value;
    if (q < end && *q == '=') {
      q++;
      while (q < end && white(*q)) q++;
      const char* v = q;
      while (q < end && *q != '>' && !white(*q)) q++;
      value = std::string_view(v, q - v);
      // Values keep any quotes; they run to white space or '>'.
      p = q;
    }
    // Attributes past kMaxAttrs are parsed but not stored.
    if (t.n_attrs < HtmlToken::kMaxAttrs) t.attrs[t.n_attrs++] = {html_code(attr_name), value};
  }
  // The open tag becomes the kTokPre token itself, so no kTokOpen is returned for "<pre>".
  if (t.kind == kTokOpen && t.code == kTagPre) preformatted(t);
}

// After "<pre>": one newline dropped, then everything up to "</pre>" (or the end), entities
// replaced.
void HtmlLexer::preformatted(HtmlToken& t) {
  if (p < end && *p == '\n') p++;
  buf.clear();
  static const char kClose[] = "</pre>";
  while (p < end) {
    // The closing tag is matched in lowercase only, unlike the other tags.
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
  while (p < end && *p == '<' && skip_hidden()) {
  }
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
