#pragma once
#include <cstdint>

class RawRanges;

// Which bytes of text taken out of a buffer were raw, so that putting the same bytes back
// (undo, redo, yank) makes exactly those raw again. Kept by the bytes themselves, for the whole
// process, since a yank may land in another buffer; the oldest go first once the memory they
// take passes a bound far above any editing session's needs. Plain text that holds complete
// sequences is remembered too, as plain: read with no record it would be taken for raw.
namespace removed_raw {

// The `len` bytes at buf + off leave the buffer; `raw` holds the buffer's raw ranges.
void remember(const RawRanges& raw, const unsigned char* buf, int64_t off, int64_t len);
// The bytes just put back at `at` take their remembered ranges; false when never remembered.
bool restore(const unsigned char* text, int64_t len, RawRanges& raw, int64_t at);

}  // namespace removed_raw
