#pragma once
#include <cstring>
#include <string>

// The text argument of a command, cleaned as command arguments are: leading blanks, tabs
// and double quotes skipped, the text ended at the next double quote. False when empty.
inline bool clean_arg(const char* text, std::string& out) {
  while (*text == ' ' || *text == '\t' || *text == '"') text++;
  const char* end = strchr(text, '"');
  out.assign(text, end ? (size_t)(end - text) : strlen(text));
  return !out.empty();
}
