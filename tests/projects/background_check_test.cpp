#include <FL/Fl.H>

#include <string>

#include "../commands/command_fixture.h"
#include "../commands/editor_window_stub.h"
#include "../support/byte_files.h"
#include "projects/project_commands.h"
#include "../support/gap_probe.h"

// What the project check runs from timers while keys are typed.

namespace {

class BackgroundCheckTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    w->edit = &window;
  }
  void TearDown() override {
    TextBuffer::make_all_whole();
    GapProbe::gap_from() = gap_from;
    CommandTest::TearDown();
  }
  EditorWindowStub window;
  int64_t gap_from = GapProbe::gap_from();
};

}  // namespace

// The question asked after the first edit of a project's file waits for the event loop: for a
// file of no project it has nothing to ask, and the gap the key opened after its line stays
// open (closing it would move the whole rest of a large file at once).
TEST_F(BackgroundCheckTest, TheFirstEditOfAFileOfNoProjectLeavesTheGapOpen) {
  GapProbe::gap_from() = 0;   // every buffer gets the gap
  const std::string path = home + "/notes.txt";
  write_bytes(path, "first line\nsecond line\nthird line\n");
  ASSERT_TRUE(w->load_file(path.c_str()));
  w->move_point_to(w->buf_start);
  type({'x'});
  ASSERT_EQ(GapProbe::owner(), w->buffer);
  ASSERT_TRUE(w->modified);
  project_first_change(w);   // as the window does when its buffer becomes modified
  for (int i = 0; i < 5; i++) Fl::wait(0.01);
  EXPECT_EQ(GapProbe::owner(), w->buffer);
  EXPECT_EQ(text(), "xfirst line\nsecond line\nthird line\n");
}
