// The symbol and emoji lookups: whole rows only, never past the end of the text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/buffer_view.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  bool emoji;
  int code;       // 0: no row
  int consumed;   // bytes p advances
};

TEST(SymbolCodes, RowsMatchWholeAndWithinTheText) {
  const Case cases[] = {
      {"euro", "\xE2\x82\xAC", false, 0xA4, 3},
      {"right quote", "\xE2\x80\x99x", false, 0xB4, 3},
      {"OE", "\xC5\x92", false, 0xAA, 2},
      {"inverted question mark, last row", "\xC2\xBF", false, 0xBF, 2},
      {"plain letter", "a", false, 0, 0},
      {"euro cut short", "\xE2\x82", false, 0, 0},
      {"grinning face", "\xF0\x9F\x98\x80!", true, 0x80, 4},
      {"last emoji", "\xF0\x9F\x98\xAF", true, 0x9F, 4},
      {"emoji cut short", "\xF0\x9F\x98", true, 0, 0},
      {"not in the table", "\xF0\x9F\x98\xB0", true, 0, 0},
      {"symbol text is no emoji", "\xE2\x82\xAC", true, 0, 0},
  };
  for (const Case& c : cases) {
    // an exact-size heap copy: a read past its end is caught by the sanitizer
    unsigned char* buf = new unsigned char[c.text.size()];
    memcpy(buf, c.text.data(), c.text.size());
    const unsigned char* p = buf;
    // len starts at 10 so the test can see what each call takes off it: on a match it drops by the
    // bytes consumed minus one, so the euro's three bytes leave 8, and with no match it stays 10.
    int len = 10;
    // The emoji lookup is not given the symbol rows, so the euro text it receives in the last case
    // matches nothing.
    int code = c.emoji ? BufferView::utf8_to_emoji(p, buf + c.text.size(), &len)
                       : BufferView::utf8_to_symbol(p, buf + c.text.size(), &len);
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(p - buf, c.consumed) << c.name;
    EXPECT_EQ(len, c.consumed ? 10 - (c.consumed - 1) : 10) << c.name;
    delete[] buf;
  }
}

// With the length pointer left out the euro still matches. An end equal to the start is an empty
// range, which returns 0 and leaves p where it was.
TEST(SymbolCodes, LengthIsOptionalAndAnEmptyRangeMatchesNothing) {
  const unsigned char euro[] = {0xE2, 0x82, 0xAC};
  const unsigned char* p = euro;
  EXPECT_EQ(BufferView::utf8_to_symbol(p, euro + 3), 0xA4);
  EXPECT_EQ(p, euro + 3);
  p = euro;
  EXPECT_EQ(BufferView::utf8_to_symbol(p, euro), 0);
  EXPECT_EQ(p, euro);
}

// symbol_to_utf8 maps a code back to its row index in utf8_symbols, and the loop round-trips the
// code stored in each of rows 0 to 3.
TEST(SymbolCodes, SlotBytesGiveTheirRow) {
  EXPECT_EQ(BufferView::symbol_to_utf8(0xA4), 0);
  EXPECT_EQ(BufferView::symbol_to_utf8(0xAA), 1);
  EXPECT_EQ(BufferView::symbol_to_utf8(0xBA), 2);
  EXPECT_EQ(BufferView::symbol_to_utf8(0xB4), 3);
  for (int r = 0; r < 4; r++) {
    unsigned char c = BufferView::utf8_symbols[r].code;
    EXPECT_EQ(BufferView::symbol_to_utf8(c), r);
  }
}

}  // namespace
