#include "core/text/long_save.h"

#include <algorithm>
#include <vector>

#include "core/text/buffer_view.h"

int64_t LongSave::slice = 8 << 20;
void (*LongSave::hook)(BufferView& v, double done) = nullptr;
int LongSave::depth = 0;

namespace {
// The texts being saved, by their shared buffer: a twin view of one edits the same text.
std::vector<const TextBuffer*> texts;
}  // namespace

bool LongSave::saving(const BufferView& v) {
  return std::find(texts.begin(), texts.end(), v.buffer) != texts.end();
}

void LongSave::begin(const BufferView& v) {
  texts.push_back(v.buffer);
  depth++;
}

void LongSave::end(const BufferView& v) {
  auto it = std::find(texts.begin(), texts.end(), v.buffer);
  if (it != texts.end()) texts.erase(it);
  depth--;
}
