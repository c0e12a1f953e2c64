#include "core/text/long_load.h"

#include <algorithm>
#include <vector>

#include "core/text/buffer_view.h"

int64_t LongLoad::slice = 8 << 20;
bool (*LongLoad::hook)(BufferView& v, double done) = nullptr;
int LongLoad::depth = 0;

namespace {
// The texts being loaded, by their shared buffer: a twin view of one shows the same text.
std::vector<const TextBuffer*> texts;
const TextBuffer* last_stopped = nullptr;
}  // namespace

bool LongLoad::loading(const BufferView& v) {
  return std::find(texts.begin(), texts.end(), v.buffer) != texts.end();
}

void LongLoad::begin(const BufferView& v) {
  texts.push_back(v.buffer);
  depth++;
}

void LongLoad::end(const BufferView& v) {
  auto it = std::find(texts.begin(), texts.end(), v.buffer);
  if (it != texts.end()) texts.erase(it);
  depth--;
}

void LongLoad::stopped(const BufferView& v) { last_stopped = v.buffer; }

bool LongLoad::take_stopped(const BufferView& v) {
  if (last_stopped != v.buffer) return false;
  last_stopped = nullptr;
  return true;
}
