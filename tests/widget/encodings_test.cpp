#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "widget/nuv_widget.h"

namespace {

using Bytes = std::string;

// Conversions run on heap copies of the exact size, so that a read past the end is caught.
Bytes load(NuvWidget& w, const Bytes& in, bool set_flags = true) {
  unsigned char* buf = new unsigned char[in.size() ? in.size() : 1];
  memcpy(buf, in.data(), in.size());
  int64_t n = w.utf2iso(buf, (int64_t)in.size(), set_flags);
  Bytes out((char*)buf, (size_t)n);
  delete[] buf;
  return out;
}

Bytes save(const Bytes& in) {
  unsigned char* src = new unsigned char[in.size() ? in.size() : 1];
  memcpy(src, in.data(), in.size());
  unsigned char* dst = new unsigned char[4 * in.size() + 1];
  int64_t n = NuvWidget::iso2utf8(src, dst, (int64_t)in.size());
  Bytes out((char*)dst, (size_t)n);
  delete[] src;
  delete[] dst;
  return out;
}

Bytes keyboard(const Bytes& in) {
  unsigned char* src = new unsigned char[in.size() ? in.size() : 1];
  memcpy(src, in.data(), in.size());
  unsigned char* dst = new unsigned char[in.size() + 1];
  int n = NuvWidget::utf2iso(src, dst, (int)in.size());
  Bytes out((char*)dst, (size_t)n);
  delete[] src;
  delete[] dst;
  return out;
}

int type_of(const Bytes& b) { return NuvWidget::file_type((const unsigned char*)b.data(), (int64_t)b.size()); }

Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; i++) out += b;
  return out;
}

const Bytes kPngHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1f\xf3\xff\x61", 33);

}  // namespace

TEST(EncodingsTest, FileType) {
  Bytes ascii(1000, 'a');
  Bytes ten_ff = ascii, eleven_ff = ascii;
  for (int i = 0; i < 10; i++) ten_ff[i * 50] = '\xff';
  for (int i = 0; i < 11; i++) eleven_ff[i * 50] = '\xff';
  struct Case { const char* name; Bytes content; int type; };
  const Case cases[] = {
      {"empty", "", 4},
      {"ascii", "hello\nworld\n", 4},
      {"10 CR-LF and 10 LF", repeat("x\r\n", 10) + repeat("y\n", 10), 4 | 16},
      {"10 CR-LF and 21 LF", repeat("x\r\n", 10) + repeat("y\n", 21), 4},
      {"10 bytes 0xFF in 1000", ten_ff, 4},
      {"11 bytes 0xFF in 1000", eleven_ff, 8},
      {"e-acute in UTF-8", "caf\xC3\xA9\n", 2},
      {"e-acute in ISO-8859", "caf\xE9\n", 1},
      {"UTF-8 with CR-LF", "caf\xC3\xA9\r\n", 2 | 16},
      {"4-byte emoji", "\xF0\x9F\x98\x80", 2},
      {"truncated sequence at the end", "ab\xE2\x82", 8},
      {"lead byte before a newline", "\xC3\n", 8},
      {"binary with CR-LF keeps no CR-LF bit", kPngHead, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(type_of(c.content), c.type) << c.name;
}

// Internally A4 20 E4 B8 AD 20 80 0A: the euro and the emoji have one-byte codes, the CJK
// character has none and stays raw.
TEST(EncodingsTest, RoundTripOfSymbolsEmojiAndRawSequences) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  const Bytes file("\xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\n");
  const Bytes internal("\xA4 \xE4\xB8\xAD \x80\n");
  EXPECT_EQ(load(w, file), internal);
  EXPECT_EQ(w.file_flags, 2);
  EXPECT_TRUE(w.utf8_file);
  EXPECT_FALSE(w.write_crlf);
  EXPECT_FALSE(w.octal);
  EXPECT_EQ(save(internal), file);
}

TEST(EncodingsTest, EveryTableRowConvertsBothWays) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  for (int i = 0; i < 32; i++)
    for (const UTF8Code* row : {&NuvWidget::utf8_symbols[i], &NuvWidget::utf8_emojis[i]}) {
      Bytes utf(row->text, row->len);
      Bytes code(1, (char)row->code);
      EXPECT_EQ(load(w, utf + "\n"), code + "\n") << i;
      EXPECT_EQ(save(code), utf) << i;
    }
  EXPECT_EQ(NuvWidget::utf8_emojis[5].code, 0x85);
  EXPECT_EQ(Bytes(NuvWidget::utf8_emojis[5].text), "\xF0\x9F\x8E\x82");   // U+1F382
}

// Characters whose single byte is taken by a special slot or an emoji keep their UTF-8 form.
TEST(EncodingsTest, LatinOneCharactersOfTheSpecialSlotsSurvive) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  const Bytes cases[] = {"\xC2\xA4", "\xC2\xAA", "\xC2\xB4", "\xC2\xBA", "\xC2\x80", "\xC2\x85",
                         "\xC2\x9F", "\xC2\xA0", "\xC3\xA9", "\xC3\xBF"};
  for (const Bytes& c : cases) {
    Bytes file = "x" + c + " \xE2\x82\xAC\n";
    EXPECT_EQ(save(load(w, file)), file) << (unsigned char)c[1] + 0;
  }
  EXPECT_EQ(load(w, "\xC2\xA4\xE2\x82\xAC\n"), "\xC2\xA4\xA4\n");
}

TEST(EncodingsTest, BrokenSequencesTakeNothingThatFollows) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.convert_utf8 = true;
  const Bytes utf8_context = repeat("\xC3\xA9", 8);
  struct Case { Bytes in; Bytes out; };
  const Case cases[] = {
      {"\xC3\n", "\xC3\n"},                       // a lead byte does not eat the newline
      {"\xE2\x82\n", "\xE2\x82\n"},
      {"\xF0\x9F\x98\n", "\xF0\x9F\x98\n"},
      {"ab\xE2\x82", "ab\xE2\x82"},               // truncated at the very end
      {"ab\xF0", "ab\xF0"},
      {"ab\xC3", "ab\xC3"},
  };
  for (const Case& c : cases) {
    Bytes out = load(w, utf8_context + c.in);
    EXPECT_EQ(w.file_flags & 2, 2);
    EXPECT_EQ(out, repeat("\xE9", 8) + c.out);
  }
  // and the writer never reads past the end either
  EXPECT_EQ(save("a\xE4\xB8"), "a\xC3\xA4\xC2\xB8");
  EXPECT_EQ(save("a\xF0"), "a\xC3\xB0");
  EXPECT_EQ(save("\xC3\n"), "\xC3\x83\n");
}

TEST(EncodingsTest, OutputRules) {
  struct Case { Bytes internal; Bytes utf8; };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},             // two Latin-1 bytes read as one raw sequence
      {"\xA0\xB0", "\xC2\xA0\xC2\xB0"},
      {"\xAA\xBA\xB4", "\xC5\x92\xC5\x93\xE2\x80\x99"},
      {"\xFF", "\xC3\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(save(c.internal), c.utf8);
}

// Only a CR before a LF is a line end; other CRs are text and stay.
TEST(EncodingsTest, CrLfIsRemovedOnlyBeforeALineFeed) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.detect_encoding = true;
  EXPECT_EQ(load(w, "a\r\nb\rc\r\r\n"), "a\nb\rc\r\n");
  EXPECT_EQ(w.file_flags, 4 | 16);
  EXPECT_TRUE(w.write_crlf);
  EXPECT_EQ(load(w, "\xE9\r\nb\rc\r\n"), "\xE9\nb\rc\n");   // ISO-8859 text
  EXPECT_EQ(load(w, "\xC3\xA9\r\nb\rc\r\n"), "\xE9\nb\rc\n");   // UTF-8 text
  EXPECT_TRUE(w.write_crlf);

  w.detect_encoding = false;
  EXPECT_EQ(load(w, "a\r\nb\r\n"), "a\r\nb\r\n");
  EXPECT_EQ(load(w, "\xC3\xA9\r\n"), "\xE9\r\n");
}

TEST(EncodingsTest, BinaryContentIsKeptByteForByte) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  Bytes png = kPngHead + repeat(Bytes("\x00\xff\x10\x80\r\n\x9f", 7), 40);
  EXPECT_EQ(load(w, png), png);
  EXPECT_EQ(w.file_flags, 8);
  EXPECT_FALSE(w.write_crlf);
  EXPECT_TRUE(w.octal);
  EXPECT_FALSE(w.utf8_file);
}

TEST(EncodingsTest, ConversionCanBeTurnedOff) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.convert_utf8 = false;
  EXPECT_EQ(load(w, "\xE2\x82\xAC\n"), "\xE2\x82\xAC\n");
  EXPECT_EQ(w.file_flags, 2);
  EXPECT_FALSE(w.utf8_file);
  // without set_flags nothing about the buffer changes
  w.convert_utf8 = true;
  w.file_flags = 0;
  EXPECT_EQ(load(w, "\xE2\x82\xAC\n", false), "\xA4\n");
  EXPECT_EQ(w.file_flags, 0);
}

TEST(EncodingsTest, FlagsReachTheTwinView) {
  NuvWidget* a = new NuvWidget(0, 0, 600, 400, false, nullptr);
  NuvWidget* b = new NuvWidget(0, 0, 600, 400, false, a);
  load(*a, "\xC3\xA9\r\n");
  EXPECT_EQ(b->file_flags, 2 | 16);
  EXPECT_TRUE(b->utf8_file);
  EXPECT_TRUE(b->write_crlf);
  delete b;
  delete a;
}

TEST(EncodingsTest, KeyboardText) {
  struct Case { Bytes in; Bytes out; };
  const Case cases[] = {
      {"a\r\nb\rc", "a\nbc"},               // every CR goes
      {"\xCE\xBC", "\xB5"},                 // Greek mu is the micro sign
      {"\xE2\x82\xAC\xC3\xA9", "\xA4\xE9"},
      {"\xF0\x9F\x98\x80", "\x80"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"x\xC3", "x\xC3"},
  };
  for (const Case& c : cases) EXPECT_EQ(keyboard(c.in), c.out);
}
