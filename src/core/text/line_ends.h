#pragma once
#include <cstddef>
#include <string>

// The text with a CR put before each newline that has none: text going into a CR-LF line of a
// file that keeps its CR bytes, whose new lines end as the line they split.
inline std::string crlf_ended(const unsigned char* text, size_t len) {
  std::string out;
  out.reserve(len + len / 8);
  for (size_t i = 0; i < len; i++) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += (char)text[i];
  }
  return out;
}
