#include <cstring>
#include <new>
#include <strings.h>

#include "core/text/byte_scan.h"
#include "core/text/buffer_view.h"
#include "core/text/file_decoding.h"
#include "core/text/raw_ranges.h"
#include "core/text/removed_raw.h"

// The internal code is one byte per character: ASCII, 32 emoji at 0x80-0x9F, ISO-8859-1 at
// 0xA0-0xFF except four slots (0xA4 euro, 0xAA OE, 0xBA oe, 0xB4 right quote). Any other
// character stays as its raw UTF-8 bytes, which the writer passes through. So do the Latin-1
// characters whose single byte means something else here: U+0080-U+009F and the four slot
// characters ¤ ª ´ º keep their two-byte form C2 xx. Which bytes are such raw sequences (or
// bytes no reading decodes) is recorded beside the text (raw_ranges.h): a Latin-1 letter
// followed by an emoji or symbol code looks like a sequence but is not one.

UTF8Code BufferView::utf8_symbols[32] = {
    {"\xE2\x82\xAC", 3, 0xA4}, {"\xC5\x92", 2, 0xAA}, {"\xC5\x93", 2, 0xBA},
    {"\xE2\x80\x99", 3, 0xB4}, {"\xC3\xB8", 2, 0xF8}, {"\xC2\xA2", 2, 0xA2},
    {"\xC2\xA3", 2, 0xA3},     {"\xC2\xA5", 2, 0xA5}, {"\xC2\xA6", 2, 0xA6},
    {"\xC2\xA7", 2, 0xA7},     {"\xC2\xA8", 2, 0xA8}, {"\xC2\xA9", 2, 0xA9},
    {"\xC2\xAB", 2, 0xAB},     {"\xC2\xAE", 2, 0xAE}, {"\xC2\xBB", 2, 0xBB},
    {"\xC2\xB0", 2, 0xB0},     {"\xC2\xB9", 2, 0xB9}, {"\xC2\xB5", 2, 0xB5},
    {"\xC2\xB2", 2, 0xB2},     {"\xC2\xB3", 2, 0xB3}, {"\xC2\xB6", 2, 0xB6},
    {"\xC2\xB7", 2, 0xB7},     {"\xC2\xB1", 2, 0xB1}, {"\xC2\xAC", 2, 0xAC},
    {"\xC2\xBC", 2, 0xBC},     {"\xC3\x86", 2, 0xC6}, {"\xC2\xBE", 2, 0xBE},
    {"\xC3\xA6", 2, 0xE6},     {"\xC2\xBD", 2, 0xBD}, {"\xC2\xA1", 2, 0xA1},
    {"\xC3\xB7", 2, 0xF7},     {"\xC2\xBF", 2, 0xBF},
};

UTF8Code BufferView::utf8_emojis[32] = {
    {"\xF0\x9F\x98\x80", 4, 0x80}, {"\xF0\x9F\x98\x81", 4, 0x81}, {"\xF0\x9F\x98\x82", 4, 0x82},
    {"\xF0\x9F\x98\x83", 4, 0x83}, {"\xF0\x9F\x98\x84", 4, 0x84}, {"\xF0\x9F\x8E\x82", 4, 0x85},
    {"\xF0\x9F\x98\x89", 4, 0x86}, {"\xF0\x9F\x98\x8A", 4, 0x87}, {"\xF0\x9F\x98\x8B", 4, 0x88},
    {"\xF0\x9F\x98\x8C", 4, 0x89}, {"\xF0\x9F\x98\x8D", 4, 0x8A}, {"\xF0\x9F\x98\x8E", 4, 0x8B},
    {"\xF0\x9F\x98\x8F", 4, 0x8C}, {"\xF0\x9F\xA5\xB0", 4, 0x8D}, {"\xF0\x9F\x8D\xB9", 4, 0x8E},
    {"\xF0\x9F\xA6\x9C", 4, 0x8F}, {"\xF0\x9F\x98\x98", 4, 0x90}, {"\xF0\x9F\x98\x99", 4, 0x91},
    {"\xF0\x9F\x98\x9A", 4, 0x92}, {"\xF0\x9F\x98\x9B", 4, 0x93}, {"\xF0\x9F\x98\x9C", 4, 0x94},
    {"\xF0\x9F\x92\x8B", 4, 0x95}, {"\xF0\x9F\x92\x93", 4, 0x96}, {"\xF0\x9F\x92\x95", 4, 0x97},
    {"\xF0\x9F\x92\x96", 4, 0x98}, {"\xF0\x9F\x92\x97", 4, 0x99}, {"\xF0\x9F\x92\x9B", 4, 0x9A},
    {"\xF0\x9F\x92\x9D", 4, 0x9B}, {"\xF0\x9F\x92\x9E", 4, 0x9C}, {"\xF0\x9F\x98\xAD", 4, 0x9D},
    {"\xF0\x9F\x98\xAE", 4, 0x9E}, {"\xF0\x9F\x98\xAF", 4, 0x9F},
};

int BufferView::n_symbols = 32;
int BufferView::n_emojis = 32;

namespace {

inline bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Whether the bytes before `at` (at > 0) decode alone as they do followed by the rest.
inline bool piece_ends_at(const unsigned char* data, int64_t at) {
  return !cont(data[at]) && data[at - 1] != '\r';
}

// The internal byte of the table row whose text is at p, or 0.
inline unsigned char table_code(const UTF8Code* rows, int n_rows, const unsigned char* p, int len) {
  for (int i = 0; i < n_rows; i++)
    if (rows[i].text && rows[i].len == len && !memcmp(rows[i].text, p, (size_t)len))
      return rows[i].code;
  return 0;
}

// UTF-8 (or, without utf8, any bytes) to the internal code; dst may be src (the output is never
// longer). drop_cr: 0 keeps every CR, 1 drops a CR before a LF, 2 drops every CR. A byte that
// does not start a complete sequence is copied alone, so a broken sequence never swallows the
// bytes after it.
// In UTF-8 every high byte that gets no one-byte code is raw: it goes to `raw` (when given) at
// base + its output offset.
int64_t decode(const unsigned char* src, unsigned char* dst, int64_t len, int drop_cr, bool utf8,
               bool mu, RawRanges* raw, int64_t base) {
  const unsigned char* p = src;
  const unsigned char* end = src + len;
  unsigned char* w = dst;
  // Output at or before its input, in one array or not: w never passes p.
  const bool in_place = dst <= src;
  while (p < end) {
    // Runs of 64 bytes that stay as they are, then blocks of 16 up to the first byte that
    // does not.
    while (end - p >= 64 && !byte_scan::any64(p, utf8, drop_cr != 0, '\r')) {
      if (w != p) byte_scan::copy64(w, p);
      p += 64;
      w += 64;
    }
    // Bytes that stay as they are go 16 at a time. Since w never passes p, a whole block may be
    // stored even when a byte in it ends the run, as long as the store cannot reach input not
    // yet read; the bytes stored past the run are overwritten later.
    while (end - p >= 16) {
      unsigned m = !utf8 ? byte_scan::eq_mask(p, '\r')
                   : drop_cr ? byte_scan::high_or_eq_mask(p, '\r')
                             : byte_scan::high_mask(p);
      int k = m ? byte_scan::lowest_bit(m) : 16;
      if (w != p) {
        if (k == 16 || !in_place || p - w >= 16) {
          byte_scan::copy16(w, p);
        } else {
          for (int i = 0; i < k; i++) w[i] = p[i];   // forwards: w < p
        }
      }
      p += k;
      w += k;
      if (k < 16) break;
    }
    if (p == end) break;
    unsigned char c = *p;
    if ((c < 0x80 || !utf8) && (c != '\r' || !drop_cr)) {   // the last bytes, fewer than 16
      *w++ = *p++;
      continue;
    }
    if (c == '\r') {
      if (!(drop_cr == 2 || (p + 1 < end && p[1] == '\n'))) *w++ = c;
      p++;
      continue;
    }
    int n = raw_sequence_len(p, end);
    if (!n) {
      if (raw) raw->add(base + (w - dst), 1);
      *w++ = *p++;
      continue;
    }
    unsigned char x = p[1];
    unsigned char code = 0;
    if (c == 0xC2) {
      // U+0080-U+009F and the four slot characters stay raw: their byte is taken here.
      if (x >= 0xA0 && x != 0xA4 && x != 0xAA && x != 0xB4 && x != 0xBA) code = x;
    } else if (c == 0xC3) {
      code = x + 0x40;
    } else if (c == 0xC5 || c == 0xE2) {
      code = table_code(BufferView::utf8_symbols, BufferView::n_symbols, p, n);
    } else if (c == 0xF0) {
      code = table_code(BufferView::utf8_emojis, BufferView::n_emojis, p, n);
    } else if (mu && c == 0xCE && x == 0xBC) {
      code = 0xB5;
    }
    if (code) {
      *w++ = code;
    } else {
      if (raw) raw->add(base + (w - dst), n);
      for (int i = 0; i < n; i++) w[i] = p[i];   // forwards: w <= p
      w += n;
    }
    p += n;
  }
  return w - dst;
}

}  // namespace

FileDecoding::FileDecoding(unsigned char* data, int64_t len, unsigned char* out)
    : data_(data), out_base_(out ? out : data), len_(len < 0 ? 0 : len), p_(data), next_(data) {}

// Only CRs and bytes of 0x80 and above need a look: a CR before a LF makes that LF one of a
// CR-LF pair, and a high byte starts a sequence (counted once, the whole of it skipped) or
// counts alone. No sequence holds a CR or a LF, so the line ends are counted apart.
// Returns the length of what it looked at: a whole sequence is skipped.
int FileDecoding::look(const unsigned char* q) {
  const unsigned char* end = data_ + len_;
  // Of the "other" bytes, the Latin-1 letters inside a word (ö, ß, ñ...): a German or Spanish
  // text in Latin-1 is text, not a binary file.
  auto letter = [](unsigned char b) { return b >= 0xC0 && b != 0xD7 && b != 0xF7 && b != 0xFF; };
  auto word_byte = [&](unsigned char b) {
    return letter(b) || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  };
  Counts& k = counts_;
  unsigned char c = *q;
  if (c == '\r') {
    if (q + 1 < end && q[1] == '\n') k.crlf++;
    return 1;
  }
  int n = raw_sequence_len(q, end);
  if (n) {
    k.utf8++;
    return n;
  }
  if (c == 0xA4 || c == 0xB4 || c == 0xAB || c == 0xBB || (c >= 0xC7 && c <= 0xCB) ||
      (c >= 0xE0 && c <= 0xEB))
    k.iso++;
  else {
    k.other++;
    if (letter(c) && ((q > data_ && word_byte(q[-1])) || (q + 1 < end && word_byte(q[1]))))
      k.word_letters++;
  }
  if (!(cont(c) && q == broken_end_)) k.broken++;
  broken_end_ = q + 1;
  return 1;
}

bool FileDecoding::classify(int64_t upto) {
  if (classified_) return true;
  const unsigned char* end = data_ + len_;
  const unsigned char* stop = data_ + (upto < len_ ? upto : len_);
  const unsigned char* p = p_;
  for (; end - p >= 16 && p < stop; p += 16) {
    // Four blocks with no CR and no high byte need only their newlines counted. (A sequence
    // begun before them would have its continuation bytes in them.)
    while (end - p >= 64 && stop - p > 48 && !byte_scan::any64(p, true, true, '\r')) {
      if (blocks_ > byte_scan::Counter::kMaxBlocks - 4) {
        counts_.lf += newlines_.take();
        blocks_ = 0;
      }
      newlines_.add(p);
      newlines_.add(p + 16);
      newlines_.add(p + 32);
      newlines_.add(p + 48);
      blocks_ += 4;
      p += 64;
    }
    if (end - p < 16 || p >= stop) break;
    if (blocks_ == byte_scan::Counter::kMaxBlocks) {
      counts_.lf += newlines_.take();
      blocks_ = 0;
    }
    newlines_.add(p);
    blocks_++;
    unsigned m = byte_scan::high_or_eq_mask(p, '\r');
    if (next_ > p) m &= next_ - p >= 16 ? 0 : ~0u << (next_ - p);   // the rest of a sequence
    while (m) {
      int i = byte_scan::lowest_bit(m);
      next_ = p + i + look(p + i);
      m &= next_ - p >= 16 ? 0 : ~0u << (next_ - p);
    }
  }
  p_ = p;
  counts_.lf += newlines_.take();
  blocks_ = 0;
  if (end - p >= 16) return false;
  finish_counts();
  return true;
}

void FileDecoding::cut() {
  if (classified_) return;
  len_ = p_ - data_;
  finish_counts();
}

void FileDecoding::keep_bytes() {
  classified_ = true;
  drop_cr_ = 0;
  utf8_ = false;
}

void FileDecoding::finish_counts() {
  const unsigned char* end = data_ + len_;
  const unsigned char* p = p_;
  counts_.lf += byte_scan::count(p, end, '\n');
  for (p = p > next_ ? p : next_; p < end;)
    p += *p >= 0x80 || *p == '\r' ? look(p) : 1;
  classified_ = true;
  Counts& k = counts_;
  k.lf -= k.crlf;   // the LFs left are lone ones
  if (len_ == 0) {
    type_ = BufferView::kFilePlain;
    return;
  }
  int type;
  if (k.utf8 > k.other) type = BufferView::kFileUtf8;
  else if (k.iso > k.other) type = BufferView::kFileIso;
  else if (k.other <= len_ / 100) type = BufferView::kFilePlain;
  else if (k.word_letters * 2 > k.other) type = BufferView::kFileIso;
  else type = BufferView::kFileBinary;
  // Line ends are a property of text: a binary file keeps its CR bytes as they are.
  if (type != BufferView::kFileBinary && k.crlf > k.lf / 2) type |= BufferView::kFileCrlf;
  type_ = type;
}

void FileDecoding::choose(BufferView& w, bool set_flags) {
  int t = type_;
  // Both readings give back the file's bytes (undecodable bytes stay raw), but a file with as
  // many stretches that are no UTF-8 as sequences that are is Latin-1 text in which a letter
  // and a symbol happen to form a sequence.
  if ((t & BufferView::kFileUtf8) && counts_.utf8 <= counts_.broken)
    t = (t & ~BufferView::kFileUtf8) | BufferView::kFileIso;
  // A file whose lines end both ways keeps its CR bytes in the text: the lines the user does
  // not touch are written back with the ending they had.
  if (set_flags && (t & BufferView::kFileCrlf) && counts_.lf > 0) t &= ~BufferView::kFileCrlf;
  bool crlf = (t & BufferView::kFileCrlf) != 0;
  bool utf8 = (t & BufferView::kFileUtf8) && w.convert_utf8;
  if (set_flags) {
    w.file_flags = t;
    w.write_crlf = crlf;
    w.octal = (t & BufferView::kFileBinary) != 0;
    w.utf8_file = utf8;
  }
  drop_cr_ = crlf && w.detect_encoding ? 1 : 0;
  if (set_flags)
    w.buffer->cr_line_ends = !drop_cr_ && counts_.crlf > 0 && !(t & BufferView::kFileBinary);
  utf8_ = utf8;
}

void FileDecoding::decode(int64_t upto, RawRanges* raw, int64_t base) {
  if (upto > len_) upto = len_;
  if (upto <= in_) return;
  // A piece ends before a character or after the LF of a CR-LF: its bytes decode as in one go.
  while (upto < len_ && !piece_ends_at(data_, upto)) upto++;
  int64_t n = upto - in_;
  // only a CR before a LF is a line end; a lone CR is text
  if (utf8_ || drop_cr_) {
    n = ::decode(data_ + in_, out_base_ + out_, n, drop_cr_, utf8_, false, raw, base);
  } else if (out_base_ + out_ != data_ + in_) {
    memmove(out_base_ + out_, data_ + in_, (size_t)n);
  }
  in_ = upto;
  out_ += n;
}

int64_t FileDecoding::piece_end_before(const unsigned char* data, int64_t at) {
  while (at > 0 && !piece_ends_at(data, at)) at--;
  return at;
}

bool FileDecoding::resume(int64_t read, int64_t decoded) {
  if (in_ != 0 || read <= 0 || read > len_ || decoded > read ||
      (read < len_ && !piece_ends_at(data_, read)))
    return false;
  in_ = read;
  out_ = decoded;
  return true;
}

int BufferView::file_type(const unsigned char* buf, int64_t len) {
  FileDecoding d(const_cast<unsigned char*>(buf), len);
  d.classify(len);
  return d.type();
}

int64_t BufferView::utf2iso(unsigned char* buf, int64_t len, bool set_flags, RawRanges* raw_out,
                           int64_t base) {
  FileDecoding d(buf, len);
  d.classify(len);
  d.choose(*this, set_flags);
  d.decode(len, raw_out, base);
  return d.decoded();
}

int BufferView::utf2iso(const unsigned char* src, unsigned char* dst, int len, RawRanges* raw_out) {
  if (!src || !dst || len <= 0) return 0;
  return (int)decode(src, dst, len, 2, true, true, raw_out, 0);
}

namespace {

// The output rules; with raw_sequences a lead byte and its continuation bytes pass through.
int64_t encode(const unsigned char* src, unsigned char* dst, int64_t len, bool raw_sequences) {
  const unsigned char* p = src;
  const unsigned char* end = src + len;
  unsigned char* w = dst;
  while (p < end) {
    // ASCII 16 bytes at a time: dst has room for 4 bytes per byte, so a whole block may be
    // stored even when fewer of its bytes are taken.
    while (end - p >= 16) {
      unsigned m = byte_scan::high_mask(p);
      byte_scan::copy16(w, p);
      int k = m ? byte_scan::lowest_bit(m) : 16;
      w += k;
      p += k;
      if (k < 16) break;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      *w++ = *p++;
      continue;
    }
    if (c <= 0x9F) {
      const UTF8Code& row = BufferView::utf8_emojis[c - 0x80];
      if (c - 0x80 < BufferView::n_emojis && row.text) {
        memcpy(w, row.text, (size_t)row.len);
        w += row.len;
      }
      p++;
      continue;
    }
    if (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4) {
      const UTF8Code& row = BufferView::utf8_symbols[c == 0xA4 ? 0 : c == 0xAA ? 1 : c == 0xBA ? 2 : 3];
      if (row.text) {
        memcpy(w, row.text, (size_t)row.len);
        w += row.len;
      } else {
        *w++ = 0xC2;
        *w++ = c;
      }
      p++;
      continue;
    }
    if (c <= 0xBF) {
      *w++ = 0xC2;
      *w++ = c;
      p++;
      continue;
    }
    int n = raw_sequences ? raw_sequence_len(p, end) : 0;   // a raw sequence kept from the input
    if (n) {
      memcpy(w, p, (size_t)n);
      w += n;
      p += n;
      continue;
    }
    *w++ = 0xC3;
    *w++ = c - 0x40;
    p++;
  }
  return w - dst;
}

}  // namespace

int64_t BufferView::iso2utf8(const unsigned char* src, unsigned char* dst, int64_t len) {
  return encode(src, dst, len, true);
}

int64_t BufferView::chars_to_utf8(const unsigned char* src, unsigned char* dst, int64_t len) {
  return encode(src, dst, len, false);
}

// --- raw bytes of the buffer -----------------------------------------------------------------

namespace {

bool locale_is_utf8() {
  const char* c = BufferView::user_charset;
  return !strcasecmp(c, "UTF-8") || !strcasecmp(c, "UTF8");
}

}  // namespace

// A plain or new buffer that receives non-ASCII text (`text`, going to [off, off + len)) is
// written in the locale's encoding from then on; the high bytes it held before (bytes of no
// encoding, kept as read) become raw so that they are still written as they are.
static void take_locale_encoding(BufferView& w, const unsigned char* text, int64_t off,
                                 int64_t len) {
  if (w.monoline || w.octal || w.utf8_file || !w.convert_utf8 || !w.raw) return;
  if (w.file_flags & (BufferView::kFileIso | BufferView::kFileUtf8 | BufferView::kFileBinary)) return;
  // An emoji has no byte in any ISO-8859 file: whatever the locale, it takes UTF-8.
  bool high = false, emoji = false;
  for (int64_t i = 0; i < len && !emoji; i++) {
    high = high || text[i] >= 0x80;
    emoji = text[i] >= 0x80 && text[i] <= 0x9F;
  }
  if (!high || !(emoji || locale_is_utf8())) return;
  const unsigned char* skip = w.buf_start + off;
  auto old_high = [&](const unsigned char* q) {
    return q < w.buf_end && *q >= 0x80 && !(q >= skip && q < skip + len);
  };
  for (const unsigned char* q = w.buf_start; q < w.buf_end; q++) {
    if (!old_high(q)) continue;
    const unsigned char* e = q;
    while (old_high(e)) e++;
    w.raw->add(q - w.buf_start, e - q);
    q = e;
  }
  w.utf8_file = true;
  w.file_flags = (w.file_flags & ~BufferView::kFilePlain) | BufferView::kFileUtf8;
  // the status bar shows the charset
  for (BufferView* v : w.buffer->views) v->modified_changed(w.modified);
}

// An emoji code that comes into a buffer written as ISO-8859 is no character of that file;
// one read from the file is its byte (a Windows-1252 quote, say), written back as it was.
static void note_emoji(BufferView& w, const unsigned char* text, int64_t len, bool& seen) {
  if (w.utf8_file || seen) return;
  int64_t i = 0;
  for (; i + 16 <= len; i += 16) {   // ASCII, most of a file, 16 bytes at a time
    if (!byte_scan::high_mask(text + i)) continue;
    for (int k = 0; k < 16; k++)
      if (text[i + k] >= 0x80 && text[i + k] <= 0x9F) {
        seen = true;
        return;
      }
  }
  for (; i < len; i++)
    if (text[i] >= 0x80 && text[i] <= 0x9F) {
      seen = true;
      return;
    }
}

// Whether the text holds an emoji code (or a byte 0x80-0x9F read from the file), not counting
// the bytes of raw sequences.
static bool holds_emoji_code(const BufferView& w) {
  const unsigned char* p = w.buf_start;
  int64_t n = w.raw ? w.raw->count() : 0;
  for (int64_t i = 0; i <= n; i++) {
    const unsigned char* stop = i < n ? w.buf_start + w.raw->at(i).start : w.buf_end;
    for (; p < stop; p++)
      if (*p >= 0x80 && *p <= 0x9F) return true;
    if (i < n) p = w.buf_start + w.raw->at(i).end;
  }
  return false;
}

void BufferView::raw_inserted(int64_t offset, int64_t len) {
  if (!raw || len <= 0) return;
  raw->on_insert(offset, len);
  if (undoing || raw_restoring) {
    if (!removed_raw::restore(buf_start + offset, len, *raw, offset)) {
      // Never remembered (or no longer): a complete sequence is taken for a raw
      // character, as text with no record is read, rather than split into letters.
      const unsigned char* p = buf_start + offset;
      const unsigned char* end = p + len;
      while (p < end) {
        int n = *p >= 0xC0 ? raw_sequence_len(p, end) : 0;
        if (n) raw->add(p - buf_start, n);
        p += n ? n : 1;
      }
    }
  }
  // Yanked text and the tail of a replacement are received text too; a replay of the log
  // puts back what the buffer held.
  note_emoji(*this, buf_start + offset, len,
             raw_from_file ? buffer->c1_from_file : buffer->emoji_received);
  if (!undoing && !raw_from_file) take_locale_encoding(*this, buf_start + offset, offset, len);
}

void BufferView::raw_erased(int64_t offset, int64_t len) {
  if (!raw || len <= 0) return;
  removed_raw::remember(*raw, buf_start, offset, len);
  raw->on_erase(offset, len);
}

// Called before the old bytes are overwritten.
void BufferView::raw_replaced(int64_t offset, int64_t len, const unsigned char* text) {
  if (!raw || len <= 0) return;
  removed_raw::remember(*raw, buf_start, offset, len);
  if (!raw->empty()) raw->remove(offset, len);
  note_emoji(*this, text, len, buffer->emoji_received);
  if (!undoing) take_locale_encoding(*this, text, offset, len);
}

void BufferView::raw_remember(int64_t offset, int64_t len) {
  if (raw && len > 0) removed_raw::remember(*raw, buf_start, offset, len);
}

void BufferView::raw_cleared() {
  if (!raw) return;
  removed_raw::remember(*raw, buf_start, 0, buf_end - buf_start);
  raw->clear();
}

bool BufferView::raw_empty() const { return !raw || raw->empty(); }

bool BufferView::holds_non_latin1() const {
  if (utf8_file || !convert_utf8 || octal || monoline || (file_flags & kFileBinary)) return false;
  // An emoji typed and deleted again leaves nothing Latin-1 cannot hold.
  return !raw_empty() || (buffer->emoji_received && holds_emoji_code(*this));
}

bool BufferView::holds_file_c1() const {
  return buffer->c1_from_file && !utf8_file && holds_emoji_code(*this);
}

void BufferView::take_utf8() {
  utf8_file = true;
  file_flags = (file_flags & ~(kFileIso | kFilePlain)) | kFileUtf8;
  for (BufferView* v : buffer->views) v->modified_changed(modified);   // the charset icon
}

int BufferView::raw_len_at(const unsigned char* p) const {
  if (!raw || raw->empty() || p < buf_start || p >= buf_end) return 0;
  const unsigned char* base = base_of(p);
  return raw->char_len(base, p - base);
}

int BufferView::raw_len_at(const unsigned char* p, RawCursor& walk) const {
  if (!raw || raw->empty() || p < buf_start || p >= buf_end) return 0;
  const unsigned char* base = base_of(p);
  int64_t off = p - base;
  if (off < walk.at || off >= walk.end) {
    int64_t i = raw->first_after(off);
    RawRanges::Range r = i < raw->count() ? raw->at(i) : RawRanges::Range{INT64_MAX, INT64_MAX};
    walk.start = r.start;
    walk.end = r.end;
  }
  walk.at = off;
  if (off < walk.start) return 0;
  int n = raw_sequence_len(p, base + walk.end);
  return n ? n : 1;
}

// A lead byte always starts a character of its range (no sequence holds one), so the character
// ending at p is found from the nearest lead byte before it.
int BufferView::raw_len_before(const unsigned char* p) const {
  if (!raw || raw->empty() || p <= buf_start || p > buf_end) return 0;
  const unsigned char* base = base_of(p);
  const RawRanges::Range* r = raw->find(p - 1 - base);
  if (!r) return 0;
  const unsigned char* s = base + r->start;
  const unsigned char* q = p - 1;
  while (q > s && p - q < 4 && cont(*q)) q--;
  return raw_sequence_len(q, base + r->end) == p - q ? (int)(p - q) : 1;
}

bool BufferView::raw_boundary(const unsigned char* p) const {
  if (!raw || raw->empty() || p <= buf_start || p >= buf_end) return true;
  const unsigned char* base = base_of(p);
  return raw->boundary(base, p - base);
}

void BufferView::mark_raw(int64_t offset, int64_t len, const RawRanges& rel) {
  if (!raw || len <= 0) return;
  raw->remove(offset, len);
  for (int64_t i = 0; i < rel.count(); i++) {
    RawRanges::Range r = rel.at(i);
    if (r.start >= len) break;
    raw->add(offset + r.start, (r.end < len ? r.end : len) - r.start);
  }
}

int64_t BufferView::to_utf8(const unsigned char* from, int64_t len, unsigned char* out,
                           bool exact) const {
  const unsigned char* p = from;
  const unsigned char* end = from + len;
  unsigned char* o = out;
  bool in_buffer = raw && !raw->empty() && from >= buf_start && end <= buf_end;
  // (a piece of one line: the gap, when open, is wholly before it or after it)
  const unsigned char* buf_start = base_of(from);
  int64_t i = in_buffer ? raw->first_after(from - buf_start) : 0;
  int64_t n_ranges = in_buffer ? raw->count() : 0;
  while (p < end) {
    const unsigned char* stop = end;
    if (i < n_ranges) {
      RawRanges::Range r = raw->at(i);
      const unsigned char* rs = buf_start + r.start;
      const unsigned char* re = buf_start + r.end;
      if (rs <= p) {
        const unsigned char* e = re < end ? re : end;
        while (p < e) {
          int n = raw_sequence_len(p, e);
          if (n || exact) {
            if (!n) n = 1;
            memcpy(o, p, (size_t)n);
            o += n;
            p += n;
          } else {
            memcpy(o, "\xEF\xBF\xBD", 3);   // a byte that is no character
            o += 3;
            p++;
          }
        }
        if (e == re) i++;
        continue;
      }
      if (rs < end) stop = rs;
    }
    o += encode(p, o, stop - p, false);
    p = stop;
  }
  return o - out;
}

int64_t BufferView::loose_to_utf8(const unsigned char* from, int64_t len, unsigned char* out) {
  return encode(from, out, len, true);
}

namespace {

unsigned char match_row(const UTF8Code* rows, int n_rows, const unsigned char*& p,
                        const unsigned char* end, int* len) {
  if (!p || !end || p >= end) return 0;
  for (int i = 0; i < n_rows; i++) {
    const UTF8Code& r = rows[i];
    if (!r.text || r.len <= 0 || end - p < r.len || memcmp(r.text, p, (size_t)r.len)) continue;
    p += r.len;
    if (len) *len -= r.len - 1;
    return r.code;
  }
  return 0;
}

}  // namespace

unsigned char BufferView::utf8_to_symbol(const unsigned char*& p, const unsigned char* end,
                                         int* len) {
  return match_row(utf8_symbols, n_symbols, p, end, len);
}

unsigned char BufferView::utf8_to_emoji(const unsigned char*& p, const unsigned char* end,
                                        int* len) {
  return match_row(utf8_emojis, n_emojis, p, end, len);
}

int BufferView::symbol_to_utf8(unsigned char c) {
  return c == 0xAA ? 1 : c == 0xBA ? 2 : c == 0xB4 ? 3 : 0;
}
