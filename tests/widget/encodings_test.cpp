#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/text/file_decoding.h"
#include "core/text/raw_ranges.h"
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
      // Latin-1 letters outside the French ones, inside words: text, not binary.
      {"German in ISO-8859", "Gr\xF6\xDF" "e und \xDC" "ber\n", 1},
      {"Spanish in ISO-8859", "ma\xF1" "ana\r\nse\xF1or\r\n", 1 | 16},
      {"high letters between symbols", "\x01\xF6\x02\xDF\x03\xDC\n", 8},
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

// Classification and conversion go 16 bytes at a time: whatever stands where a block ends, or
// in the last bytes of the text, must count as it does anywhere else. Each piece is set in ASCII
// at every offset with every length of ASCII after it (short texts, so that a single stray
// byte counted as "other" makes a binary file and shows).
TEST(EncodingsTest, FileTypeIsTheSameAtEveryAlignment) {
  struct Case { const char* name; Bytes piece; int type; bool at_end; };
  const Case cases[] = {
      {"2-byte sequence", "\xC3\xA9", 2, false},
      {"3-byte sequence", "\xE2\x82\xAC", 2, false},
      {"4-byte sequence", "\xF0\x9F\x98\x80", 2, false},
      {"a lone byte right after a sequence", "\xC3\xA9\xFF", 8, false},
      {"ISO-8859 letter after a sequence", "\xC3\xA9\xE9", 2, false},
      {"CR-LF pair", "\r\nx\n", 4 | 16, false},
      {"CR before a CR-LF pair", "\r\r\n\n", 4 | 16, false},
      {"lead byte before CR-LF", "\xD7\r\n", 8, false},
      {"sequence cut by the end", "\xE2\x82", 8, true},
      {"lead byte at the end", "\xC3\xA9\xC3\xA9\xF0", 2, true},
  };
  for (const Case& c : cases)
    for (int before = 0; before <= 40; before++)
      for (int after = 0; after <= (c.at_end ? 0 : 20); after++) {
        Bytes text = Bytes(before, 'a') + c.piece + Bytes(after, 'b');
        ASSERT_EQ(type_of(text), c.type) << c.name << " after " << before << " bytes, before "
                                         << after;
      }
}

// The converted text is written over the file's bytes as it is read; once a conversion has
// shortened it, every later byte moves, by a distance that grows with each one. Pieces are set
// after 0 to 17 such conversions, at every offset, with every length of ASCII after them.
TEST(EncodingsTest, ConversionIsTheSameAtEveryAlignmentAndShift) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  struct Case { const char* name; Bytes piece; Bytes internal; bool at_end; };
  const Case cases[] = {
      {"symbols, CJK and emoji", "caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80",
       "caf\xE9 \xA4 \xE4\xB8\xAD \x80", false},
      {"CR-LF line end", "x\xC3\xA9\r\n", "x\xE9\n", false},
      // (three sequences before the broken ones keep the text UTF-8)
      {"broken lead byte before a newline", "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\n",
       "\xE9\xE9\xE9\xE2\x82\n", false},
      {"sequence cut by the end", "\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82", "\xE9\xE9\xE9\xE2\x82", true},
      {"emoji cut by the end", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9F\x98",
       "\xE9\xE9\xE9\xE9\xF0\x9F\x98", true},
  };
  for (const Case& c : cases)
    for (int shift : {0, 1, 2, 3, 7, 15, 16, 17})
      for (int before = 0; before <= 33; before++)
        for (int after = 0; after <= (c.at_end ? 0 : 17); after++) {
          Bytes pad_before = repeat("\xC3\xA9", shift) + Bytes(before, 'a');
          Bytes text = pad_before + c.piece + Bytes(after, 'b');
          Bytes expected =
              repeat("\xE9", shift) + Bytes(before, 'a') + c.internal + Bytes(after, 'b');
          ASSERT_EQ(load(w, text), expected) << c.name << " shift " << shift << " after " << before
                                             << " bytes, before " << after;
          ASSERT_EQ(w.file_flags & 3, 2) << c.name;
        }
}

// The same for ISO-8859 text with CR-LF line ends, where only the CRs go, and for keyboard
// text, converted into a separate array of exactly the input's size.
TEST(EncodingsTest, CrRemovalAndKeyboardTextAtEveryAlignment) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  for (int before = 0; before <= 40; before++)
    for (int after = 0; after <= 20; after++) {
      Bytes a(before, 'a'), b(after, 'b');
      ASSERT_EQ(load(w, a + "\xE9\r\n\r\xE9\r\n" + b), a + "\xE9\n\r\xE9\n" + b)
          << before << " " << after;
      ASSERT_EQ(w.file_flags, 1 | 16);

      Bytes in = a + "\xE2\x82\xAC\r\n\xCE\xBC" + b;
      unsigned char* src = new unsigned char[in.size()];
      unsigned char* dst = new unsigned char[in.size()];
      memcpy(src, in.data(), in.size());
      int n = NuvWidget::utf2iso(src, dst, (int)in.size());
      ASSERT_EQ(Bytes((char*)dst, (size_t)n), a + "\xA4\n\xB5" + b) << before << " " << after;
      delete[] src;
      delete[] dst;
    }
}

// A large file is looked at, then decoded, a piece at a time between events: every piece size
// gives the text, the flags and the raw bytes of one go, whatever a piece cuts (a sequence, a
// CR-LF, a run of CRs, a broken sequence), and a look stopped half way decodes what it saw.
TEST(EncodingsTest, DecodingInPiecesGivesTheTextOfOneGo) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  auto raw_text = [](const RawRanges& r) {
    std::string s;
    for (int64_t i = 0; i < r.count(); i++)
      s += std::to_string(r.at(i).start) + "-" + std::to_string(r.at(i).end) + " ";
    return s;
  };
  struct Case { const char* name; Bytes text; };
  const Case cases[] = {
      {"UTF-8 with CR-LF", repeat("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\r\n", 9)},
      {"Latin-1 with CR-LF", repeat("Stra\xDF" "e \xE9t\xE9\r\n\r\n", 9)},
      {"mixed line ends keep their CRs", repeat("a\r\nb\n\r\r\n", 9)},
      {"broken sequences among good ones",
       repeat("\xC3\xA9\xC3\xA9\xC3\xA9\xE2\x82\n\xF0\x9F\x98x\xC3\xA9", 7)},
      {"binary", kPngHead + repeat(Bytes("\0\xff\r\n\x80", 5), 9)},
      {"ASCII", repeat("the house is red\n", 9)},
  };
  for (const Case& c : cases) {
    RawRanges whole_raw;
    Bytes buf = c.text;
    int64_t n = w.utf2iso((unsigned char*)&buf[0], (int64_t)buf.size(), true, &whole_raw);
    const Bytes whole = buf.substr(0, (size_t)n);
    const int flags = w.file_flags;
    const bool crlf = w.write_crlf, utf8 = w.utf8_file, kept_crs = w.buffer->cr_line_ends;
    for (int piece : {1, 2, 3, 5, 16, 17, 40}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      w.file_flags = 0;
      w.write_crlf = w.utf8_file = w.buffer->cr_line_ends = false;
      Bytes data = c.text;
      FileDecoding d((unsigned char*)&data[0], (int64_t)data.size());
      int looks = 0;
      for (int64_t at = piece; !d.classify(at); at += piece) looks++;
      EXPECT_GE(looks, piece < 16 ? 1 : 0);
      d.choose(w, true);
      RawRanges raw;
      while (!d.done()) {
        int64_t before = d.decoded();
        d.decode(d.read() + piece, &raw, d.decoded());
        ASSERT_GE(d.decoded(), before);
        // the text so far is a start of the whole
        ASSERT_EQ(data.substr(0, (size_t)d.decoded()), whole.substr(0, (size_t)d.decoded()));
      }
      EXPECT_EQ(data.substr(0, (size_t)d.decoded()), whole);
      EXPECT_EQ(w.file_flags, flags);
      EXPECT_EQ(w.write_crlf, crlf);
      EXPECT_EQ(w.utf8_file, utf8);
      EXPECT_EQ(w.buffer->cr_line_ends, kept_crs);
      EXPECT_EQ(raw_text(raw), raw_text(whole_raw));
    }
  }
  // Stopped after a look at the first 32 bytes (two blocks): the reading is chosen from them,
  // the rest left out.
  Bytes data = "caf\xC3\xA9 \xC3\xA9t\xC3\xA9 caf\xC3\xA9 \xC3\xA9t\xC3\xA9 x\r\n" + Bytes(200, 'a');
  FileDecoding d((unsigned char*)&data[0], (int64_t)data.size());
  EXPECT_FALSE(d.classify(32));
  d.cut();
  d.choose(w, true);
  EXPECT_EQ(w.file_flags & 3, 2);
  d.decode(1000, nullptr, 0);
  EXPECT_TRUE(d.done());
  EXPECT_EQ(data.substr(0, (size_t)d.decoded()), "caf\xE9 \xE9t\xE9 caf\xE9 \xE9t\xE9 x\naaaaa");
}

// Long runs of plain ASCII are looked at and copied four blocks at a time: a piece after 0 to
// 140 bytes of ASCII, with or without earlier conversions shifting the text, into the same array
// or one before it (as a load decodes), gives the type and text it gives anywhere.
TEST(EncodingsTest, LongRunsOfAsciiAtEveryLengthAndShift) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  struct Case { const char* name; Bytes piece; Bytes internal; int type; };
  const Case cases[] = {
      {"2-byte sequence", "\xC3\xA9", "\xE9", 2},
      {"emoji", "\xF0\x9F\x98\x80", "\x80", 2},
      {"CR-LF", "\xC3\xA9\r\n", "\xE9\n", 2 | 16},
      {"Latin-1 letter", "\xE9t\xE9", "\xE9t\xE9", 1},
      {"lone CR kept", "\xC3\xA9\r\r\n", "\xE9\r\n", 2 | 16},
  };
  for (const Case& c : cases)
    for (int shift : {0, 1, 5})
      for (int before = 0; before <= 140; before++)
        for (int after : {0, 1, 63, 64, 65, 130}) {
          const Bytes lead = c.type & 1 ? repeat("\xE9", shift) : repeat("\xC3\xA9", shift);
          const Bytes text = lead + Bytes(before, 'a') + c.piece + Bytes(after, 'b');
          const Bytes expected =
              repeat("\xE9", shift) + Bytes(before, 'a') + c.internal + Bytes(after, 'b');
          SCOPED_TRACE(std::string(c.name) + " shift " + std::to_string(shift) + " after " +
                       std::to_string(before) + " bytes, before " + std::to_string(after));
          ASSERT_EQ(type_of(text), c.type);
          ASSERT_EQ(load(w, text), expected);
          // decoded into room 3 bytes before the file's bytes
          Bytes room = "xyz" + text;
          FileDecoding d((unsigned char*)&room[3], (int64_t)text.size(), (unsigned char*)&room[0]);
          d.classify((int64_t)text.size());
          d.choose(w, false);
          d.decode((int64_t)text.size(), nullptr, 0);
          ASSERT_EQ(room.substr(0, (size_t)d.decoded()), expected);
        }
}

// The line ends are counted through any length of lines: CR-LF is the file's ending when its
// pairs are more than half its lone LFs, however many newlines stand between.
TEST(EncodingsTest, LineEndsAreCountedThroughLongTexts) {
  for (int lone : {600, 5000, 70001})
    for (const Bytes& line : {Bytes(""), Bytes("some words of a line"), Bytes(70, 'x')}) {
      const int half = lone / 2;
      for (int pairs : {half, half + 1}) {
        const Bytes text = repeat(line + "\r\n", pairs) + repeat(line + "\n", lone);
        SCOPED_TRACE(std::to_string(pairs) + " pairs, " + std::to_string(lone) + " lone LFs, " +
                     std::to_string(line.size()) + "-byte lines");
        EXPECT_EQ(type_of(text), pairs > half ? 4 | 16 : 4);
      }
    }
}
