#include "core/text/long_save.h"

#include "core/text/buffer_view.h"
#include "core/text/busy_texts.h"

int64_t LongSave::slice = 8 << 20;
void (*LongSave::hook)(BufferView& v, double done) = nullptr;
int LongSave::depth = 0;

namespace {
BusyTexts texts;
const TextBuffer* stop_asked = nullptr;
}  // namespace

bool LongSave::saving(const BufferView& v) { return texts.holds(v.buffer); }

void LongSave::begin(const BufferView& v) {
  texts.add(v.buffer);
  depth++;
}

void LongSave::end(const BufferView& v) {
  texts.remove(v.buffer);
  depth--;
  if (stop_asked == v.buffer) stop_asked = nullptr;
}

void LongSave::stop(const BufferView& v) {
  if (saving(v)) stop_asked = v.buffer;
}

bool LongSave::stopping(const BufferView& v) { return stop_asked && stop_asked == v.buffer; }
