/*
 * Tests the helpers that place and size edit windows and that remember per-file state. set_curdir
 * splits a file name into a home-shortened directory and a base name. request_place turns shifted
 * geometry into pixel edges, and window_size adds bars to a character-cell size. info_days reads
 * the info_path option, and the file-info store keeps one fixed-size record per path. Statics
 * change only through Scoped, which restores them when its scope ends; the file-info tests run
 * inside a temporary home from TempHome.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../support/temp_home.h"
#include "shell/file_info.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

namespace {

// Sets a static for the test's duration.
template <typename T>
struct Scoped {
  T& ref;
  T old;
  // Saves the current value before assigning the new one; the destructor writes it back, so a
  // failing check does not carry the setting into later tests. For char* only the pointer is saved
  // and restored.
  Scoped(T& r, T v) : ref(r), old(r) { ref = v; }
  ~Scoped() { ref = old; }
};

// Rows show HOME is replaced by ~ only on a whole path component, with or without a trailing slash
// in HOME.
TEST(SetCurdir, DirectoryFromTheFileName) {
  struct Case {
    const char* home;
    const char* name;
    const char* dir;   // expected directory
    const char* base;  // expected result
  } cases[] = {
      {"/home/u", "/home/u/src/a.c", "~/src", "a.c"},
      {"/home/u", "/etc/hosts", "/etc", "hosts"},
      {"/home/u", "/home/u/a.c", "~", "a.c"},
      {"/home/u/", "/home/u/a.c", "~", "a.c"},                 // a trailing slash in HOME
      {"/home/u", "/home/user2/x.c", "/home/user2", "x.c"},    // not "~ser2"
      {"/home/u", "/hosts", "/", "hosts"},
      {"/", "/etc/hosts", "/etc", "hosts"},
      {"/home/u", "plain.txt", "keep", "plain.txt"},           // no '/': directory unchanged
  };
  for (const Case& c : cases) {
    // home_dir points at the row's literal only for this iteration.
    Scoped<char*> home(NuvWidget::home_dir, const_cast<char*>(c.home));
    NuvWidget w(0, 0, 400, 300, false, nullptr);
    // "keep" marks cur_dir so a name without '/' can show it was left alone.
    strcpy(w.cur_dir, "keep");
    w.file_name = strdup(c.name);
    w.file_name_len = (int)strlen(c.name);
    EXPECT_STREQ(w.set_curdir(), c.base) << c.name;
    EXPECT_STREQ(w.cur_dir, c.dir) << c.name;
  }
}

TEST(RequestPlace, FromTheEdgesInPixels) {
  // Placement is computed against a 1600x1200 screen.
  Scoped<int> sw(NuvEdit::scr_w, 1600), sh(NuvEdit::scr_h, 1200);
  // x and y use the scan's shifted form: +N is N+1, -N is -(N+1), 0 is unset. A negative value
  // measures from the right or bottom: -11 with width 700 gives 1600 - 700 - 10 = 890. An unset
  // coordinate gives left -1, and a window larger than the screen is clamped to 0 rather than 1600
  // - 2000.
  struct Case {
    int x, y, width, height, left, top;
  } cases[] = {
      {11, 21, 700, 500, 10, 20},      // +10+20
      {1, 1, 700, 500, 0, 0},          // +0+0
      {-1, -1, 700, 500, 900, 700},    // -0-0: right and bottom edges on the screen's
      {-11, 21, 700, 500, 890, 20},    // -10+20
      {0, 21, 700, 500, -1, 0},        // x unset: unplaced
      {11, 0, 700, 500, -1, 0},        // y unset: unplaced
      {-1, -1, 2000, 1500, 0, 0},      // larger than the screen: still placed
  };
  for (const Case& c : cases) {
    int left, top;
    request_place(c.x, c.y, c.width, c.height, left, top);
    EXPECT_EQ(left, c.left) << c.x << "," << c.y;
    EXPECT_EQ(top, c.top) << c.x << "," << c.y;
  }
}

TEST(WindowSize, FollowsTheCharacterCellAndTheBars) {
  // Without a display the mono font counts 8 pixels a column and its size a line.
  Scoped<int> fs(NuvEdit::gui_font_size, 14);
  Scoped<int> df(NuvWidget::default_font_size, 14);
  Scoped<bool> lift(draw_options.lift_always_visible, false);
  int w, h;
  // Restored with the other statics when the test ends, so setting it to true below does not carry
  // over.
  Scoped<bool> tabs(NuvEdit::always_show_tab, false);
  NuvEdit::window_size(90, 38, w, h);
  EXPECT_EQ(w, 90 * 8 + 14);
  EXPECT_EQ(h, 38 * 14 + 14 + 12);
  // Showing tabs adds 20 pixels of height, and a visible lift adds lift_width to the width.
  NuvEdit::always_show_tab = true;
  draw_options.lift_always_visible = true;
  NuvEdit::window_size(90, 38, w, h);
  EXPECT_EQ(w, 90 * 8 + draw_options.lift_width + 14);
  EXPECT_EQ(h, 38 * 14 + 14 + 12 + 14 + 6);
}

TEST(InfoDays, PrefixesOfTheAbsolutePath) {
  Scoped<int> delay(NuvEdit::info_delay, 5);
  // info_path holds PREFIX(DAYS) entries joined by ':'. The first entry whose prefix matches the
  // path decides, and "()" means 0 days. With no match the result is info_delay; bad syntax
  // returns -1 and prints a message on stderr.
  struct Case {
    const char* option;
    const char* path;
    int days;
  } cases[] = {
      {nullptr, "/tmp/x.c", 5},
      {"/tmp/()", "/tmp/x.c", 0},                  // never recorded there
      {"/tmp/()", "/home/u/x.c", 5},
      {"/home/(30)", "/home/u/x.c", 30},
      {"/tmp/(0):/home/(30)", "/home/u/x.c", 30},  // the first matching entry decides
      {"/home/u/(2):/home/(30)", "/home/u/x.c", 2},
      {"/home/(30", "/home/u/x.c", -1},            // DAYS not closed
      {"/home/", "/home/u/x.c", -1},               // no "("
  };
  for (const Case& c : cases) {
    Scoped<char*> opt(NuvEdit::info_path, const_cast<char*>(c.option));
    // stderr is captured so that the message is expected only for the rows that return -1.
    testing::internal::CaptureStderr();
    int days = info_days(c.path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(days, c.days) << (c.option ? c.option : "(none)") << " " << c.path;
    EXPECT_EQ(err, days < 0 ? "Bad syntax for \"info_path\"\n" : "");
  }
}

// Each test enters a temporary home named from "nuvk-info" and leaves it afterwards.
class FileInfoTest : public ::testing::Test, public TempHome {
protected:
  void SetUp() override { ASSERT_TRUE(enter_home("nuvk-info")); }
  void TearDown() override { leave_home(); }
  // Zeroes the whole record first so the unused bytes of path are predictable.
  static FileInfoRecord record(const char* path, int32_t time, int32_t days, int64_t position) {
    FileInfoRecord r;
    memset(&r, 0, sizeof r);
    snprintf(r.path, sizeof r.path, "%s", path);
    r.time = time;
    r.days = days;
    r.position = position;
    return r;
  }
  // -1 when the file-info file does not exist.
  off_t file_size() {
    struct stat st;
    return stat(file_info_path(), &st) == 0 ? st.st_size : -1;
  }
};

TEST_F(FileInfoTest, RecordsAreReplacedByPathAndExpire) {
  const int32_t now = 1700000000;
  ASSERT_TRUE(write_file_info(record("/d/a.c", now - 2 * 86400, 5, 10)));
  ASSERT_TRUE(write_file_info(record("/d/b.c", now, 5, 20)));
  ASSERT_TRUE(write_file_info(record("/d/a.c", now - 86400, 5, 30)));  // replaces the first
  // Two 560-byte records: the third write replaced a.c instead of adding one.
  EXPECT_EQ(file_size(), 2 * 560);

  FileInfoRecord r;
  ASSERT_TRUE(find_file_info("/d/a.c", r, now));
  EXPECT_EQ(r.position, 30);
  ASSERT_TRUE(find_file_info("/d/b.c", r, now));
  EXPECT_EQ(r.position, 20);
  EXPECT_FALSE(find_file_info("/d/c.c", r, now));
  // Lookup matches whole paths, not prefixes.
  EXPECT_FALSE(find_file_info("/d/a", r, now));  // whole paths only
  // Valid while younger than its days.
  EXPECT_TRUE(find_file_info("/d/a.c", r, now + 4 * 86400 - 1));
  // a.c was written at now - 86400 with 5 days, so at now + 4 * 86400 its age is exactly 5 days
  // and it has expired.
  EXPECT_FALSE(find_file_info("/d/a.c", r, now + 4 * 86400));
}

TEST_F(FileInfoTest, ATornRecordIsOverwritten) {
  ASSERT_TRUE(write_file_info(record("/d/a.c", 100, 5, 1)));
  FILE* f = fopen(file_info_path(), "ab");
  ASSERT_NE(f, nullptr);
  // Appends 7 stray bytes after the single whole record.
  fwrite("partial", 1, 7, f);
  fclose(f);
  ASSERT_TRUE(write_file_info(record("/d/b.c", 100, 5, 2)));
  // The next write lands over the torn tail, leaving exactly two whole records.
  EXPECT_EQ(file_size(), 2 * 560);
  FileInfoRecord r;
  ASSERT_TRUE(find_file_info("/d/b.c", r, 101));
  EXPECT_EQ(r.position, 2);
}

TEST_F(FileInfoTest, StoreInfoHonoursInfoPath) {
  std::string dir = home + "/never";
  // "()" gives 0 days under dir, so store_info records nothing for a file inside it.
  std::string option = dir + "/()";
  Scoped<char*> opt(NuvEdit::info_path, &option[0]);
  NuvWidget w(0, 0, 400, 300, false, nullptr);
  std::string name = dir + "/x.c";
  w.file_name = strdup(name.c_str());
  w.file_name_len = (int)name.size();
  w.store_info();
  // -1: the file-info file was never created.
  EXPECT_EQ(file_size(), -1);

  std::string kept = home + "/kept.c";
  free(w.file_name);
  w.file_name = strdup(kept.c_str());
  w.file_name_len = (int)kept.size();
  w.store_info();
  FileInfoRecord r;
  // Outside dir no entry matches, so the record takes info_delay days.
  ASSERT_TRUE(find_file_info(kept.c_str(), r, time(nullptr)));
  EXPECT_EQ(r.days, NuvEdit::info_delay);
}

}  // namespace
