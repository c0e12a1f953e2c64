// The file commands on a pane without a window: what needs an editor window refuses and leaves
// the buffer and its name alone; the keys reach the commands through the default keymap. The
// commands in windows are tested end to end (tests/e2e/file_commands_test.cpp).
#include "command_fixture.h"

namespace {

class FileCommandsAlone : public CommandTest {};

TEST_F(FileCommandsAlone, WindowCommandsRefuseWithoutAWindow) {
  std::string p = home + "/f.txt";
  std::ofstream(p) << "file text\n";
  set_text("buffer", 0);
  struct Row {
    const char* name;
    NuvWidget::Command op;
  };
  const Row rows[] = {
      {"load-file", &NuvWidget::load_file_cmd},   {"read-file", &NuvWidget::read_file},
      {"insert-file", &NuvWidget::insert_file},   {"write-file", &NuvWidget::write_file},
      {"open-file", &NuvWidget::open_file},       {"load-same-file", &NuvWidget::load_same_file},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(run(r.op, 1, (void*)p.c_str())) << r.name;
    EXPECT_EQ(text(), "buffer") << r.name;
    EXPECT_EQ(w->file_name, nullptr) << r.name;
    // the command table names the same operation
    const NuvWidget::KeyCommand* row = NuvWidget::find_command(r.name);
    ASSERT_NE(row, nullptr) << r.name;
    EXPECT_EQ(row->op, r.op) << r.name;
    EXPECT_NE(row->help, nullptr) << r.name;
  }
}

TEST_F(FileCommandsAlone, BinaryDisplayTogglesBothViews) {
  NuvWidget* twin = new NuvWidget(0, 0, 600, 400, false, w);
  type({keys::kCtrlX, keys::kCtrlB});   // ^X^B binary-display
  EXPECT_TRUE(w->octal);
  EXPECT_TRUE(twin->octal);
  EXPECT_TRUE(run(&NuvWidget::binary_display, 1, nullptr));
  EXPECT_FALSE(w->octal);
  EXPECT_FALSE(twin->octal);
  delete twin;
}

TEST_F(FileCommandsAlone, UnmodifyNeedsAnEditorWindow) {
  set_text("x", 0);
  w->modify_buffer(true);
  EXPECT_FALSE(run(&NuvWidget::unmodify_buffer, 1, nullptr));
  EXPECT_TRUE(w->modified);
}

}  // namespace
