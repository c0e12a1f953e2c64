/*
 * Keeps the state that sliced saves share: pause holds the text as kSave around the hook, and stop
 * records one text to give up, which end clears.
 */
#include "core/text/long_save.h"

#include "core/text/buffer_view.h"

int64_t LongSave::slice = 8 << 20;
void (*LongSave::hook)(BufferView& v, double done) = nullptr;
int LongSave::depth = 0;

namespace {
const TextBuffer* stop_asked = nullptr;
}  // namespace

void LongSave::pause(BufferView& v, double done) {
  HeldText held(v.buffer->hold, TextWork::kSave);
  hook(v, done);
}

bool LongSave::saving(const BufferView& v) { return v.buffer->hold.work == TextWork::kSave; }

void LongSave::begin(const BufferView&) { depth++; }

void LongSave::end(const BufferView& v) {
  depth--;
  if (stop_asked == v.buffer) stop_asked = nullptr;
}

void LongSave::stop(const BufferView& v) {
  // Taken only while a pause holds this text; a ^G at any other time is dropped.
  if (saving(v)) stop_asked = v.buffer;
}

bool LongSave::stopping(const BufferView& v) { return stop_asked && stop_asked == v.buffer; }
