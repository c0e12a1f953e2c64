/*
 * Keeps the state that sliced loads and file insertions share across the process: the slice size,
 * the hook, a count of loads running, the one text whose load was last stopped, and the insertions
 * under way. pause holds the text as kLoad while the hook runs, and loading tests exactly that
 * hold. Insertions register a take-back callback that take_back_insertions runs newest first.
 */
#include "core/text/long_load.h"

#include <cstdlib>
#include <vector>

#include "core/text/buffer_view.h"

namespace {
// Tests make the slices small, so that a small file goes in many of them.
int64_t slice_from_environment() {
  const char* e = getenv("NUVK_LOAD_SLICE");
  char* end = nullptr;
  long long v = e && *e ? strtoll(e, &end, 10) : 0;
  // Only a whole positive decimal is taken: "4096" gives 4096, while "4k", "0", "-1" or an unset
  // variable give 8 << 20.
  return v > 0 && end && *end == 0 ? v : 8 << 20;
}
}  // namespace

int64_t LongLoad::slice = slice_from_environment();
bool (*LongLoad::hook)(BufferView& v, double done) = nullptr;
int LongLoad::depth = 0;

namespace {
// Holds one text: a second stop before take_stopped replaces the first.
const TextBuffer* last_stopped = nullptr;
struct Insertion {
  const TextBuffer* text;
  void (*take_back)(void*);
  void* ctx;
};
std::vector<Insertion> insertions;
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

void LongLoad::insertion_begins(const BufferView& v, void (*take_back)(void*), void* ctx) {
  insertions.push_back({v.buffer, take_back, ctx});
}

void LongLoad::insertion_ends(void* ctx) {
  // Erases every entry with this ctx; i-- keeps the index on the entry that slid into the erased
  // slot.
  for (size_t i = 0; i < insertions.size(); i++)
    if (insertions[i].ctx == ctx) insertions.erase(insertions.begin() + (long)i--);
}

bool LongLoad::inserting(const BufferView& v) {
  for (const Insertion& i : insertions)
    if (i.text == v.buffer) return true;
  return false;
}

void LongLoad::take_back_insertions() {
  while (!insertions.empty()) {
    Insertion i = insertions.back();
    // Popped before its callback runs, so a take_back that calls insertion_ends finds nothing left
    // to erase.
    insertions.pop_back();
    i.take_back(i.ctx);
  }
}
