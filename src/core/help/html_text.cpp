/*
 * Escapes &, < and > as entities for a help page; html_help lets the five help tags and their
 * closing forms through unchanged, matched case-insensitively by help_tag.
 */
#include "core/help/html_text.h"

#include <strings.h>

#include <cstring>

namespace {

// The length of the help markup tag at p ("<i>", "</kbd>", "<br>"...), or 0.
size_t help_tag(const char* p) {
  static const char* const kTags[] = {"i", "b", "kbd", "tt", "br"};
  const char* q = p + 1;
  if (*q == '/') q++;
  for (const char* tag : kTags) {
    size_t n = strlen(tag);
    // Returns the whole tag's length: "</kbd>" gives 6, while "<bx>" matches nothing, since '>'
    // must follow the name at once.
    if (!strncasecmp(q, tag, n) && q[n] == '>') return (size_t)(q + n + 1 - p);
  }
  return 0;
}

std::string escaped(const char* text, bool keep_tags) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    size_t tag = keep_tags && *p == '<' ? help_tag(p) : 0;
    if (tag) {
      out.append(p, tag);
      p += tag - 1;
    } else if (*p == '&') {
      out += "&amp;";
    } else if (*p == '<') {
      out += "&lt;";
    } else if (*p == '>') {
      out += "&gt;";
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string html_text(const char* text) { return escaped(text, false); }
std::string html_help(const char* help) { return escaped(help, true); }
