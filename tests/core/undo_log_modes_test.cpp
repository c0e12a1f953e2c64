// The undo log names the mode of every record, whatever the number of modes the startup file
// defines. Built without the toolkit.
#include <cstring>
#include <filesystem>
#include <string>

#include "startup_fixture.h"

namespace {

class UndoLogModes : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    BufferView::undo_dir[0] = 0;   // made again under this home
  }
  void TearDown() override {
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    StartupFixture::TearDown();
  }
  char* saved_home = nullptr;
};

// A buffer in a mode defined late in a long startup file gets that mode back from its records.
TEST_F(UndoLogModes, AModePastTheFirstHundredsComesBackFromTheRecords) {
  const int n = 300;
  std::string text;
  for (int i = 1; i <= n; i++)
    text += "defmode M" + std::to_string(i) + " {\n suffix: *.m" + std::to_string(i) + "\n}\n";
  load(text);
  ASSERT_FALSE(StartupFile::syntax_error) << err.substr(0, 300);
  BufferView w(false, nullptr);
  ASSERT_TRUE(w.value((const unsigned char*)"text\n"));
  // Every mode is met once, in the order of the file.
  for (int i = 1; i <= n; i++) {
    NuvMode* m = mode(("M" + std::to_string(i)).c_str());
    ASSERT_NE(m, nullptr);
    w.mode = m;
    w.undo_write_block(BufferView::kUndoMovecur, 0, nullptr, 0, nullptr);
  }
  NuvMode* last = mode(("M" + std::to_string(n)).c_str());
  NuvMode* first = mode("M1");
  w.mode = last;
  w.undo_write_block(BufferView::kUndoCommand, 0, nullptr, 0, nullptr);
  w.mode = first;
  w.undo_write_block(BufferView::kUndoMovecur, 0, nullptr, 0, nullptr);
  w.mode = nullptr;
  bool file_event = false;
  ASSERT_TRUE(w.undo_block(file_event));
  EXPECT_EQ(w.mode, last);
  ASSERT_TRUE(w.redo_block(file_event));
  EXPECT_EQ(w.mode, first);
}

}  // namespace
