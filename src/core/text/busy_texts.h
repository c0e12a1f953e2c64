#pragma once
#include <algorithm>
#include <vector>

class TextBuffer;

// The texts a piece of work holds between events (a save or a load in slices), by their shared
// buffer: a twin view of one shows and edits the same text.
class BusyTexts {
public:
  bool holds(const TextBuffer* b) const {
    return std::find(texts_.begin(), texts_.end(), b) != texts_.end();
  }
  void add(const TextBuffer* b) { texts_.push_back(b); }
  void remove(const TextBuffer* b) {
    auto it = std::find(texts_.begin(), texts_.end(), b);
    if (it != texts_.end()) texts_.erase(it);
  }

private:
  std::vector<const TextBuffer*> texts_;
};
