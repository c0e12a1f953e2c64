#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "command_fixture.h"
#include "editor_window_stub.h"

namespace {

class GrepTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    w->edit = &window;
    std::string dir = home + "/d";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    write_bytes(dir + "/a", "text\n");
    snprintf(w->cur_dir, sizeof w->cur_dir, "%s", dir.c_str());
  }
  EditorWindowStub window;
};

}  // namespace

// The pattern is kept whole, past 128 bytes; errors and no match say so and fail.
TEST_F(GrepTest, PatternKeptWholeAndFailuresSaid) {
  std::string longer = std::string(200, 'x') + "y";
  EXPECT_FALSE(run(&NuvWidget::grep_file, 'g', (void*)longer.c_str()));
  EXPECT_EQ(NuvWidget::last_grep_pattern(), longer);
  EXPECT_TRUE(said("No match found.")) << testing::PrintToString(messages());
  EXPECT_FALSE(run(&NuvWidget::grep_file, 'g', (void*)"[ab"));
  EXPECT_TRUE(said("Error: missing ]"));
  // Only in an editor window.
  w->edit = nullptr;
  clear_messages();
  EXPECT_FALSE(run(&NuvWidget::grep_file, 'g', (void*)"text"));
  EXPECT_FALSE(said("1 match found."));
}
