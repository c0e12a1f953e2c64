#pragma once
// The cursor and mark markers of a key case's texts: "{|}" is the cursor, "{@}" the mark, and
// "{{}" a literal "{" (needed only where the text itself holds one of the three).
#include <string>

struct MarkedText {
  std::string text;     // without the markers
  long cursor = -1;     // offsets into text, -1 where unmarked
  long mark = -1;
};

// False with *why set when a marker is given twice.
inline bool strip_markers(const std::string& marked, MarkedText* out, std::string* why) {
  *out = MarkedText();
  for (size_t i = 0; i < marked.size(); i++) {
    std::string three = marked.substr(i, 3);
    long* slot = three == "{|}" ? &out->cursor : three == "{@}" ? &out->mark : nullptr;
    if (slot) {
      if (*slot >= 0) {
        *why = std::string("two ") + (slot == &out->cursor ? "cursor" : "mark") + " markers";
        return false;
      }
      *slot = (long)out->text.size();
      i += 2;
    } else if (three == "{{}") {
      out->text += '{';
      i += 2;
    } else {
      out->text += marked[i];
    }
  }
  return true;
}
