// What edits of text with raw characters save: text received by yank or by a replacement takes
// the locale's encoding like typed text, and undo and redo give back exactly which bytes were
// raw. Built without the toolkit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

class ReceivedRawTextTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-received-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    home = tmpl;
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(home.c_str());
    BufferView::undo_dir[0] = 0;
    memcpy(saved_charset, BufferView::user_charset, sizeof saved_charset);
    strcpy(BufferView::user_charset, "UTF-8");
  }
  void TearDown() override {
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    memcpy(BufferView::user_charset, saved_charset, sizeof saved_charset);
    std::filesystem::remove_all(home);
  }
  std::unique_ptr<BufferView> new_view() { return std::make_unique<BufferView>(false, nullptr); }
  std::string saved(BufferView& v) {
    std::string p = home + "/out";
    EXPECT_TRUE(v.save_file(p.c_str()));
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // As the paste handler: UTF-8 decoded, inserted at the cursor, its raw characters marked.
  void paste(BufferView& v, const char* utf8) {
    unsigned char buf[64];
    RawRanges found;
    int n = BufferView::utf2iso(U(utf8), buf, (int)strlen(utf8), &found);
    int64_t at = v.point - v.buf_start;
    ASSERT_TRUE(v.insert_string(buf, n));
    v.mark_raw(at, n, found);
  }
  void command(BufferView& v) {
    v.undo_write_block(BufferView::kUndoCommand, (int)(v.point - v.buf_start), nullptr, 0, nullptr);
  }
  std::string home;
  char* saved_home = nullptr;
  char saved_charset[64];
};

}  // namespace

TEST_F(ReceivedRawTextTest, YankedAndReplacingTextInANewBufferIsSavedAsUtf8) {
  // a letter killed in one buffer and yanked into a new one, then a character without a code
  auto from = new_view();
  paste(*from, "\xc3\xa9\n");
  from->beginning_of_buffer();
  ASSERT_GT(from->kill_line(0), -2);
  auto yanked = new_view();
  ASSERT_EQ(yanked->yank(1), 1);
  EXPECT_EQ(saved(*yanked), "\xc3\xa9");
  paste(*yanked, "\xc5\x82");
  EXPECT_EQ(saved(*yanked), "\xc3\xa9\xc5\x82") << "the yanked letter is no stray byte";

  // a replacement longer than the text it replaces brings the letter in its tail
  auto replaced = new_view();
  ASSERT_TRUE(replaced->insert_string(U("a"), 1));
  ASSERT_TRUE(replaced->replace(replaced->buf_start, 1, U("a\xe9"), 2));
  EXPECT_EQ(saved(*replaced), "a\xc3\xa9");
}

TEST_F(ReceivedRawTextTest, UndoAndRedoGiveBackWhichBytesAreRaw) {
  // A replacement overwrites the start of a raw character and cuts the rest; undoing it puts
  // the whole character back raw.
  auto v = new_view();
  command(*v);
  paste(*v, "\xf0\x9d\x84\x9ex");   // a character without a one-byte code, then x
  command(*v);
  v->undo_write_block(BufferView::kUndoDelete, 0, v->buf_start, 5, v->attr_start);
  ASSERT_TRUE(v->replace(v->buf_start, 5, U("ab"), 2));
  v->undo_write_block(BufferView::kUndoInsert, 0, v->buf_start, 2, nullptr);
  bool file_event = false;
  ASSERT_TRUE(v->undo_block(file_event));
  EXPECT_EQ(v->raw_len_at(v->buf_start), 4);
  EXPECT_EQ(saved(*v), "\xf0\x9d\x84\x9ex");

  // A stray byte removed earlier does not make the same byte typed later raw when its typing
  // is undone and redone: the letter is saved as the letter.
  auto w = new_view();
  command(*w);
  paste(*w, "\xf0");   // no character: kept raw
  ASSERT_EQ(w->raw_len_at(w->buf_start), 1);
  command(*w);
  w->beginning_of_buffer();
  ASSERT_TRUE(w->delete_char(1));
  command(*w);
  ASSERT_TRUE(w->insert_string(U("\xf0"), 1));   // the letter eth
  ASSERT_TRUE(w->undo_block(file_event));
  ASSERT_TRUE(w->redo_block(file_event));
  EXPECT_EQ(w->raw_len_at(w->buf_start), 0);
  EXPECT_EQ(saved(*w), "\xc3\xb0");
}

// Undo puts back exactly the bytes it took out, however long ago: a raw character whose
// removal is no longer remembered comes back whole, and letters that merely look like a
// sequence (an accented letter before a symbol code) come back as letters.
TEST_F(ReceivedRawTextTest, UndoLongAfterTheRemovalKeepsEveryByte) {
  auto v = new_view();
  paste(*v, "\xe4\xb8\xad|\xc3\x89\xe2\x82\xac\n");   // CJK, then E-acute and the euro slot (C9 A4)
  std::string before = saved(*v);
  ASSERT_EQ(before, "\xe4\xb8\xad|\xc3\x89\xe2\x82\xac\n");
  // the first line goes in one command, then many other raw characters come and go
  v->beginning_of_buffer();
  command(*v);
  ASSERT_TRUE(v->delete_char((int)v->length()));
  for (int i = 0; i < 1500; i++) {
    command(*v);
    paste(*v, "\xe6\x96\x87");
    v->move_point_to(v->point - 3);
    ASSERT_TRUE(v->delete_char(3));
  }
  bool file_event = false;
  for (int i = 0; i < 1501; i++) ASSERT_TRUE(v->undo_block(file_event)) << i;
  EXPECT_EQ(saved(*v), before);
}

// An emoji has no byte in a Latin-1 file: a plain buffer that receives one is written as
// UTF-8 whatever the locale says.
TEST_F(ReceivedRawTextTest, AnEmojiInAPlainBufferIsSavedAsUtf8InAnyLocale) {
  strcpy(BufferView::user_charset, "ISO-8859-1");
  auto v = new_view();
  ASSERT_TRUE(v->insert_string(U("ok "), 3));
  const unsigned char smile = 0x80;   // the first emoji code
  ASSERT_TRUE(v->insert_string(&smile, 1));
  EXPECT_EQ(saved(*v), "ok \xf0\x9f\x98\x80");
  // Latin-1 letters alone keep the locale's encoding
  auto w = new_view();
  ASSERT_TRUE(w->insert_string(U("caf\xe9"), 4));
  EXPECT_EQ(saved(*w), "caf\xe9");
}
