#pragma once
#include <cstdint>

#include "core/text/byte_scan.h"

class BufferView;
class RawRanges;

// The bytes of a file, turned into its text in place: first every byte is looked at to choose
// the reading (UTF-8 or ISO-8859, the line ends), then the bytes are decoded front to back. Both
// go a piece at a time, so that a large file is decoded between events; pieces give the same
// text as one go.
class FileDecoding {
public:
  struct Counts {
    int64_t crlf = 0, lf = 0, utf8 = 0, iso = 0, other = 0;
    int64_t broken = 0;        // stretches a UTF-8 reading cannot decode: a cut sequence counts once
    int64_t word_letters = 0;  // Latin-1 letters inside a word
  };

  // The text goes to `out` (data when null), at most as far on as the bytes it comes from.
  FileDecoding(unsigned char* data, int64_t len, unsigned char* out = nullptr);
  FileDecoding(const FileDecoding&) = delete;
  FileDecoding& operator=(const FileDecoding&) = delete;

  // Looks at the bytes up to at least `upto`: true once every byte has been looked at.
  bool classify(int64_t upto);
  // Stops the look where it is: the bytes after those looked at are left out of the text.
  void cut();
  // The bytes are the text as they are: no look, no decoding.
  void keep_bytes();
  // The file's type (kFile* flags), once classified.
  int type() const { return type_; }
  // The reading of the classified bytes, as BufferView::utf2iso chooses it: the view takes the
  // file's flags when set_flags.
  void choose(BufferView& w, bool set_flags);
  // Decodes the bytes up to at least `upto`, never cutting a character or a CR-LF; the bytes
  // kept raw go to `raw` (when given) at base + their offset in the output. The text so far is
  // out[0, decoded()); the bytes from data + read() on are still the file's.
  void decode(int64_t upto, RawRanges* raw, int64_t base);
  int64_t read() const { return in_; }
  int64_t decoded() const { return out_; }
  bool done() const { return in_ >= len_; }
  // The reading chosen (or the bytes kept): two decodings of the same reading give the same
  // text for the same bytes.
  int reading() const { return (utf8_ ? 1 : 0) | drop_cr_ << 1; }
  // The first `read` bytes, ending where a piece may end, were decoded into the first
  // `decoded` bytes of the output by another decoding of the same reading: the decoding goes on
  // after them. False, nothing done, when they are no part of these bytes.
  bool resume(int64_t read, int64_t decoded);
  // The longest start of data[0, at] that ends where a piece may end (before a character, not
  // between the CR and LF of a pair), whatever the reading: its bytes decode alone as they do
  // at the start of the whole. data[at] must have been read.
  static int64_t piece_end_before(const unsigned char* data, int64_t at);

private:
  int look(const unsigned char* q);
  void finish_counts();

  unsigned char* const data_;
  unsigned char* const out_base_;
  int64_t len_;
  // classifying
  const unsigned char* p_;      // the next block
  const unsigned char* next_;   // the bytes before it have been looked at
  const unsigned char* broken_end_ = nullptr;
  byte_scan::Counter newlines_{'\n'};
  int blocks_ = 0;
  bool classified_ = false;
  int type_ = 0;
  Counts counts_;
  // decoding
  int64_t in_ = 0, out_ = 0;
  int drop_cr_ = 0;
  bool utf8_ = false;
};
