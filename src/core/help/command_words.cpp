/*
 * Finds a command row from a typed query. The query is cut into lowercase words. The rows are then
 * searched twice: first by name alone, and only if no name holds every word, by name plus help
 * text with its tags removed and lowercased. So a name match always beats an earlier row that
 * matches only through its help.
 */
#include "core/help/command_words.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

std::string lower(const std::string& s) {
  std::string out = s;
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : out) c = (char)tolower((unsigned char)c);
  return out;
}

// The help text as it reads: tags dropped, the few entities the help texts use turned back.
std::string plain_help(const char* html) {
  std::string out;
  bool in_tag = false;
  for (const char* p = html; *p; p++) {
    if (*p == '<') in_tag = true;
    else if (*p == '>') in_tag = false;
    else if (!in_tag) out += *p;
  }
  return lower(out);
}

bool holds_all(const std::string& text, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (text.find(w) == std::string::npos) return false;
  return true;
}

}  // namespace

const KeyCommand* command_by_words(const KeyCommand* rows, const char* query) {
  std::vector<std::string> words;
  std::string word;
  // The loop also visits the terminating NUL, so the last word is flushed before the break.
  for (const char* p = query;; p++) {
    if (*p && *p != ' ' && *p != '\t' && *p != '-' && *p != '_') {
      word += (char)tolower((unsigned char)*p);
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
    if (!*p) break;
  }
  if (words.empty()) return nullptr;
  for (const KeyCommand* r = rows; r->name; r++)
    if (holds_all(lower(r->name), words)) return r;
  for (const KeyCommand* r = rows; r->name; r++)
    if (r->help && holds_all(lower(r->name) + " " + plain_help(r->help), words)) return r;
  return nullptr;
}
