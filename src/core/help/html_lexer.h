#pragma once
#include <string>
#include <string_view>

// Tokens of the documentation pages' HTML subset.

// Tag and attribute names, sorted, found by bisection.
enum HtmlCode {
  kTagA = 1, kTagB, kAttrBgcolor, kTagBlockquote, kTagBody, kTagBr, kTagCenter, kAttrColor,
  kAttrFace, kTagFont, kTagHead, kAttrHref, kTagHtml, kTagI, kTagImg, kTagKbd, kTagLi, kAttrName,
  kAttrOffset, kTagOl, kTagP, kTagPre, kAttrSize, kAttrSrc, kTagTable, kTagTd, kAttrText,
  kTagTitle, kTagTr, kTagTt, kTagUl
};
// The code of a name, compared as written; 0 when it is not one of the subset.
int html_code(std::string_view name);

enum HtmlTokenKind { kTokEnd, kTokOpen, kTokClose, kTokWord, kTokWhite, kTokPre, kTokGt };

struct HtmlAttr {
  int code;
  std::string_view value;                   // in the page text
};

struct HtmlToken {
  static constexpr int kMaxAttrs = 8;
  HtmlTokenKind kind = kTokEnd;
  int code = 0;                             // of a tag
  std::string_view text;                    // word or preformatted text, valid until next()
  HtmlAttr attrs[kMaxAttrs];
  int n_attrs = 0;                          // more in the tag are read and dropped
  bool block = false;                       // a tag that starts or ends a block of text
};

class HtmlLexer {
public:
  HtmlLexer(const char* text, size_t len) : p(text), end(text + len) {}
  // Every state stops at the end of the text: a page cut inside a tag, an entity or a
  // preformatted block ends there. Comments and what style sheets and scripts hold are not
  // text: they make no token.
  HtmlToken next();

private:
  const char* p;
  const char* end;
  std::string buf;                          // the word being built, entities replaced
  void tag(HtmlToken& t);
  void preformatted(HtmlToken& t);
  void append_entity();
  bool skip_hidden();
};
