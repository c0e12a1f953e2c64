#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/older_undo_log.h"
#include "../support/temp_home.h"
#include "widget/nuv_widget.h"
#include "core/text/undo_recovery.h"
#include "../support/gap_probe.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

std::string text_of(const NuvWidget& w) {
  return buffer_text(w.buffer);
}

void command(NuvWidget& w) {
  w.undo_write_block(NuvWidget::kUndoCommand, (int)(w.point - w.buf_start), nullptr, 0, nullptr);
}

void type(NuvWidget& w, const char* text) {
  command(w);
  w.insert_string(U(text), (int)strlen(text));
}

bool undo(NuvWidget& w) {
  bool file_event;
  return w.undo_block(file_event);
}

class UndoRecoveryTest : public testing::Test, public TempHome {
protected:
  void SetUp() override { ASSERT_TRUE(enter_home("nuvk-undo-recovery", true)); }
  void TearDown() override { leave_home(); }

  NuvWidget* make() { return new NuvWidget(0, 0, 600, 400, false, nullptr); }

  std::string log_of(const NuvWidget& w) {
    return std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(w.buffer_id);
  }
  // The log as a server that is gone would have left it: under a name this process never made.
  std::string left_behind(const NuvWidget& w, int number) {
    std::string path = std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(number);
    fflush(w.undo_fp);
    write_bytes(path, read_bytes(log_of(w)));
    return path;
  }
};

// Whatever the edits, the replay of a live buffer's log gives its text and name, and touches
// no file: loads, saves over older content, undo followed by new typing (a redo future longer
// than what replaced it), clearing, multi-byte text.
TEST_F(UndoRecoveryTest, ReplayGivesTheTextAfterTheLastRecord) {
  const std::string path = home + "/notes.txt";
  write_bytes(path, "Grüße aus Köln\n日本語\r\n");
  NuvWidget* w = make();
  type(*w, "scratch");
  ASSERT_TRUE(w->load_file(path.c_str()));
  w->point = w->buf_start + 7;
  type(*w, "lieben ");
  command(*w);
  w->delete_char(3);
  command(*w);
  ASSERT_TRUE(w->save_file(path.c_str()));
  const std::string saved = read_bytes(path);
  type(*w, std::string(500, 'x').c_str());
  ASSERT_TRUE(undo(*w));                     // the future is longer than what comes next
  type(*w, "🙂 ok");
  w->point = w->buf_end;
  type(*w, "\nend");

  RecoveredLog log;
  ASSERT_TRUE(replay_undo_log(log_of(*w), log)) << log.error;
  EXPECT_EQ(log.text, text_of(*w));
  EXPECT_EQ(log.file_name, path);
  EXPECT_FALSE(log.closed);
  EXPECT_FALSE(log.saved_last);
  EXPECT_EQ(log.cursor, w->point - w->buf_start);
  EXPECT_EQ(read_bytes(path), saved);

  // An untitled buffer cleared and typed into again.
  NuvWidget* u = make();
  type(*u, "first draft");
  command(*u);
  u->clear_buffer();
  type(*u, "second");
  RecoveredLog untitled;
  ASSERT_TRUE(replay_undo_log(log_of(*u), untitled)) << untitled.error;
  EXPECT_EQ(untitled.text, "second");
  EXPECT_EQ(untitled.file_name, "");
  EXPECT_EQ(disk_state(untitled), DiskState::kNoFile);
  delete u;
  delete w;
}

// Only the logs of others that hold a buffer are offered: not ours, not empty ones, not those
// of buffers closed as they were on disk. A record cut short by the end of the server is left out; a damaged log is
// offered as unreadable, with the reason.
TEST_F(UndoRecoveryTest, WhichLogsAreOffered) {
  NuvWidget* live = make();
  type(*live, "alpha ");
  type(*live, "beta");
  const std::string alive = left_behind(*live, 900);

  // The last record cut in the middle of its write.
  const std::string whole = read_bytes(log_of(*live));
  const std::string cut = std::string(NuvWidget::undo_dir) + "/U-901";
  write_bytes(cut, whole.substr(0, whole.size() - 5));

  // A deletion whose bytes are not those of the text.
  std::string bad = whole;
  size_t at = bad.find("beta");
  ASSERT_NE(at, std::string::npos);
  bad[at] = 'B';
  NuvWidget* other = make();
  type(*other, "one two");
  command(*other);
  other->point = other->buf_start;
  other->delete_char(4);
  std::string mismatch = read_bytes(log_of(*other));
  at = mismatch.rfind("one ");
  ASSERT_NE(at, std::string::npos);
  mismatch[at] = 'X';
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-902", mismatch);
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-903", "garbage, not a log at all\n");
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-904", "");

  NuvWidget* closed = make();
  type(*closed, "closed text");
  const uint32_t closed_id = closed->buffer_id;
  delete closed;
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-905",
              read_bytes(std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(closed_id)));
  // Closed as it was on disk: nothing to give back.
  const std::string path = home + "/kept.txt";
  write_bytes(path, "on disk\n");
  NuvWidget* saved = make();
  ASSERT_TRUE(saved->load_file(path.c_str()));
  const uint32_t saved_id = saved->buffer_id;
  delete saved;
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-906",
              read_bytes(std::string(NuvWidget::undo_dir) + "/U-" + std::to_string(saved_id)));

  std::vector<RecoveredLog> logs = recoverable_undo_logs(NuvWidget::undo_dir);
  std::vector<uint32_t> numbers;
  for (const RecoveredLog& l : logs) numbers.push_back(l.number);
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<uint32_t>{900, 901, 902, 903, 905}));
  for (const RecoveredLog& l : logs) {
    switch (l.number) {
      case 900:
        EXPECT_TRUE(l.readable);
        EXPECT_EQ(l.text, "alpha beta");
        EXPECT_EQ(describe_recovered(l).substr(19), "  10 bytes  no file  Untitled-900");
        break;
      case 901:
        EXPECT_TRUE(l.readable);
        EXPECT_EQ(l.text, "alpha ");
        break;
      case 902:
        EXPECT_FALSE(l.readable);
        EXPECT_NE(l.error.find("does not match"), std::string::npos) << l.error;
        EXPECT_EQ(describe_recovered(l).rfind("unreadable U-902: damaged at byte ", 0), 0u)
            << describe_recovered(l);
        break;
      case 905:   // closed modified: the text it had then, with no name of a file
        EXPECT_TRUE(l.readable);
        EXPECT_TRUE(l.closed);
        EXPECT_EQ(l.text, "closed text");
        EXPECT_EQ(l.file_name, "");
        EXPECT_EQ(describe_recovered(l).substr(19), "  11 bytes  closed, no file  Untitled-905");
        break;
      case 903:
        EXPECT_FALSE(l.readable);
        EXPECT_EQ(describe_recovered(l), "unreadable U-903: damaged at byte 0: not a record");
        break;
    }
  }
  EXPECT_EQ(read_bytes(alive), whole);   // read, never changed
  delete other;
  delete live;
}

// Logs of the older form (every record with its attributes, the old file copied into a save,
// the whole text deleted at a close) left by a server that is gone are read as before.
TEST_F(UndoRecoveryTest, LogsOfTheOlderFormAreRead) {
  namespace old = older_undo_log;
  NuvWidget* w = make();                      // the undo directory
  ASSERT_TRUE(NuvWidget::undo_dir[0]);
  const std::string path = home + "/old.txt";
  std::string open_log;
  old::add(open_log, 3, 0, "");
  old::add(open_log, 4, 0, "");
  old::add(open_log, 0, 0, "Gr\xfc\xdf" "e\n", std::string("\x09\x09\x29\x29\x09\x00", 6));
  old::add(open_log, 4, 0, path);
  old::add(open_log, 2, 0, "");
  old::add(open_log, 3, 0, "");
  std::string payload = old::le(path.size() + 1, 4) + old::le(1000, 8) + old::le(2000, 8) + path +
                        std::string(1, '\0') + "before\n";
  old::add(open_log, 5, 0, payload);
  old::add(open_log, 3, 0, "");
  old::add(open_log, 0, 0, "typed ", "", true);
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-910", open_log);

  std::string closed_log;
  old::add(closed_log, 3, 0, "");
  old::add(closed_log, 0, 0, "closed text");
  old::add(closed_log, 3, 11, "", "", true);
  old::add(closed_log, 1, 0, "closed text", std::string(11, '\x0a'), true);
  old::add(closed_log, 4, 11, "Untitled-4", "", true);
  write_bytes(std::string(NuvWidget::undo_dir) + "/U-911", closed_log);

  std::vector<RecoveredLog> logs = recoverable_undo_logs(NuvWidget::undo_dir);
  ASSERT_EQ(logs.size(), 2u);
  for (const RecoveredLog& l : logs) {
    ASSERT_TRUE(l.readable) << l.number << ": " << l.error;
    if (l.number == 910) {
      EXPECT_EQ(l.text, "typed Gr\xfc\xdf" "e\n");
      EXPECT_EQ(l.file_name, path);
      EXPECT_FALSE(l.closed);
    } else {
      EXPECT_EQ(l.number, 911u);
      EXPECT_EQ(l.text, "closed text");
      EXPECT_TRUE(l.closed);
      EXPECT_TRUE(l.closed_modified);
    }
  }
  delete w;
}

TEST_F(UndoRecoveryTest, FileOnDiskAgainstTheLastRecord) {
  const std::string path = home + "/f.txt";
  write_bytes(path, "on disk\n");
  NuvWidget* w = make();
  ASSERT_TRUE(w->load_file(path.c_str()));
  type(*w, "edited ");
  RecoveredLog log;
  ASSERT_TRUE(replay_undo_log(log_of(*w), log));
  EXPECT_EQ(log.text, "edited on disk\n");
  EXPECT_EQ(disk_state(log), DiskState::kUnchanged);
  EXPECT_NE(describe_recovered(log).find("15 bytes  file unchanged  ~/f.txt"), std::string::npos)
      << describe_recovered(log);

  struct utimbuf later = {log.logged.tv_sec + 60, log.logged.tv_sec + 60};
  ASSERT_EQ(utime(path.c_str(), &later), 0);
  EXPECT_EQ(disk_state(log), DiskState::kChanged);
  unlink(path.c_str());
  EXPECT_EQ(disk_state(log), DiskState::kMissing);

  // A save writes its record just before the file: that file is no change.
  const std::string saved = home + "/s.txt";
  command(*w);
  ASSERT_TRUE(w->save_file(saved.c_str()));
  RecoveredLog after_save;
  ASSERT_TRUE(replay_undo_log(log_of(*w), after_save));
  EXPECT_TRUE(after_save.saved_last);
  struct utimbuf soon = {after_save.logged.tv_sec + 1, after_save.logged.tv_sec + 1};
  ASSERT_EQ(utime(saved.c_str(), &soon), 0);
  after_save.file_name = saved;
  EXPECT_EQ(disk_state(after_save), DiskState::kUnchanged);
  delete w;
}

}  // namespace
