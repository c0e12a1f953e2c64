#include "core/text/long_load.h"

#include "core/text/buffer_view.h"

int64_t LongLoad::slice = 8 << 20;
bool (*LongLoad::hook)(BufferView& v, double done) = nullptr;
int LongLoad::depth = 0;

namespace {
const TextBuffer* last_stopped = nullptr;
}  // namespace

bool LongLoad::pause(BufferView& v, double done) {
  HeldText held(v.buffer->hold, TextWork::kLoad);
  return hook(v, done);
}

bool LongLoad::loading(const BufferView& v) { return v.buffer->hold.work == TextWork::kLoad; }

void LongLoad::begin(const BufferView&) { depth++; }

void LongLoad::end(const BufferView&) { depth--; }

void LongLoad::stopped(const BufferView& v) { last_stopped = v.buffer; }

bool LongLoad::take_stopped(const BufferView& v) {
  if (last_stopped != v.buffer) return false;
  last_stopped = nullptr;
  return true;
}
