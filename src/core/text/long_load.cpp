#include "core/text/long_load.h"

#include "core/text/buffer_view.h"
#include "core/text/busy_texts.h"

int64_t LongLoad::slice = 8 << 20;
bool (*LongLoad::hook)(BufferView& v, double done) = nullptr;
int LongLoad::depth = 0;

namespace {
BusyTexts texts;
const TextBuffer* last_stopped = nullptr;
}  // namespace

bool LongLoad::loading(const BufferView& v) { return texts.holds(v.buffer); }

void LongLoad::begin(const BufferView& v) {
  texts.add(v.buffer);
  depth++;
}

void LongLoad::end(const BufferView& v) {
  texts.remove(v.buffer);
  depth--;
}

void LongLoad::stopped(const BufferView& v) { last_stopped = v.buffer; }

bool LongLoad::take_stopped(const BufferView& v) {
  if (last_stopped != v.buffer) return false;
  last_stopped = nullptr;
  return true;
}
