#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/gzip_bytes.h"
#include "../support/older_undo_log.h"
#include "../support/temp_home.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

Bytes text_of(const NuvWidget& w) {
  return buffer_text(w.buffer);
}

uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | (unsigned char)b[at + i];
  return v;
}

uint64_t get64(const Bytes& b, size_t at) {
  return (uint64_t)get32(b, at) | (uint64_t)get32(b, at + 4) << 32;
}

Bytes le32(uint32_t v) {
  Bytes b;
  for (int i = 0; i < 4; i++) b += (char)(v >> (8 * i));
  return b;
}

Bytes le64(uint64_t v) { return le32((uint32_t)v) + le32((uint32_t)(v >> 32)); }

// The whole log as it stands, read through the widget's own handle (position kept).
Bytes log_bytes(NuvWidget& w) {
  fflush(w.undo_fp);
  off_t here = ftello(w.undo_fp);
  Bytes out;
  fseeko(w.undo_fp, 0, SEEK_SET);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, w.undo_fp)) > 0) out.append(buf, n);
  fseeko(w.undo_fp, here, SEEK_SET);
  return out;
}

// Overwrites bytes of the log in place, as a damaged disk or a stray writer would.
void patch_log(NuvWidget& w, int64_t at, const Bytes& b) {
  off_t here = ftello(w.undo_fp);
  fseeko(w.undo_fp, (off_t)at, SEEK_SET);
  fwrite(b.data(), 1, b.size(), w.undo_fp);
  fflush(w.undo_fp);
  fseeko(w.undo_fp, here, SEEK_SET);
}

struct Rec {
  uint32_t kind;
  uint32_t block;
  int32_t offset;
  Bytes data;
  Bytes attrs;
  int64_t start;
  bool has_attrs;
};

// Records read forwards from the start of `log` up to `limit`.
std::vector<Rec> records_of(const Bytes& log, int64_t limit) {
  std::vector<Rec> out;
  int64_t pos = 0;
  while (pos + 41 <= limit) {
    Rec r;
    r.start = pos;
    r.kind = get32(log, pos);
    r.has_attrs = !(r.kind & 0x100);   // else the attribute stretch is left out: all zeros
    r.kind &= ~0x100u;
    r.block = get32(log, pos + 13);
    r.offset = (int32_t)get32(log, pos + 17);
    int32_t len = (int32_t)get32(log, pos + 29);
    r.data = log.substr(pos + 33, len);
    r.attrs = r.has_attrs ? log.substr(pos + 33 + len, len) : Bytes(len, '\0');
    int64_t attr_len = r.has_attrs ? len : 0;
    EXPECT_EQ((int64_t)get64(log, pos + 33 + len + attr_len), pos) << "back link";
    out.push_back(r);
    pos += 41 + len + attr_len;
  }
  return out;
}

// One command as the dispatcher runs it: a Command record opens the block, then the edit.
void type(NuvWidget& w, const char* text) {
  w.undo_write_block(NuvWidget::kUndoCommand, (int)(w.point - w.buf_start), nullptr, 0, nullptr);
  w.insert_string(U(text), (int)strlen(text));
}

bool undo(NuvWidget& w) {
  bool file_event;
  return w.undo_block(file_event);
}

bool redo(NuvWidget& w) {
  bool file_event;
  return w.redo_block(file_event);
}

// A private home directory per test, so that the undo directory is made there, and a message
// log that shows what the status line said.
class UndoLogTest : public testing::Test, public TempHome {
protected:
  void SetUp() override { ASSERT_TRUE(enter_home("nuvk-undo-test", true)); }
  void TearDown() override { leave_home(); }

  NuvWidget* make(NuvWidget* twin = nullptr) { return new NuvWidget(0, 0, 600, 400, false, twin); }

};

TEST_F(UndoLogTest, DirectoryAndLogsAreReadableOnlyByTheUser) {
  // a directory left more open by an earlier version is closed up too
  std::string dir = home + "/.nuvk-undo";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  chmod(dir.c_str(), 0755);
  NuvWidget* w = make();
  EXPECT_EQ(std::string(NuvWidget::undo_dir), dir);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string log = dir + "/U-" + std::to_string(w->buffer_id);
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // a log of the next number, left by a server that did not quit, holds the only copy of its
  // text: it is kept as it is, and the new buffer takes the next free number
  uint32_t next = NuvWidget::nuv_current_id;
  std::string stale = dir + "/U-" + std::to_string(next);
  write_bytes(stale, "old text of another buffer");
  NuvWidget* w2 = make();
  EXPECT_EQ(w2->buffer_id, next + 1);
  EXPECT_EQ(read_bytes(stale), "old text of another buffer");
  ASSERT_EQ(stat((dir + "/U-" + std::to_string(next + 1)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  type(*w2, "x");
  EXPECT_TRUE(undo(*w2));
  EXPECT_EQ(read_bytes(stale), "old text of another buffer");
  delete w2;
  delete w;
}

TEST_F(UndoLogTest, UndoDirectoryThatIsNotOursIsNeverUsed) {
  // a link to the user's documents, and a directory of another user: neither is changed nor
  // written into; the logs go to anonymous files and undo still works
  std::string docs = home + "/docs";
  ASSERT_EQ(mkdir(docs.c_str(), 0755), 0);
  chmod(docs.c_str(), 0755);
  write_bytes(docs + "/U-notes", "mine");
  std::string dir = home + "/.nuvk-undo";
  ASSERT_EQ(symlink(docs.c_str(), dir.c_str()), 0);
  NuvWidget* w = make();
  EXPECT_STREQ(NuvWidget::undo_dir, "");
  type(*w, "x");
  EXPECT_TRUE(undo(*w));
  delete w;
  struct stat st;
  ASSERT_EQ(stat(docs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(read_bytes(docs + "/U-notes"), "mine");
  EXPECT_EQ(std::filesystem::directory_iterator(docs)->path().filename(), "U-notes");

  if (geteuid() == 0) {
    ASSERT_EQ(unlink(dir.c_str()), 0);
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    NuvWidget* w2 = make();
    EXPECT_STREQ(NuvWidget::undo_dir, "");
    delete w2;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
  }
}

TEST_F(UndoLogTest, RecordOfOneTypedCharacterByteForByte) {
  NuvWidget* w = make();
  w->value(U("hello\nworld"));              // Insert of 11 bytes: 52 bytes at 0
  w->modify_buffer(false);
  w->point = w->buf_start + 9;
  w->attr_point = w->attr_start + 9;
  w->set_cur_line();
  w->cur_col = 24;
  type(*w, "x");                             // Command (41 bytes at 52), then the record at 93

  const unsigned char expected[42] = {
      0, 1, 0, 0,                // kind: Insert, no attribute stretch
      0,                         // not modified before the change
      1, 0, 0, 0,                // cur_line
      24, 0, 0, 0,               // cur_col
      6, 0, 0, 0,                // block: 2 and 4 went to the two records before
      9, 0, 0, 0,                // offset from the buffer start
      0, 0, 0, 0, 0, 0, 0, 0,    // mode reference: no mode
      1, 0, 0, 0,                // length
      'x',                       // text
      93, 0, 0, 0, 0, 0, 0, 0,   // back link: the record's own offset
  };
  Bytes log = log_bytes(*w);
  ASSERT_EQ(log.size(), 135u);
  EXPECT_EQ(log.substr(93), Bytes((const char*)expected, sizeof expected));
  EXPECT_EQ(w->redo_limit, 135);
  EXPECT_EQ(ftello(w->undo_fp), 135);
  delete w;
}

TEST_F(UndoLogTest, SoftBreaksAreLoggedAsBlanks) {
  NuvWidget* w = make();
  w->value(U("ab\ncd\nef"));
  w->attr_start[2] = 2;                      // soft break
  w->attr_start[3] = 5;
  w->beginning_of_buffer();
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  ASSERT_TRUE(w->delete_char(8));
  std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
  ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoDelete);
  EXPECT_EQ(recs.back().data, "ab cd\nef");  // the hard newline stays
  EXPECT_EQ(recs.back().attrs, Bytes("\0\0\0\5\0\0\0\0", 8));
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "ab cd\nef");
  delete w;
}

TEST_F(UndoLogTest, BlockNumbersGrowByTwoAndTellThePane) {
  NuvWidget* w = make();
  uint32_t shared = 10;
  w->block_no = &shared;
  w->pane_bit = 1;
  for (int i = 0; i < 3; i++) w->undo_write_block(NuvWidget::kUndoMovecur, 0, nullptr, 0, nullptr);
  std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].block, 13u);
  EXPECT_EQ(recs[1].block, 15u);
  EXPECT_EQ(recs[2].block, 17u);
  EXPECT_EQ(shared, 17u);
  w->block_no = &w->own_block_no;
  delete w;
}

TEST_F(UndoLogTest, UndoAndRedoWalkCommandBlocks) {
  NuvWidget* w = make();
  EXPECT_FALSE(undo(*w));                    // empty log
  EXPECT_FALSE(w->undoing);
  EXPECT_FALSE(redo(*w));

  type(*w, "a");
  type(*w, "b");
  type(*w, "c");
  ASSERT_EQ(text_of(*w), "abc");
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "ab");
  EXPECT_EQ(w->point - w->buf_start, 2);     // where the undone command started
  EXPECT_TRUE(w->modified);
  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(text_of(*w), "abc");
  EXPECT_FALSE(redo(*w));                    // top of the log

  ASSERT_TRUE(undo(*w));
  ASSERT_TRUE(undo(*w));
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "");
  EXPECT_FALSE(w->modified);                 // as it was when the first command began
  EXPECT_EQ(w->cur_line, 0);
  EXPECT_FALSE(undo(*w));                    // bottom
  EXPECT_FALSE(w->undoing);

  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(text_of(*w), "a");
  EXPECT_TRUE(w->modified);

  // a new edit after undo cuts the redo future off
  type(*w, "Z");
  EXPECT_EQ(text_of(*w), "aZ");
  EXPECT_EQ(w->redo_limit, ftello(w->undo_fp));
  EXPECT_FALSE(redo(*w));
  EXPECT_EQ(text_of(*w), "aZ");
  ASSERT_TRUE(undo(*w));
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "");
  delete w;
}

TEST_F(UndoLogTest, MultiLineEditsComeBackWithTheirLines) {
  NuvWidget* w = make();
  type(*w, "one\ntwo\nthree\n");
  w->make_lines(false);
  w->point = w->buf_start + 4;
  w->attr_point = w->attr_start + 4;
  w->set_cur_line();
  w->undo_write_block(NuvWidget::kUndoCommand, 4, nullptr, 0, nullptr);
  ASSERT_TRUE(w->delete_char(-8));            // a kill of "two\nthre"
  w->insert_string(U("2\n"), 2);
  ASSERT_EQ(text_of(*w), "one\n2\ne\n");
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "one\ntwo\nthree\n");
  EXPECT_EQ(w->point - w->buf_start, 4);
  EXPECT_EQ(w->cur_line, 1);
  w->make_lines(false);
  EXPECT_EQ(w->n_lines, 4);
  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(text_of(*w), "one\n2\ne\n");
  EXPECT_EQ(w->cur_line, 1);
  delete w;
}

TEST_F(UndoLogTest, ModeReferencesComeBackFromTheRecords) {
  NuvWidget* w = make();
  // the undo log never dereferences a mode: plain addresses stand for two modes
  static char mode_a, mode_b;
  w->mode = (NuvMode*)&mode_a;
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  w->mode = (NuvMode*)&mode_b;
  w->undo_write_block(NuvWidget::kUndoMovecur, 0, nullptr, 0, nullptr);
  w->mode = nullptr;
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(w->mode, (NuvMode*)&mode_a);
  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(w->mode, (NuvMode*)&mode_b);
  w->mode = nullptr;
  delete w;
}

TEST_F(UndoLogTest, UndoOfALoadIsAFileEvent) {
  std::string path = home + "/new.txt";
  write_bytes(path, "loaded text\n");
  NuvWidget* w = make();
  type(*w, "old text");
  w->file_name = strdup("/somewhere/old.txt");
  w->file_name_len = (int)strlen(w->file_name);
  ASSERT_TRUE(w->load_file(path.c_str()));
  ASSERT_EQ(text_of(*w), "loaded text\n");

  bool file_event = false;
  ASSERT_TRUE(w->undo_block(file_event));
  EXPECT_TRUE(file_event);
  EXPECT_EQ(text_of(*w), "old text");
  EXPECT_STREQ(w->file_name, "/somewhere/old.txt");
  EXPECT_EQ(w->file_name_len, (int)strlen("/somewhere/old.txt"));
  EXPECT_STREQ(w->short_name, "/somewhere/old.txt");

  ASSERT_TRUE(w->redo_block(file_event));
  EXPECT_TRUE(file_event);
  EXPECT_EQ(text_of(*w), "loaded text\n");
  EXPECT_STREQ(w->file_name, path.c_str());
  EXPECT_EQ(std::string(w->short_name), "~/new.txt");
  EXPECT_EQ(w->point, w->buf_start);

  // an ordinary block is not one
  ASSERT_TRUE(w->undo_block(file_event));
  type(*w, "x");
  ASSERT_TRUE(w->undo_block(file_event));
  EXPECT_FALSE(file_event);
  delete w;
}

class UndoSaveTest : public UndoLogTest {
protected:
  // A save as the save commands run it: a block of its own with the Saved File record.
  bool save(NuvWidget& w, const std::string& path) {
    w.undo_write_block(NuvWidget::kUndoCommand, (int)(w.point - w.buf_start), nullptr, 0, nullptr);
    return w.save_file(path.c_str());
  }
  static void set_times(const std::string& path, time_t a, time_t m) {
    struct utimbuf t = {a, m};
    utime(path.c_str(), &t);
  }
  static struct stat stat_of(const std::string& path) {
    struct stat st;
    memset(&st, 0, sizeof st);
    stat(path.c_str(), &st);
    return st;
  }
  // Entries of a directory: a temporary file left behind would show here.
  size_t files_in(const std::string& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir)) n += !e.path().empty();
    return n;
  }
};

TEST_F(UndoSaveTest, UndoOfASaveRestoresBytesAndTimes) {
  std::string dir = home + "/work";
  fs::create_directory(dir);
  std::string path = dir + "/notes.txt";
  write_bytes(path, "before\r\n\x01\xff");
  chmod(path.c_str(), 0640);
  set_times(path, 1000000000, 1100000000);

  NuvWidget* w = make();
  type(*w, "after\n");
  ASSERT_TRUE(save(*w, path));
  ASSERT_EQ(read_bytes(path), "after\n");
  EXPECT_FALSE(w->modified);

  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(last_message(), "Retrieving: notes.txt");
  struct stat st = stat_of(path);            // before reading moves the access time
  EXPECT_EQ(read_bytes(path), Bytes("before\r\n\x01\xff", 10));
  EXPECT_EQ(st.st_atime, 1000000000);
  EXPECT_EQ(st.st_mtime, 1100000000);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(w->mtime, 1100000000);
  EXPECT_TRUE(w->modified);                  // the text differs from the file again
  EXPECT_EQ(text_of(*w), "after\n");
  EXPECT_EQ(files_in(dir), 1u);

  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(last_message(), "Buffer saved in: notes.txt");
  EXPECT_EQ(read_bytes(path), "after\n");
  EXPECT_FALSE(w->modified);
  EXPECT_EQ(stat_of(path).st_mtime, 1100000000);
  EXPECT_EQ(w->mtime, 1100000000);

  // both blocks undone: the buffer is empty again, and the file as it was
  ASSERT_TRUE(undo(*w));
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(text_of(*w), "");
  EXPECT_EQ(read_bytes(path), Bytes("before\r\n\x01\xff", 10));
  delete w;
}

// Saves over the file the log already holds (loaded, or saved by this buffer, unchanged on
// disk since) are marks of a few bytes; undoing each puts back the file as it was before it,
// times included, from the records. The file's character set and line ends come back too.
TEST_F(UndoSaveTest, SavesOverTheFileTheLogHoldsAreMarks) {
  const Bytes original = "Grüße aus Köln 🙂\r\n日本語\r\nend\r\n";
  std::string path = home + "/notes.txt";
  write_bytes(path, original);
  set_times(path, 1000000000, 1100000000);
  NuvWidget* w = make();
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  ASSERT_TRUE(w->load_file(path.c_str()));
  // the text once: five records and the names around it
  EXPECT_LE(w->redo_limit, (int64_t)(original.size() + 6 * 41 + 2 * path.size()));

  type(*w, "one ");
  ASSERT_TRUE(save(*w, path));
  const Bytes first = read_bytes(path);
  ASSERT_EQ(first, "one " + original);
  std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
  ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoSavedMark);
  EXPECT_LT(recs.back().data.size(), path.size() + 80);
  struct stat first_st = stat_of(path);

  type(*w, "two ");
  ASSERT_TRUE(save(*w, path));
  ASSERT_EQ(read_bytes(path), "one two " + original);
  EXPECT_EQ(records_of(log_bytes(*w), w->redo_limit).back().kind,
            (uint32_t)NuvWidget::kUndoSavedMark);

  ASSERT_TRUE(undo(*w));                     // the second save
  EXPECT_EQ(last_message(), "Retrieving: notes.txt");
  EXPECT_EQ(read_bytes(path), first);
  EXPECT_EQ(stat_of(path).st_mtime, first_st.st_mtime);
  ASSERT_TRUE(undo(*w));                     // "two "
  ASSERT_TRUE(undo(*w));                     // the first save
  EXPECT_EQ(read_bytes(path), original);
  EXPECT_EQ(stat_of(path).st_mtime, 1100000000);
  EXPECT_EQ(text_of(*w).substr(0, 4), "one ");

  ASSERT_TRUE(redo(*w));
  ASSERT_TRUE(redo(*w));
  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(read_bytes(path), "one two " + original);
  EXPECT_FALSE(w->modified);
  delete w;
}

// Larger than the pieces a text is written in, with characters of several bytes across
// their borders: the file comes back byte for byte.
TEST_F(UndoSaveTest, ALargeFileMarkedComesBackWhole) {
  Bytes original;
  char line[96];
  for (int i = 0; original.size() < (1u << 20); i++) {
    snprintf(line, sizeof line, "%06d Grüße 🙂 日本語%.*s\n", i, i % 7, "xxxxxxx");
    original += line;
  }
  std::string path = home + "/big.txt";
  write_bytes(path, original);
  NuvWidget* w = make();
  FILE* fp = fopen(path.c_str(), "rb");
  ASSERT_TRUE(fp);
  ASSERT_TRUE(w->load_file(fp, path.c_str(), false));
  fclose(fp);
  type(*w, "A");
  ASSERT_TRUE(save(*w, path));
  ASSERT_EQ(records_of(log_bytes(*w), w->redo_limit).back().kind,
            (uint32_t)NuvWidget::kUndoSavedMark);
  ASSERT_TRUE(undo(*w));
  EXPECT_TRUE(read_bytes(path) == original) << last_message();
  delete w;
}

// A save over a gzip file the log holds is a mark too, not a copy of the compressed file;
// undo puts back a gzip file of the old text (in its encoding and line ends), redo the new.
// The old file may have had several members: its text is what comes back.
TEST_F(UndoSaveTest, GzipSavesAreMarks) {
  Bytes big;
  for (int i = 0; big.size() < (300u << 10); i++) big += "Grüße 🙂 " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    Bytes original;   // the file's text
    Bytes file;
    bool sliced_load;
  } cases[] = {
      {"UTF-8, CR-LF", big, gzip_member(big), false},
      {"two members", "first\n日本語\n", gzip_member("first\n") + gzip_member("日本語\n"), true},
      {"Latin-1", "Gr\xfc\xdf" "e\n", gzip_member("Gr\xfc\xdf" "e\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = home + "/notes.txt.gz";
    write_bytes(path, c.file);
    NuvWidget* w = make();
    if (c.sliced_load) {
      FILE* fp = fopen(path.c_str(), "rb");
      ASSERT_TRUE(fp);
      ASSERT_TRUE(w->load_file(fp, path.c_str(), false));
      fclose(fp);
    } else {
      ASSERT_TRUE(w->load_file(path.c_str()));
    }
    type(*w, "one ");
    int64_t before = w->redo_limit;
    ASSERT_TRUE(save(*w, path));
    const Bytes first = read_bytes(path);
    ASSERT_EQ(gunzip_members(first), "one " + c.original);
    std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
    ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoSavedMark);
    EXPECT_LT(w->redo_limit - before, (int64_t)path.size() + 200);

    type(*w, "two ");
    ASSERT_TRUE(save(*w, path));
    ASSERT_EQ(records_of(log_bytes(*w), w->redo_limit).back().kind,
              (uint32_t)NuvWidget::kUndoSavedMark);
    ASSERT_TRUE(undo(*w));   // the second save
    EXPECT_EQ(last_message(), "Retrieving: notes.txt.gz");
    EXPECT_TRUE(read_bytes(path) == first);
    ASSERT_TRUE(undo(*w));   // "two "
    ASSERT_TRUE(undo(*w));   // the first save
    EXPECT_TRUE(gunzip_members(read_bytes(path)) == c.original) << last_message();
    EXPECT_EQ(read_bytes(path).substr(0, 3), "\x1f\x8b\x08");
    ASSERT_TRUE(redo(*w));
    ASSERT_TRUE(redo(*w));
    ASSERT_TRUE(redo(*w));
    EXPECT_TRUE(gunzip_members(read_bytes(path)) == "one two " + c.original);
    EXPECT_FALSE(w->modified);
    delete w;
  }
}

// The file comes back in the character set and line ends it was written in, whatever the
// buffer writes now.
TEST_F(UndoSaveTest, AMarkedFileComesBackInItsOwnEncoding) {
  struct Case {
    const char* what;
    Bytes original;
    bool crlf_after;   // what the buffer writes from the load on
  };
  const Case cases[] = {
      {"CR-LF then LF", "Grüße 🙂\r\nzweite Zeile\r\n", false},
      {"LF then CR-LF", "Grüße 🙂\nzweite Zeile\n", true},
      {"Latin-1", "Gr\xfc\xdf" "e aus K\xf6ln\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = home + "/enc.txt";
    write_bytes(path, c.original);
    NuvWidget* w = make();
    ASSERT_TRUE(w->load_file(path.c_str()));
    w->write_crlf = c.crlf_after;
    type(*w, "x");
    ASSERT_TRUE(save(*w, path));
    ASSERT_EQ(records_of(log_bytes(*w), w->redo_limit).back().kind,
              (uint32_t)NuvWidget::kUndoSavedMark);
    ASSERT_TRUE(undo(*w));
    EXPECT_EQ(read_bytes(path), c.original) << last_message();
    delete w;
  }
}

// A file that is not the one the log holds is copied in once, without an attribute stretch:
// changed on disk since the load, another file, or the log begun over a text it lacks.
TEST_F(UndoSaveTest, AnyOtherFileIsCopiedOnce) {
  std::string path = home + "/a.txt", other = home + "/b.txt";
  write_bytes(path, "loaded\n");
  write_bytes(other, "other file\n");
  NuvWidget* w = make();
  w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
  ASSERT_TRUE(w->load_file(path.c_str()));
  write_bytes(path, "changed by someone else\n");
  type(*w, "x");
  ASSERT_TRUE(save(*w, path));
  std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
  ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoSavedFile);
  EXPECT_FALSE(recs.back().has_attrs);
  EXPECT_EQ(recs.back().data.substr(recs.back().data.size() - 24), "changed by someone else\n");
  ASSERT_TRUE(save(*w, other));
  recs = records_of(log_bytes(*w), w->redo_limit);
  ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoSavedFile);
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(read_bytes(other), "other file\n");
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(read_bytes(path), "changed by someone else\n");
  delete w;
}

// Colours and underlines come from the mode again: records carry only what the text cannot
// give back (a comparison's styles), and none at all when there is nothing of the kind.
TEST_F(UndoLogTest, RecordsCarryOnlyTheAttributesTheTextCannotGiveBack) {
  struct Case {
    const char* what;
    Bytes attrs;     // of "abcdef"
    Bytes logged;    // empty: no attribute stretch
  };
  const Case cases[] = {
      {"none", Bytes(6, '\0'), ""},
      {"mode colours and spelling marks", Bytes("\x09\x29\x0a\x0b\x2c\x07", 6), ""},
      {"search highlight", Bytes("\xe0\xe0\x00\x00\x00\x00", 6), ""},
      {"a comparison's changed line", Bytes("\x03\x23\x09\x00\x00\x00", 6),
       Bytes("\x03\x03\x00\x00\x00\x00", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NuvWidget* w = make();
    w->value(U("abcdef"));
    memcpy(w->attr_start, c.attrs.data(), 6);
    w->beginning_of_buffer();
    w->undo_write_block(NuvWidget::kUndoCommand, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(w->delete_char(6));
    std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
    ASSERT_EQ(recs.back().kind, (uint32_t)NuvWidget::kUndoDelete);
    EXPECT_EQ(recs.back().data, "abcdef");
    EXPECT_EQ(recs.back().has_attrs, !c.logged.empty());
    if (!c.logged.empty()) EXPECT_EQ(recs.back().attrs, c.logged);
    ASSERT_TRUE(undo(*w));
    EXPECT_EQ(text_of(*w), "abcdef");
    Bytes back((const char*)w->attr_start, 6);
    EXPECT_EQ(back, c.logged.empty() ? Bytes(6, '\0') : c.logged);
    delete w;
  }
}

// A log of the older form, left by a server that is gone, still gives its buffer back: the
// closing block there deletes the whole text and logs the name.
TEST_F(UndoLogTest, ALogOfTheOlderFormStillGivesTheBufferBack) {
  Bytes log;
  auto add = [&](uint32_t kind, int32_t offset, const Bytes& data, const Bytes& attrs) {
    older_undo_log::add(log, kind, offset, data, attrs);
  };
  add(NuvWidget::kUndoCommand, 0, "", "");
  add(NuvWidget::kUndoInsert, 0, "kept text", "");
  add(NuvWidget::kUndoCommand, 9, "", "");
  add(NuvWidget::kUndoDelete, 0, "kept text", Bytes("\x09\x09\x09\x09\x00\x04\x04\x04\x04", 9));
  add(NuvWidget::kUndoFilename, 9, "Untitled-3", "");
  std::string path = std::string(NuvWidget::undo_dir[0] ? NuvWidget::undo_dir : home.c_str()) +
                     "/older-log";
  write_bytes(path, log);
  NuvWidget* back = make();
  fclose(back->undo_fp);
  back->undo_fp = fopen(path.c_str(), "r+");
  ASSERT_TRUE(back->undo_fp);
  fseeko(back->undo_fp, 0, SEEK_END);
  back->redo_limit = (int64_t)log.size();
  ASSERT_TRUE(undo(*back));
  EXPECT_EQ(text_of(*back), "kept text");
  EXPECT_EQ(Bytes((const char*)back->attr_start, 9), Bytes("\0\0\0\0\0\x04\x04\x04\x04", 9));
  EXPECT_STREQ(back->file_name, "Untitled-3");
  ASSERT_TRUE(undo(*back));
  EXPECT_EQ(text_of(*back), "");
  delete back;
}

TEST_F(UndoSaveTest, UndoOfAFirstSaveDeletesTheFile) {
  std::string path = home + "/fresh.txt";
  NuvWidget* w = make();
  type(*w, "brand new");
  time_t before = time(nullptr);
  ASSERT_TRUE(save(*w, path));
  ASSERT_TRUE(fs::exists(path));

  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(last_message(), "Deleting: fresh.txt");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_GE(w->mtime, (int64_t)before);      // the time of the save, kept in the record

  ASSERT_TRUE(redo(*w));
  EXPECT_EQ(read_bytes(path), "brand new");
  delete w;
}

TEST_F(UndoSaveTest, RedoOfACipheredSaveOpensNothingWithoutAKey) {
  std::string path = home + "/secret.txt";
  write_bytes(path, "old");
  NuvWidget* w = make();
  type(*w, "new");
  ASSERT_TRUE(save(*w, path));
  ASSERT_TRUE(undo(*w));
  ASSERT_EQ(read_bytes(path), "old");

  w->file_flags |= NuvWidget::kFileCiphered;
  redo(*w);
  EXPECT_EQ(read_bytes(path), "old");       // neither truncated nor replaced
  EXPECT_NE(last_message().find("ciphered"), std::string::npos) << last_message();
  EXPECT_TRUE(w->modified);
  EXPECT_EQ(files_in(home), 3u);             // the file, the undo directory, the message log
  delete w;
}

TEST_F(UndoSaveTest, PreservedFilePayload) {
  std::string path = home + "/p.bin";
  write_bytes(path, Bytes("a\0b", 3));
  set_times(path, 12345, 67890);
  NuvWidget* w = make();
  int len = -1;
  unsigned char* p = w->preserve_file(path.c_str(), len);
  ASSERT_TRUE(p);
  Bytes b((const char*)p, (size_t)len);
  delete[] p;
  size_t n = path.size();
  EXPECT_EQ(len, (int)(21 + n + 3));
  EXPECT_EQ(get32(b, 0), (uint32_t)(n + 1));
  EXPECT_EQ(get64(b, 4), 12345u);
  EXPECT_EQ(get64(b, 12), 67890u);
  EXPECT_EQ(b.substr(20, n + 1), path + Bytes(1, '\0'));
  EXPECT_EQ(b.substr(21 + n), Bytes("a\0b", 3));

  std::string missing = home + "/missing";
  time_t now = time(nullptr);
  p = w->preserve_file(missing.c_str(), len);
  ASSERT_TRUE(p);
  b = Bytes((const char*)p, (size_t)len);
  delete[] p;
  EXPECT_EQ(len, (int)(21 + missing.size()));
  EXPECT_EQ((int32_t)get32(b, 0), -(int32_t)(missing.size() + 1));
  EXPECT_GE((int64_t)get64(b, 12), (int64_t)now);

  // a directory has no bytes to keep: refused with a message, not read as a file
  p = w->preserve_file(home.c_str(), len);
  EXPECT_FALSE(p);
  EXPECT_EQ(len, 0);
  EXPECT_NE(last_message().find("not a regular file"), std::string::npos);
  delete w;
}

TEST_F(UndoLogTest, TwinsShareOneLog) {
  NuvWidget* a = make();
  NuvWidget* b = make(a);
  b->pane_bit = 1;
  EXPECT_EQ(a->undo_fp, b->undo_fp);
  EXPECT_EQ(a->buffer_id, b->buffer_id);

  type(*a, "A");
  b->point = b->buf_end;                     // b's cursor stayed before a's insertion
  b->attr_point = b->attr_end;
  type(*b, "B");
  EXPECT_EQ(text_of(*a), "AB");
  EXPECT_EQ(a->redo_limit, b->redo_limit);
  uint32_t last = b->get_undo_block_num(true);
  EXPECT_EQ(last & 1, 1u);                   // written by the pane with bit 1
  EXPECT_EQ(a->get_undo_block_num(true), last);
  EXPECT_EQ(a->get_undo_block_num(false), 0u);   // nothing to redo

  // the log position is the buffer's: either pane undoes the last block
  ASSERT_TRUE(undo(*a));
  EXPECT_EQ(text_of(*b), "A");
  EXPECT_EQ(a->get_undo_block_num(false) & 1, 1u);   // the Command of b's block
  EXPECT_EQ(a->get_undo_block_num(true) & 1, 0u);    // a's Insert
  ASSERT_TRUE(redo(*b));
  EXPECT_EQ(text_of(*a), "AB");
  ASSERT_TRUE(undo(*b));
  ASSERT_TRUE(undo(*b));
  EXPECT_EQ(text_of(*a), "");
  EXPECT_EQ(a->point, a->buf_start);
  EXPECT_EQ(b->point, b->buf_start);
  type(*b, "C");                             // cuts the future for both views
  EXPECT_EQ(a->redo_limit, b->redo_limit);
  EXPECT_FALSE(redo(*a));

  // the first view to go leaves the log open for the other
  delete a;
  ASSERT_TRUE(b->undo_fp);
  type(*b, "D");
  ASSERT_TRUE(undo(*b));
  EXPECT_EQ(text_of(*b), "C");
  delete b;
}

TEST_F(UndoLogTest, TheLastViewLeavesABlockThatGivesTheBufferBack) {
  NuvWidget* w = make();
  uint32_t id = w->buffer_id;
  type(*w, "kept\ntext");
  Bytes gone(300, 'g');
  type(*w, gone.c_str());
  ASSERT_TRUE(undo(*w));                     // redo future, longer than the closing block
  std::string log_path = std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(id);
  uintptr_t address = (uintptr_t)static_cast<BufferView*>(w);
  delete w;
  EXPECT_EQ((uintptr_t)NuvWidget::_goodbye_, address);
  ASSERT_TRUE(NuvWidget::last_filename[id]);
  std::string name = "Untitled-" + std::to_string(id);
  EXPECT_EQ(std::string(NuvWidget::last_filename[id]), name);

  // The closing block is a Command and the name: no copy of the text.
  Bytes log = read_bytes(log_path);
  std::vector<Rec> recs = records_of(log, (int64_t)log.size());
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs.back().start + 41 + (int64_t)recs.back().data.size(), (int64_t)log.size());
  const Rec* tail = &recs[recs.size() - 2];
  EXPECT_EQ(tail[0].kind, (uint32_t)NuvWidget::kUndoCommand);
  EXPECT_EQ(tail[1].kind, (uint32_t)NuvWidget::kUndoClosed);
  EXPECT_EQ(tail[1].data, name);
  for (const Rec& r : recs) {
    EXPECT_NE(r.data, gone);
    EXPECT_NE(r.kind, (uint32_t)NuvWidget::kUndoDelete);
  }

  // a pane that adopts the log gets text and name back by undoing that block
  NuvWidget* back = make();
  fclose(back->undo_fp);
  back->undo_fp = fopen(log_path.c_str(), "r+");
  ASSERT_TRUE(back->undo_fp);
  fseeko(back->undo_fp, 0, SEEK_END);
  back->redo_limit = (int64_t)log.size();
  ASSERT_TRUE(undo(*back));
  EXPECT_EQ(text_of(*back), "kept\ntext");
  EXPECT_STREQ(back->file_name, name.c_str());
  delete back;
}

TEST_F(UndoLogTest, HistoryAndBlockNumbers) {
  NuvWidget* w = make();
  EXPECT_EQ(w->get_undo_block_num(true), 0u);
  EXPECT_EQ(w->get_undo_block_num(false), 0u);
  type(*w, "abc");                           // blocks 2 (Command) and 4
  type(*w, "de");                            // 6 and 8
  int64_t pos = ftello(w->undo_fp);
  EXPECT_EQ(w->get_undo_block_num(true), 8u);
  EXPECT_EQ(ftello(w->undo_fp), pos);
  ASSERT_TRUE(undo(*w));
  EXPECT_EQ(w->get_undo_block_num(true), 4u);
  EXPECT_EQ(w->get_undo_block_num(false), 6u);

  testing::internal::CaptureStdout();
  w->undo_history();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "4: Insert 2 chars\n2: Insert 3 chars\n\n");
  EXPECT_EQ(w->get_undo_block_num(false), 6u);   // position kept
  delete w;
}

// Damage at the end of a log: undo stops with a message, reads nothing out of bounds and
// changes nothing.
TEST_F(UndoLogTest, DamagedRecordsStopUndo) {
  struct Case {
    const char* what;
    int64_t at;      // from the start of the last record; negative: from the end of the log
    Bytes bytes;     // written there; empty: the log is cut there instead
  };
  const Case cases[] = {
      {"truncated log", -5, ""},
      {"back link past the record", -8, le64(1000)},
      {"back link before the log", -8, le64((uint64_t)-41)},
      {"back link to another record", -8, le64(0)},
      {"huge length", 29, le32(0x7ffffff0)},
      {"negative length", 29, le32(0xfffffff0)},
      {"insert past the text", 17, le32(1000)},
      {"negative offset", 17, le32(0xffffffff)},
      {"unknown mode", 21, le64(0x0123456789abcdefull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NuvWidget* w = make();
    type(*w, "abc");
    type(*w, "de");
    int64_t end = w->redo_limit;
    int64_t last = end - 43;                 // the Insert of "de"
    if (c.bytes.empty()) {
      fflush(w->undo_fp);
      ASSERT_EQ(ftruncate(fileno(w->undo_fp), (off_t)(end + c.at)), 0);
    } else {
      patch_log(*w, c.at < 0 ? end + c.at : last + c.at, c.bytes);
    }
    unlink(msg_path.c_str());
    EXPECT_FALSE(undo(*w));
    EXPECT_FALSE(w->undoing);
    EXPECT_EQ(text_of(*w), "abcde");
    EXPECT_NE(last_message().find("damaged"), std::string::npos) << last_message();
    EXPECT_EQ(ftello(w->undo_fp), end);      // the position stays where it was
    delete w;
  }
}

TEST_F(UndoLogTest, DamagedRecordsStopRedo) {
  struct Case {
    const char* what;
    int64_t at;      // from the start of the redo record
    Bytes bytes;
  };
  const Case cases[] = {
      {"length past the log", 29, le32(200)},
      {"back link", 34, le64(7)},
      {"delete past the text", 17, le32(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NuvWidget* w = make();
    type(*w, "abc");
    w->undo_write_block(NuvWidget::kUndoCommand, 3, nullptr, 0, nullptr);
    w->point = w->buf_start + 1;
    w->attr_point = w->attr_start + 1;
    ASSERT_TRUE(w->delete_char(1));          // a Delete record of 42 bytes at the end
    ASSERT_TRUE(undo(*w));
    ASSERT_EQ(text_of(*w), "abc");
    int64_t pos = ftello(w->undo_fp);        // before the Command
    patch_log(*w, pos + 41 + c.at, c.bytes);
    unlink(msg_path.c_str());
    EXPECT_FALSE(redo(*w));
    EXPECT_FALSE(w->undoing);
    EXPECT_EQ(text_of(*w), "abc");
    EXPECT_NE(last_message().find("damaged"), std::string::npos) << last_message();
    delete w;
  }
}

TEST_F(UndoSaveTest, DamagedSavedFileRecordTouchesNoFile) {
  std::string path = home + "/keep.txt";
  write_bytes(path, "old");
  NuvWidget* w = make();
  type(*w, "new");
  ASSERT_TRUE(save(*w, path));
  std::vector<Rec> recs = records_of(log_bytes(*w), w->redo_limit);
  const Rec& saved = recs.back();
  ASSERT_EQ(saved.kind, (uint32_t)NuvWidget::kUndoSavedFile);
  // the path's length claims more than the payload holds
  patch_log(*w, saved.start + 33, le32(5000));
  EXPECT_FALSE(undo(*w));
  EXPECT_EQ(read_bytes(path), "new");
  EXPECT_NE(last_message().find("damaged"), std::string::npos) << last_message();
  delete w;
}

TEST_F(UndoLogTest, AFailedWriteResetsTheLog) {
  for (int len : {1, 100000}) {
    SCOPED_TRACE(len);
    NuvWidget* w = make();
    type(*w, "abc");
    ASSERT_GT(w->redo_limit, 0);
    fclose(w->undo_fp);
    w->undo_fp = fopen("/dev/full", "w+");   // every write fails: disk full
    ASSERT_TRUE(w->undo_fp);
    unlink(msg_path.c_str());
    Bytes text(len, 'x');
    ASSERT_TRUE(w->insert_string(U(text.c_str()), len));
    EXPECT_EQ(w->redo_limit, 0);
    EXPECT_EQ(ftello(w->undo_fp), 0);
    EXPECT_NE(all_messages().find("Undo buffer overflow"), std::string::npos);
    EXPECT_FALSE(undo(*w));                  // the history is gone, the text is not
    EXPECT_EQ(text_of(*w).size(), 3u + len);
    delete w;
  }
}

// A log stream whose writes all fail with one error, as a full disk, a used-up quota or the
// file-size limit make them fail.
struct FailingLog {
  int err;
  off64_t at = 0;
};
FILE* failing_log(FailingLog* f) {
  cookie_io_functions_t io = {};
  io.write = [](void* c, const char*, size_t) -> ssize_t {
    errno = static_cast<FailingLog*>(c)->err;
    return -1;
  };
  io.seek = [](void* c, off64_t* at, int whence) {
    FailingLog* f = static_cast<FailingLog*>(c);
    if (whence == SEEK_CUR) *at += f->at;
    else if (whence != SEEK_SET) return -1;
    f->at = *at;
    return 0;
  };
  return fopencookie(f, "w+", io);
}

// The reset says what ran out, on the status line: nothing the user must click away.
TEST_F(UndoLogTest, AFailedWriteSaysWhy) {
  const struct {
    int err;
    const char* why;
  } cases[] = {
      {ENOSPC, "the disk holding the temporary undo log is full"},
      {EDQUOT, "the disk quota for the temporary undo log is used up"},
      {EFBIG, "the undo log reached the file-size limit"},
      {EIO, "writing to the temporary undo log failed: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NuvWidget* w = make();
    type(*w, "abc");
    fclose(w->undo_fp);
    FailingLog log{c.err};
    w->undo_fp = failing_log(&log);
    ASSERT_TRUE(w->undo_fp);
    unlink(msg_path.c_str());
    ASSERT_TRUE(w->insert_string(U("d"), 1));
    EXPECT_EQ(w->redo_limit, 0);
    EXPECT_EQ(all_messages(),
              std::string("Undo buffer overflow. The undo system has been reset: ") + c.why + ".\n");
    EXPECT_EQ(text_of(*w), "abcd");
    delete w;
  }
}

TEST_F(UndoLogTest, OneLineFieldsHaveNoLog) {
  NuvWidget f(0, 0, 200, 20, true, nullptr);
  EXPECT_FALSE(f.undo_fp);
  f.insert_string(U("abc"), 3);
  EXPECT_FALSE(undo(f));
  EXPECT_FALSE(redo(f));
  EXPECT_EQ(f.get_undo_block_num(true), 0u);
}

}  // namespace
