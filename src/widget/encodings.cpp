#include <cstring>

#include "widget/byte_scan.h"
#include "widget/buffer_view.h"

// The internal code is one byte per character: ASCII, 32 emoji at 0x80-0x9F, ISO-8859-1 at
// 0xA0-0xFF except four slots (0xA4 euro, 0xAA OE, 0xBA oe, 0xB4 right quote). Any other
// character stays as its raw UTF-8 bytes, which the writer passes through. So do the Latin-1
// characters whose single byte means something else here: U+0080-U+009F and the four slot
// characters ¤ ª ´ º keep their two-byte form C2 xx.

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

// Length of a well-formed-looking sequence at p (lead byte and continuation bytes, all before
// end), or 0.
inline int seq_len(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  int n = c >= 0xC0 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF7 ? 4 : 0;
  if (!n || end - p < n) return 0;
  for (int i = 1; i < n; i++)
    if (!cont(p[i])) return 0;
  return n;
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
int64_t decode(const unsigned char* src, unsigned char* dst, int64_t len, int drop_cr, bool utf8,
               bool mu) {
  const unsigned char* p = src;
  const unsigned char* end = src + len;
  unsigned char* w = dst;
  const bool in_place = dst == src;
  while (p < end) {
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
    int n = seq_len(p, end);
    if (!n) {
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
      for (int i = 0; i < n; i++) w[i] = p[i];   // forwards: w <= p
      w += n;
    }
    p += n;
  }
  return w - dst;
}

}  // namespace

int BufferView::file_type(const unsigned char* buf, int64_t len) {
  if (len <= 0) return kFilePlain;
  const unsigned char* end = buf + len;
  int64_t crlf = 0, lf = 0, utf8 = 0, iso = 0, other = 0;
  // Only CRs and bytes of 0x80 and above need a look: a CR before a LF makes that LF one of a
  // CR-LF pair, and a high byte starts a sequence (counted once, the whole of it skipped) or
  // counts alone. No sequence holds a CR or a LF, so the line ends are counted apart.
  // Returns the length of what it looked at: a whole sequence is skipped.
  auto look = [&](const unsigned char* q) -> int {
    unsigned char c = *q;
    if (c == '\r') {
      if (q + 1 < end && q[1] == '\n') crlf++;
      return 1;
    }
    int n = seq_len(q, end);
    if (n) {
      utf8++;
      return n;
    }
    if (c == 0xA4 || c == 0xB4 || c == 0xAB || c == 0xBB || (c >= 0xC7 && c <= 0xCB) ||
        (c >= 0xE0 && c <= 0xEB))
      iso++;
    else
      other++;
    return 1;
  };
  const unsigned char* p = buf;
  const unsigned char* next = buf;   // the bytes before it have been looked at
  byte_scan::Counter newlines('\n');
  for (int blocks = 0; end - p >= 16; p += 16) {
    newlines.add(p);
    if (++blocks == byte_scan::Counter::kMaxBlocks) {
      lf += newlines.take();
      blocks = 0;
    }
    unsigned m = byte_scan::high_or_eq_mask(p, '\r');
    if (next > p) m &= next - p >= 16 ? 0 : ~0u << (next - p);   // the rest of a sequence
    while (m) {
      int i = byte_scan::lowest_bit(m);
      next = p + i + look(p + i);
      m &= next - p >= 16 ? 0 : ~0u << (next - p);
    }
  }
  lf += newlines.take() + byte_scan::count(p, end, '\n');
  for (p = p > next ? p : next; p < end;)
    p += *p >= 0x80 || *p == '\r' ? look(p) : 1;
  lf -= crlf;   // the LFs left are lone ones
  int type;
  if (utf8 > other) type = kFileUtf8;
  else if (iso > other) type = kFileIso;
  else if (other <= len / 100) type = kFilePlain;
  else type = kFileBinary;
  // Line ends are a property of text: a binary file keeps its CR bytes as they are.
  if (type != kFileBinary && crlf > lf / 2) type |= kFileCrlf;
  return type;
}

int64_t BufferView::utf2iso(unsigned char* buf, int64_t len, bool set_flags) {
  int t = file_type(buf, len);
  bool crlf = (t & kFileCrlf) != 0;
  bool utf8 = (t & kFileUtf8) && convert_utf8;
  if (set_flags) {
    file_flags = t;
    write_crlf = crlf;
    octal = (t & kFileBinary) != 0;
    utf8_file = utf8;
  }
  int drop_cr = crlf && detect_encoding ? 1 : 0;
  // only a CR before a LF is a line end; a lone CR is text
  if (utf8 || drop_cr) return decode(buf, buf, len, drop_cr, utf8, false);
  return len;
}

int BufferView::utf2iso(const unsigned char* src, unsigned char* dst, int len) {
  if (!src || !dst || len <= 0) return 0;
  return (int)decode(src, dst, len, 2, true, true);
}

int64_t BufferView::iso2utf8(const unsigned char* src, unsigned char* dst, int64_t len) {
  const unsigned char* p = src;
  const unsigned char* end = src + len;
  unsigned char* w = dst;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      *w++ = *p++;
      continue;
    }
    if (c <= 0x9F) {
      const UTF8Code& row = utf8_emojis[c - 0x80];
      if (c - 0x80 < n_emojis && row.text) {
        memcpy(w, row.text, (size_t)row.len);
        w += row.len;
      }
      p++;
      continue;
    }
    if (c == 0xA4 || c == 0xAA || c == 0xBA || c == 0xB4) {
      const UTF8Code& row = utf8_symbols[c == 0xA4 ? 0 : c == 0xAA ? 1 : c == 0xBA ? 2 : 3];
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
    int n = seq_len(p, end);   // a raw sequence kept from the input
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
