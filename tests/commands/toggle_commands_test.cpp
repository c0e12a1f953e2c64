#include <cstring>
#include <string>

#include "command_fixture.h"
#include "editor_window_stub.h"
#include "modes/mode_hooks.h"
#include "core/modes/nuv_mode.h"

namespace {

class ToggleTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    install_mode_hooks();
    w->edit = &window;
  }
  EditorWindowStub window;
};

}  // namespace

TEST_F(ToggleTest, GetArgCleansACopy) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"+", "+"}, {"\"-\"", "-"}, {"  \"a b\" rest", "a b"}, {"\t x", "x"}, {"a\"b", "a\"b"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(NuvWidget::get_arg(text.c_str()), c.out) << c.in;
    EXPECT_EQ(text, c.in);   // a keymap's text is never written
  }
}

TEST_F(ToggleTest, FontSizeStepsAndNeverGoesBelowOne) {
  w->font_size = 14;
  EXPECT_TRUE(run(&NuvWidget::change_fontsize, 1, NuvWidget::key_arg('+')));
  EXPECT_EQ(w->font_size, 15);
  EXPECT_TRUE(said("font size = 15"));
  EXPECT_TRUE(run(&NuvWidget::change_fontsize, '-', (void*)" \"-\""));
  EXPECT_EQ(w->font_size, 14);
  w->font_size = 1;
  EXPECT_TRUE(run(&NuvWidget::change_fontsize, '-', (void*)"-"));
  EXPECT_EQ(w->font_size, 1);
  // Outside an editor window it does nothing.
  w->edit = nullptr;
  EXPECT_FALSE(run(&NuvWidget::change_fontsize, 1, NuvWidget::key_arg('+')));
  EXPECT_EQ(w->font_size, 1);
}

// The forced Fundamental mode belongs to each tab: switching it on in one and off in another
// gives each its own mode back.
TEST_F(ToggleTest, AutoModeKeepsEachTabsMode) {
  NuvMode::Spec spec;
  spec.name = "Tabbed";
  NuvMode tabbed(spec);
  NuvMode* c = &tabbed;
  spec.name = "Fundamental";
  NuvMode fundamental(spec);
  NuvMode* saved_fundamental = BufferView::fundamental_mode;
  BufferView::fundamental_mode = &fundamental;
  NuvWidget* other = make();
  other->edit = &window;
  w->apply_mode(c, false);
  other->apply_mode(BufferView::fundamental_mode, false);
  EXPECT_TRUE(run(&NuvWidget::toggle_auto_mode, 1, nullptr));
  EXPECT_EQ(w->mode, BufferView::fundamental_mode);
  EXPECT_TRUE(other->toggle_auto_mode(1, nullptr));
  EXPECT_TRUE(other->toggle_auto_mode(1, nullptr));
  EXPECT_EQ(other->mode, BufferView::fundamental_mode);
  EXPECT_TRUE(run(&NuvWidget::toggle_auto_mode, 1, nullptr));
  EXPECT_EQ(w->mode, c);
  EXPECT_TRUE(said("Fundamental mode forced"));
  EXPECT_TRUE(said("Auto mode enabled"));
  w->mode = other->mode = nullptr;   // the modes go before the panes
  w->eff_mode = other->eff_mode = nullptr;
  BufferView::fundamental_mode = saved_fundamental;
}

// The four toggles that switch a buffer's way of editing report false, so that a macro being
// learned stops at them; word-replace is entered only with a non-zero argument.
TEST_F(ToggleTest, ToggleResultsAndWordReplace) {
  EXPECT_FALSE(run(&NuvWidget::toggle_word_replace_mode, 0, nullptr));
  EXPECT_FALSE(w->word_replace);
  EXPECT_FALSE(run(&NuvWidget::toggle_word_replace_mode, 1, nullptr));
  EXPECT_TRUE(w->word_replace);
  EXPECT_TRUE(said("Entering word replace submode"));
  EXPECT_FALSE(run(&NuvWidget::toggle_word_replace_mode, 1, nullptr));
  EXPECT_FALSE(w->word_replace);
  EXPECT_FALSE(run(&NuvWidget::toggle_read_only, 1, nullptr));
  EXPECT_TRUE(w->read_only);
  EXPECT_TRUE(said("Read only buffer"));
  EXPECT_FALSE(run(&NuvWidget::toggle_read_only, 1, nullptr));
  EXPECT_FALSE(w->read_only);
  EXPECT_FALSE(run(&NuvWidget::toggle_replace_mode, 1, nullptr));
  EXPECT_TRUE(w->drawing.overwrite_mode);
  EXPECT_TRUE(said("Replace mode"));
  NuvWidget::Command wrap = &NuvWidget::toggle_wrap_mode;
  EXPECT_FALSE(run(wrap, 1, nullptr));
  EXPECT_TRUE(w->soft_wrap);
}
