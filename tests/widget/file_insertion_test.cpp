#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/byte_files.h"
#include "../support/gap_probe.h"
#include "../support/gzip_bytes.h"
#include "core/cipher/ciphered_file.h"
#include "core/cipher/crypt_key.h"
#include "core/text/long_load.h"
#include "core/text/text_buffer.h"
#include "widget/nuv_widget.h"

// A large file inserted into a text goes in a piece at a time between events. What it gives
// is held against the same insertion in one go.

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

Bytes repeat(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; i++) out += b;
  return out;
}

Bytes text_of(BufferView& w) { return buffer_text(w.buffer); }

// The pauses of the insertion: the one that answers ^G (0 none), or at which the server ends.
int pauses, stop_at, quit_at;
Bytes text_loaded, text_before;   // the text as loaded, and as it was before the insertion
bool before_at_quit = true;       // the text is as it was right at the end of the server
bool pause_hook(BufferView& v, double done) {
  EXPECT_TRUE(LongLoad::loading(v));
  EXPECT_EQ(*v.buf_end, '\n');
  if (done <= 0 || done >= 1) return true;
  if (quit_at && pauses >= quit_at) return false;   // the server has ended: nothing more runs
  EXPECT_TRUE(LongLoad::inserting(v));
  ++pauses;
  if (pauses == quit_at) {
    // What the end of the server does before it writes the backups.
    LongLoad::take_back_insertions();
    if (before_at_quit) {
      EXPECT_TRUE(text_of(v) == text_before);
    }
    return false;
  }
  return pauses != stop_at;
}

struct Kept {
  int64_t slice = LongLoad::slice;
  bool (*hook)(BufferView&, double) = LongLoad::hook;
  int64_t gap_from = GapProbe::gap_from();
  ~Kept() {
    LongLoad::slice = slice;
    LongLoad::hook = hook;
    GapProbe::gap_from() = gap_from;
    TextBuffer::typing = false;
    crypt_key::wipe();
  }
};

struct Outcome {
  bool inserted = false;
  Bytes text, saved;         // the text after it, the file a save writes of it
  int64_t point = -1;
  bool modified = false;
  Bytes undone, redone;      // the text after one undo, and after the redo
};

class FileInsertionTest : public ::testing::Test {
public:
  std::string dir;
  Bytes base = "first line\nsecond l\xC3\xA9gne \xF0\x9F\x98\x80\nthird\nfourth\n";

  void SetUp() override {
    char t[] = "/tmp/nuvk-insertion-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    setenv("NUVK_MESSAGE_LOG", (dir + "/messages").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("NUVK_MESSAGE_LOG");
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // `text` as a file of the kind given: plain, gzip or ciphered (under the phrase set).
  void write_file(const std::string& file, const Bytes& text, bool gzip, bool cipher) {
    if (gzip) {
      write_bytes(file, gzip_member(text));
    } else if (cipher) {
      write_bytes(path("plain"), text);
      NuvWidget s(0, 0, 600, 400, false, nullptr);
      ASSERT_TRUE(s.load_file(path("plain").c_str()));
      s.file_flags |= BufferView::kFileCiphered;
      ASSERT_TRUE(s.save_file(file.c_str()));
      const Bytes sealed = read_bytes(file);
      ASSERT_EQ(ciphered_file::kind_of(U(sealed.data()), (int64_t)sealed.size()),
                ciphered_file::kSealed);
    } else {
      write_bytes(file, text);
    }
  }

  // `file` inserted at `where` (0 the start, 1 inside the first line, 2 the end) of a text
  // that has the line gap open after its third line, sliced or in one go.
  Outcome insert(const std::string& file, int where, bool sliced) {
    Outcome o;
    write_bytes(path("base.txt"), base);
    NuvWidget w(0, 0, 600, 400, false, nullptr);
    EXPECT_TRUE(w.load_file(path("base.txt").c_str()));
    EXPECT_TRUE(w.make_lines(false));
    text_loaded = text_of(w);
    TextBuffer::typing = true;
    w.move_point_to(w.line_start[2]);
    w.undo_write_block(BufferView::kUndoCommand, (int)w.offset_of(w.point), nullptr, 0, nullptr);
    EXPECT_TRUE(w.insert_string(U("x"), 1));
    TextBuffer::typing = false;
    EXPECT_NE(GapProbe::gap(w.buffer), nullptr);
    w.modify_buffer(false);
    const int64_t off = where == 0 ? 0 : where == 1 ? 5 : w.length();
    w.move_point_to(w.at_offset(off));
    text_before = text_of(w);
    w.move_point_to(w.at_offset(off));
    w.undo_write_block(BufferView::kUndoCommand, (int)off, nullptr, 0, nullptr);
    LongLoad::hook = sliced ? pause_hook : nullptr;
    pauses = 0;
    FILE* fp = fopen(file.c_str(), "rb");
    o.inserted = w.insert_file(fp, file.c_str(), false);
    fclose(fp);
    LongLoad::hook = nullptr;
    EXPECT_FALSE(LongLoad::loading(w));
    EXPECT_FALSE(LongLoad::inserting(w));
    o.text = text_of(w);
    o.point = w.offset_of(w.point);
    o.modified = w.modified;
    bool file_event;
    EXPECT_TRUE(w.undo_block(file_event));
    o.undone = text_of(w);
    if (o.inserted) {
      EXPECT_TRUE(w.redo_block(file_event));
      o.redone = text_of(w);
    }
    EXPECT_TRUE(w.save_file(path("saved").c_str()));
    o.saved = read_bytes(path("saved"));
    return o;
  }
};

// The same insertion in one go, then in pieces: the pieces give the same, and one undo takes
// them back. The number of pauses of the pieces.
int expect_pieces_as_one_go(FileInsertionTest& t, const std::string& file, int where) {
  stop_at = quit_at = 0;
  const Outcome one = t.insert(file, where, false);
  EXPECT_TRUE(one.inserted);
  EXPECT_EQ(pauses, 0);
  const Outcome sliced = t.insert(file, where, true);
  const int all = pauses;
  EXPECT_TRUE(sliced.inserted);
  EXPECT_TRUE(sliced.text == one.text);
  EXPECT_TRUE(sliced.saved == one.saved);
  EXPECT_EQ(sliced.point, one.point);
  EXPECT_TRUE(sliced.modified);
  EXPECT_TRUE(sliced.undone == text_before);
  EXPECT_TRUE(sliced.redone == one.text);
  return all;
}

}  // namespace

// Every form the insertion reads, at the start, inside and at the end of a text with the line
// gap open elsewhere: the same text, cursor, modified flag and saved bytes as one go, one
// undo takes it all back. ^G at any pause (reading, looking, decoding, logging) and the end of
// the server half way leave the text, the cursor, the flag and the log as they were: the undo
// after it takes back the edit before it.
TEST_F(FileInsertionTest, PiecesGiveWhatOneGoGivesOrNothing) {
  Kept kept;
  LongLoad::slice = 4096;
  GapProbe::gap_from() = 0;
  const Bytes utf8 = repeat("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 Stra\xC3\x9F" "e\n", 2500);
  struct Case {
    const char* name;
    Bytes file;
    bool gzip, cipher;
  } cases[] = {
      {"UTF-8, CJK, emoji", utf8, false, false},
      {"Latin-1, CR-LF", repeat("Stra\xDF" "e \xE9t\xE9 cr\xE8me\r\n", 4000), false, false},
      {"UTF-8, CR-LF, no newline at the end",
       repeat("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n", 5000) + "end", false, false},
      {"short lines", repeat("a\n", 30000), false, false},
      {"every byte", repeat([] {
         Bytes b;
         for (int i = 0; i < 256; i++) b += (char)i;
         return b;
       }(), 200), false, false},
      {"gzip", utf8, true, false},
      {"ciphered", utf8, false, true},
  };
  crypt_key::set_from_phrase("pieces of text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("inserted");
    ASSERT_NO_FATAL_FAILURE(write_file(file, c.file, c.gzip, c.cipher));
    for (int where = 0; where < 3; where++) {
      SCOPED_TRACE(where);
      const int all = expect_pieces_as_one_go(*this, file, where);
      EXPECT_GT(all, 6);
      for (int stop : {1, all / 3, all / 2, all - 1, all}) {
        for (bool quit : {false, true}) {
          SCOPED_TRACE(std::to_string(stop) + (quit ? " quit" : " ^G"));
          stop_at = quit ? 0 : stop;
          quit_at = quit ? stop : 0;
          const Outcome o = insert(file, where, true);
          EXPECT_FALSE(o.inserted);
          EXPECT_TRUE(o.text == text_before);
          EXPECT_EQ(o.point, where == 0 ? 0 : where == 1 ? 5 : (int64_t)text_before.size());
          EXPECT_FALSE(o.modified);
          // the edit before it undone: the "x" goes
          EXPECT_TRUE(o.undone == text_loaded);
          EXPECT_TRUE(o.saved == base);
        }
      }
    }
  }
}

// Before a text longer than a page shift, the pieces go in by whole page shifts, the rest of
// the text moved by its pages: the same text as one go, and a ^G half way leaves it as it was.
TEST_F(FileInsertionTest, PiecesBeforeALongTextMoveItByPages) {
  Kept kept;
  LongLoad::slice = 1 << 20;
  GapProbe::gap_from() = 0;
  base += repeat("the rest of the text, \xC3\xA9t\xC3\xA9 \xE4\xB8\xAD\n", 200000);   // 6 MB
  const std::string file = path("inserted");
  write_bytes(file, repeat("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 line\r\n", 400000));   // 7.6 MB
  const int all = expect_pieces_as_one_go(*this, file, 0);
  EXPECT_GT(all, 10);
  stop_at = all * 2 / 3;
  const Outcome o = insert(file, 0, true);
  EXPECT_FALSE(o.inserted);
  EXPECT_TRUE(o.text == text_before);
  EXPECT_EQ(o.point, 0);
  EXPECT_TRUE(o.saved == base);
}

namespace {

struct EmptyOutcome {
  bool inserted = false;
  Bytes text, saved, undone, redone;
  int flags = 0;
  bool crlf = false, utf8 = false, modified = false;
  int64_t point = -1;
};

// `file` inserted into a pane emptied by an edit of its own ("x" typed and deleted, both
// logged), sliced or in one go; the text after it, one undo, the redo, and a save.
EmptyOutcome insert_into_empty(const std::string& file, const std::string& saved, bool sliced) {
  EmptyOutcome o;
  NuvWidget w(0, 0, 600, 400, false, nullptr);
  w.undo_write_block(BufferView::kUndoCommand, 0, nullptr, 0, nullptr);
  EXPECT_TRUE(w.insert_string(U("x"), 1));
  w.undo_write_block(BufferView::kUndoCommand, 1, nullptr, 0, nullptr);
  w.move_point_to(w.buf_start);
  EXPECT_TRUE(w.delete_char(1));
  w.modify_buffer(false);
  text_before.clear();
  w.undo_write_block(BufferView::kUndoCommand, 0, nullptr, 0, nullptr);
  LongLoad::hook = sliced ? pause_hook : nullptr;
  pauses = 0;
  FILE* fp = fopen(file.c_str(), "rb");
  o.inserted = w.insert_file(fp, file.c_str(), false);
  fclose(fp);
  LongLoad::hook = nullptr;
  EXPECT_FALSE(LongLoad::loading(w));
  EXPECT_FALSE(LongLoad::inserting(w));
  o.text = text_of(w);
  o.point = w.offset_of(w.point);
  o.modified = w.modified;
  o.flags = w.file_flags;
  o.crlf = w.write_crlf;
  o.utf8 = w.utf8_file;
  bool file_event;
  EXPECT_TRUE(w.undo_block(file_event));
  o.undone = text_of(w);
  if (o.inserted) {
    EXPECT_TRUE(w.redo_block(file_event));
    o.redone = text_of(w);
  }
  EXPECT_TRUE(w.save_file(saved.c_str()));
  o.saved = read_bytes(saved);
  return o;
}

}  // namespace

// Into an empty pane the file goes in as a load's text does, a piece at a time, and takes the
// file's flags: the same text, flags, cursor and saved bytes as one go; one undo empties the
// pane. ^G at any pause and the end of the server half way leave it empty, unmodified, with
// its flags and its log: the undo after it gives back the "x" deleted before.
TEST_F(FileInsertionTest, IntoAnEmptyPaneAsALoad) {
  Kept kept;
  LongLoad::slice = 4096;
  const Bytes utf8 = repeat("caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 Stra\xC3\x9F" "e\n", 2500);
  struct Case {
    const char* name;
    Bytes file;
    bool gzip, cipher;
  } cases[] = {
      {"UTF-8, CJK, emoji", utf8, false, false},
      {"Latin-1, CR-LF", repeat("Stra\xDF" "e \xE9t\xE9 cr\xE8me\r\n", 4000), false, false},
      {"one long line", repeat("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC ", 9000), false, false},
      {"every byte", repeat([] {
         Bytes b;
         for (int i = 0; i < 256; i++) b += (char)i;
         return b;
       }(), 200), false, false},
      {"gzip", utf8, true, false},
      {"ciphered", utf8, false, true},
  };
  crypt_key::set_from_phrase("pieces of text");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("inserted");
    ASSERT_NO_FATAL_FAILURE(write_file(file, c.file, c.gzip, c.cipher));
    stop_at = quit_at = 0;
    const EmptyOutcome one = insert_into_empty(file, path("one"), false);
    ASSERT_TRUE(one.inserted);
    ASSERT_EQ(pauses, 0);
    const EmptyOutcome sliced = insert_into_empty(file, path("sliced"), true);
    const int all = pauses;
    EXPECT_GT(all, 6);
    EXPECT_TRUE(sliced.inserted);
    EXPECT_TRUE(sliced.text == one.text);
    EXPECT_EQ(sliced.flags, one.flags);
    EXPECT_EQ(sliced.crlf, one.crlf);
    EXPECT_EQ(sliced.utf8, one.utf8);
    EXPECT_EQ(sliced.point, one.point);
    EXPECT_TRUE(sliced.modified);
    EXPECT_TRUE(sliced.undone.empty());
    EXPECT_TRUE(sliced.redone == one.text);
    // (a ciphered save draws its salt anew)
    if (!c.cipher) EXPECT_TRUE(sliced.saved == one.saved);
    else EXPECT_EQ(ciphered_file::kind_of(U(sliced.saved.data()), (int64_t)sliced.saved.size()),
                   ciphered_file::kSealed);
    const EmptyOutcome none = [&] {
      NuvWidget e(0, 0, 600, 400, false, nullptr);
      EmptyOutcome n;
      n.flags = e.file_flags;
      n.crlf = e.write_crlf;
      n.utf8 = e.utf8_file;
      return n;
    }();
    for (int stop : {1, all / 3, all / 2, all - 1, all}) {
      for (bool quit : {false, true}) {
        SCOPED_TRACE(std::to_string(stop) + (quit ? " quit" : " ^G"));
        stop_at = quit ? 0 : stop;
        quit_at = quit ? stop : 0;
        // (an empty pane holds what was read so far until the insertion unwinds)
        before_at_quit = false;
        const EmptyOutcome o = insert_into_empty(file, path("stopped"), true);
        EXPECT_FALSE(o.inserted);
        EXPECT_TRUE(o.text.empty());
        EXPECT_EQ(o.point, 0);
        EXPECT_FALSE(o.modified);
        EXPECT_EQ(o.flags, none.flags);
        EXPECT_EQ(o.crlf, none.crlf);
        EXPECT_EQ(o.utf8, none.utf8);
        EXPECT_TRUE(o.undone == "x");
        EXPECT_TRUE(o.saved == "x");
        before_at_quit = true;
      }
    }
  }
}
