#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "widget/nuv_widget.h"
#include "core/text/raw_ranges.h"

// Text nobody edited is written back byte for byte; text typed or pasted is written as the
// characters it is.

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

Bytes read_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_bytes(const std::string& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << b;
}

class UntouchedTextTest : public ::testing::Test {
protected:
  std::string dir;
  char saved_charset[64];
  void SetUp() override {
    char t[] = "/tmp/nuvk-untouched-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    memcpy(saved_charset, NuvWidget::user_charset, sizeof saved_charset);
    strcpy(NuvWidget::user_charset, "UTF-8");
  }
  void TearDown() override {
    memcpy(NuvWidget::user_charset, saved_charset, sizeof saved_charset);
    fs::remove_all(dir);
  }
  std::string path(const char* name) const { return dir + "/" + name; }

  // Loads the bytes, saves them with no edit and gives what was written.
  Bytes load_and_save(const Bytes& bytes, NuvWidget& w) {
    std::string p = path("f");
    write_bytes(p, bytes);
    EXPECT_TRUE(w.load_file(p.c_str()));
    EXPECT_TRUE(w.save_file(p.c_str()));
    return read_bytes(p);
  }
  Bytes saved(NuvWidget& w) {
    std::string p = path("out");
    EXPECT_TRUE(w.save_file(p.c_str()));
    return read_bytes(p);
  }
};

// What is drawn: the buffer as UTF-8, a byte that is no character as U+FFFD.
Bytes shown(const NuvWidget& w) {
  Bytes out((size_t)(w.length() * 4 + 1), '\0');
  int64_t n = w.to_utf8(w.buf_start, w.length(), (unsigned char*)&out[0], false);
  out.resize((size_t)n);
  return out;
}

}  // namespace

TEST_F(UntouchedTextTest, FilesOpenedAndSavedWithoutAnEditKeepTheirBytes) {
  struct Case {
    const char* what;
    Bytes file;
    const char* shown;   // null: as the file
  };
  const Case cases[] = {
      {"guillemets around accented capitals", "\xC2\xAB\xC3\x89T\xC3\x89\xC2\xBB\n", nullptr},
      {"a letter before two emoji", "caf\xC3\xA9\xF0\x9F\x98\x80\xF0\x9F\x98\x80 ok\n", nullptr},
      {"a capital before an emoji", "CAF\xC3\x89\xF0\x9F\x98\x80\n", nullptr},
      {"A-tilde before the copyright sign", "\xC3\x83\xC2\xA9\n", nullptr},
      {"e-acute before the cent and pound signs", "\xC3\xA9\xC2\xA2\xC2\xA3\n", nullptr},
      {"a stray ff", "\xC3\xA9t\xC3\xA9 \xFF\n", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\n"},
      {"a stray continuation byte", "\xC3\xA9t\xC3\xA9 \x80\n", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\n"},
      {"a stray a9", "\xC3\xA9t\xC3\xA9 \xA9\n", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\n"},
      {"a lone c3 before a newline", "\xC3\xA9t\xC3\xA9 \xC3\nx", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\nx"},
      {"a cut sequence at the end", "\xC3\xA9t\xC3\xA9 \xE4\xB8", "\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"CJK and a crab", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\xA6\x80\n", nullptr},
      {"a Latin-1 file holding one valid pair", "d\xE9j\xE0 vu, \xC3\xA9 na\xEFve\n",
       "d\xC3\xA9j\xC3\xA0 vu, \xC3\x83\xC2\xA9 na\xC3\xAFve\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    std::string p = path("f");
    write_bytes(p, c.file);
    ASSERT_TRUE(w.load_file(p.c_str()));
    EXPECT_EQ(shown(w), c.shown ? Bytes(c.shown) : c.file);
    ASSERT_TRUE(w.save_file(p.c_str()));
    EXPECT_EQ(read_bytes(p), c.file);
  }
}

TEST_F(UntouchedTextTest, ALatinOneFileWithOneValidPairStaysLatinOne) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  Bytes file = "d\xE9j\xE0 vu, \xC3\xA9 na\xEFve\n";
  EXPECT_EQ(load_and_save(file, w), file);
  EXPECT_EQ(w.file_flags & 3, NuvWidget::kFileIso);
  EXPECT_FALSE(w.utf8_file);
}

// Typed and pasted characters are written as what they are, next to what nobody edited.
TEST_F(UntouchedTextTest, InsertedTextIsWrittenAsItsCharacters) {
  {
    SCOPED_TRACE("typed e-acute, euro and right quote into a UTF-8 buffer");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    load_and_save("\xE4\xB8\xAD\n", w);
    w.move_point_to(w.buf_start);
    for (unsigned char c : {0xE9, 0xA4, 0xB4}) ASSERT_TRUE(w.insert_string(&c, 1));
    EXPECT_EQ(saved(w), "\xC3\xA9\xE2\x82\xAC\xE2\x80\x99\xE4\xB8\xAD\n");
  }
  {
    SCOPED_TRACE("a Latin-1 file inserted into a UTF-8 buffer");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    load_and_save("\xC3\xA9\n", w);
    std::string latin = path("latin");
    write_bytes(latin, "\xE9\xA4\xB4 caf\xE9 na\xEFve \xE0 la cr\xE8me\n");
    FILE* fp = fopen(latin.c_str(), "rb");
    ASSERT_TRUE(fp);
    ASSERT_TRUE(w.insert_file(fp, latin.c_str(), false));
    fclose(fp);
    EXPECT_EQ(saved(w), "\xC3\xA9\xE2\x82\xAC\xE2\x80\x99 caf\xC3\xA9 na\xC3\xAFve \xC3\xA0 la "
                        "cr\xC3\xA8me\n\xC3\xA9\n");
  }
  {
    SCOPED_TRACE("a new buffer takes the locale's encoding");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    const char* text = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE2\x82\xAC" "5 \xC5\x82\xE4\xB8\xAD";
    w.paste(text, (int)strlen(text));
    EXPECT_EQ(saved(w), text);
    EXPECT_TRUE(w.utf8_file);
    EXPECT_EQ(w.file_flags & 7, NuvWidget::kFileUtf8);
  }
  {
    SCOPED_TRACE("a plain file keeps its stray byte when it takes UTF-8");
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    Bytes file(300, 'a');
    file += "\xFF\n";
    EXPECT_EQ(load_and_save(file, w), file);
    EXPECT_FALSE(w.utf8_file);
    w.move_point_to(w.buf_start);
    unsigned char e = 0xE9;
    ASSERT_TRUE(w.insert_string(&e, 1));
    EXPECT_EQ(saved(w), "\xC3\xA9" + file);
    EXPECT_TRUE(w.utf8_file);
  }
}

// Undo, redo, yank and the case commands put back bytes that were raw: they stay raw.
TEST_F(UntouchedTextTest, TextPutBackStaysRaw) {
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  Bytes file = "x \xE4\xB8\xAD\xC3\xA9\xF0\x9F\x98\x80 y\n";
  load_and_save(file, w);
  w.move_point_to(w.buf_start + 2);
  w.undo_write_block(NuvWidget::kUndoCommand, 2, nullptr, 0, nullptr);
  ASSERT_TRUE(w.delete_char(5));   // the CJK character, e-acute and the emoji
  EXPECT_EQ(saved(w), "x  y\n");
  bool file_event = false;
  ASSERT_TRUE(w.undo_block(file_event));
  EXPECT_EQ(saved(w), file);
  w.move_point_to(w.buf_start);
  ASSERT_TRUE(w.upper_case_word(1, nullptr));
  ASSERT_TRUE(w.upper_case_word(1, nullptr));
  EXPECT_EQ(saved(w), "X \xE4\xB8\xAD\xC3\x89\xF0\x9F\x98\x80 y\n");
}

// Random mixes of ASCII, Latin-1 letters, symbols, emoji, CJK and bytes of no encoding: loaded
// and saved they give back their bytes; with pasted text inserted at random character
// boundaries, the file is the old bytes with the pasted UTF-8 in between.
TEST_F(UntouchedTextTest, RandomMixesRoundTrip) {
  const char* pieces[] = {
      "a", "word ", "\n", "\t", "\xC3\xA9", "\xC3\x89", "\xC3\xBF", "\xC2\xAB", "\xC2\xBB",
      "\xE2\x82\xAC", "\xE2\x80\x99", "\xC2\xA9", "\xC2\xA4", "\xC5\x93", "\xF0\x9F\x98\x80",
      "\xF0\x9F\x8E\x82", "\xF0\x9F\xA6\x80", "\xE4\xB8\xAD", "\xE6\x96\x87", "\xC5\x82",
      "\xCE\xB1", "\xFF", "\x80", "\xA9", "\xC3", "\xE4\xB8", "\xE9", "\xE0", "\xF8",
  };
  const char* inserts[] = {"\xC5\x82", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9",
                           "\xE2\x82\xAC\xE2\x80\x99", "z", "\xC3\x89\xC2\xBB", "\xF0\x9F\xA6\x80"};
  const int n_pieces = (int)(sizeof pieces / sizeof *pieces);
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    // a few rounds are mostly bytes of no encoding, so that both readings are tried
    int invalid_bias = round % 5 == 0 ? 21 : 0;
    Bytes file;
    int len = 1 + (int)(rng() % 40);
    for (int i = 0; i < len; i++) {
      int k = invalid_bias && rng() % 2 ? invalid_bias + (int)(rng() % (n_pieces - invalid_bias))
                                        : (int)(rng() % n_pieces);
      file += pieces[k];
    }
    SCOPED_TRACE(::testing::PrintToString(file));
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    ASSERT_EQ(load_and_save(file, w), file);
    if (!w.utf8_file || w.octal) continue;
    // the insertion, checked against the bytes of both sides as they are written
    for (int k = 0; k < 3; k++) {
      int64_t at = (int64_t)(rng() % (uint64_t)(w.length() + 1));
      while (!w.raw_boundary(w.buf_start + at)) at--;
      Bytes before = saved(w);
      Bytes out((size_t)(w.length() * 4 + 16), '\0');
      int64_t head = w.to_utf8(w.buf_start, at, (unsigned char*)&out[0], true);
      const char* ins = inserts[rng() % (sizeof inserts / sizeof *inserts)];
      w.move_point_to(w.buf_start + at);
      w.paste(ins, (int)strlen(ins));
      EXPECT_EQ(saved(w), before.substr(0, (size_t)head) + ins + before.substr((size_t)head));
    }
  }
}
