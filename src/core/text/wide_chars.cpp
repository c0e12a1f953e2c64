/*
 * Gives the column width of code points and UTF-8 text by asking wcwidth under a C.UTF-8 locale,
 * switched in for the calling thread and restored after each query. wide_char caches answers per
 * page of 256 code points, filling a page on first use; utf8_columns decodes with decode_utf8 and
 * uses grapheme clusters to decide how many columns each character or cluster takes.
 */
#include "core/text/wide_chars.h"

#include "core/text/grapheme.h"

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <locale.h>

namespace {

// 0x110000 >> 8 gives 4352 pages, covering every code point.
const unsigned kPages = 0x110000 >> 8;
// Per page of 256 code points: 0 not looked at yet, 1 none wide, 2 some (then the bits).
unsigned char page_state[kPages];
// Eight 32-bit words, one bit per code point, allocated only for pages in state 2.
uint32_t* page_bits[kPages];

void fill_page(unsigned page) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  locale_t old = utf8 ? uselocale(utf8) : (locale_t)0;
  uint32_t bits[8] = {};
  bool any = false;
  for (unsigned i = 0; i < 256; i++)
    if (wcwidth((wchar_t)(page << 8 | i)) == 2) {
      bits[i >> 5] |= 1u << (i & 31);
      any = true;
    }
  if (utf8) uselocale(old);
  if (any) {
    page_bits[page] = new uint32_t[8];
    for (int i = 0; i < 8; i++) page_bits[page][i] = bits[i];
  }
  page_state[page] = any ? 2 : 1;
}

}  // namespace

bool wide_char(unsigned cp) {
  if (cp < 0x1100 || cp >= 0x110000) return false;
  unsigned page = cp >> 8;
  if (!page_state[page]) fill_page(page);
  if (page_state[page] == 1) return false;
  unsigned i = cp & 255;
  // For 0x4E00 the page is 0x4E and i is 0, so the answer is bit 0 of word 0.
  return page_bits[page][i >> 5] >> (i & 31) & 1;
}

bool zero_width_char(unsigned cp) {
  if (cp < 0x300 || cp >= 0x110000) return false;
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (!utf8) return false;
  locale_t old = uselocale(utf8);
  bool zero = wcwidth((wchar_t)cp) == 0;
  uselocale(old);
  return zero;
}

unsigned decode_utf8(const unsigned char* s, int len, int& n) {
  n = 1;
  unsigned c = s[0];
  if (c < 0x80 || len < 2) return c;
  int need = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (c >= 0xF5 || !need || need > len) return c;
  // The lead byte keeps 7 minus need bits: for E2 82 AC that gives 0x02, then 0x82, then 0x20AC.
  unsigned cp = c & (0x7F >> need);
  for (int i = 1; i < need; i++) {
    if ((s[i] & 0xC0) != 0x80) return c;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  n = need;
  return cp;
}

// A cluster takes the columns of its first character, an emoji picture two.
int utf8_columns(const char* s, int len) {
  const unsigned char* u = (const unsigned char*)s;
  int columns = 0;
  for (int i = 0, n; i < len; i += n) {
    // A lone ASCII byte is one column unless a non-ASCII byte follows it, which might join it in a
    // cluster.
    if (u[i] < 0x80 && (i + 1 >= len || u[i + 1] < 0x80)) {
      n = 1;
      columns++;
      continue;
    }
    int end = (int)grapheme::utf8_cluster_end(s, (size_t)len, (size_t)i);
    unsigned cp = decode_utf8(u + i, len - i, n);
    if (end > i + n || grapheme::emoji_presentation(cp)) {
      columns += grapheme::emoji_cluster(s + i, end - i) || wide_char(cp) ? 2 : 1;
      n = end - i;
      continue;
    }
    columns += wide_char(cp) ? 2 : 1;
  }
  return columns;
}
