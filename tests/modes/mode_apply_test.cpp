// A pane takes the mode chosen for its file: tab size, line numbers, fonts and colours of its
// styles, and its text coloured; infer-mode chooses again from the text.
#include <cstdio>

#include "../core/startup_fixture.h"
#include "core/modes/colouring.h"
#include "modes/mode_hooks.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

// An editor window that shows nothing.
struct QuietWindow : PaneWindow {
  // Returned as both the current and the main pane; make sets it, so each query reaches the pane
  // under test.
  NuvWidget* pane = nullptr;
  int icons = 0;
  bool is_editor() const override { return true; }
  void status_message(const char*) override {}
  void age_status() override {}
  void set_title(const char*) override {}
  void set_modified(bool) override {}
  void reset_modified() override {}
  // Counts calls, so a test can see that the window was asked to refresh its status icons after a
  // mode was taken.
  void set_icons() override { icons++; }
  void redraw() override {}
  Query* prompt() const override { return nullptr; }
  // Every yes/no question is answered yes, and none is shown.
  bool query_yes_no(const char*, const char*) override { return true; }
  NuvWidget* current_pane() const override { return pane; }
  NuvWidget* main_pane() const override { return pane; }
  void pane_focused() override {}
  bool placement(int&, int&, int&, int&) const override { return false; }
  void place(int, int, int, int) override {}
  void show() override {}
  bool close(int) override { return true; }
  PaneWindow* next_window() const override { return nullptr; }
};

class ModeApply : public StartupFixture {
protected:
  // The command table is built and the default keymap saved before the modes are read, because
  // reading them can replace default_trans_table. TearDown puts it back. home_dir is swapped for a
  // strdup copy of the fixture's directory, which TearDown frees before restoring the old pointer.
  void SetUp() override {
    NuvWidget::init_command_table();
    saved_default = NuvWidget::default_trans_table;
    install_mode_hooks();
    StartupFixture::SetUp();
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    BufferView::undo_dir[0] = 0;
    ASSERT_TRUE(load_path(nullptr)) << err;
    // Clears the colouring's remembered state, so no test starts from the previous one's.
    colouring::forget_last();
  }
  void TearDown() override {
    // Only the pane made last is deleted. make overwrites pane without deleting it, so a test
    // making a second pane deletes the first itself.
    delete pane;
    colouring::forget_last();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    StartupFixture::TearDown();
    NuvWidget::default_trans_table = saved_default;
  }
  // With in_window false, edit stays unset: that is the pane outside an editor in the test of
  // Fundamental panes.
  NuvWidget& make(bool in_window = true) {
    pane = new NuvWidget(0, 0, 800, 600, false, nullptr);
    if (in_window) {
      pane->edit = &window;
      window.pane = pane;
    }
    return *pane;
  }
  // Chooses the mode for a file written with text, then loads it as the load command does.
  void open(NuvWidget& w, const std::string& name, const std::string& text) {
    std::string path = write(name, text);
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // The mode is chosen from the open file and its path before the text is set.
    // modify_buffer(false) clears the modified flag, and filter_buffer then colours the whole
    // text, from buf_start to buf_end, into attr_start.
    w.choose_mode(f, path.c_str(), false);
    fclose(f);
    w.value((const unsigned char*)text.c_str());
    w.modify_buffer(false);
    filter_buffer(w.mode, &w, w.buf_start, w.attr_start, w.buf_end);
  }

  QuietWindow window;
  NuvWidget* pane = nullptr;
  NuvMap* saved_default = nullptr;
  char* saved_home = nullptr;
};

TEST_F(ModeApply, PaneTakesTheModeOfItsFile) {
  NuvWidget& w = make();
  open(w, "main.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(w.mode, mode("C"));
  EXPECT_EQ(w.eff_mode, mode("C"));
  EXPECT_TRUE(w.with_line_number);
  EXPECT_EQ(w.tab_equiv, 4);
  int keyword = ModeKeys::string2style("KeywordStyle");
  // style_map[style][0] indexes the look's fonts and style_map[style][1] its colours.
  EXPECT_EQ(w.look.colours[w.style_map[keyword][1]], 0xf0b05000u);
  EXPECT_EQ(w.look.fonts[w.style_map[keyword][0]].font, 5);   // mono-bold
  int comment = ModeKeys::string2style("LineCommentStyle");
  EXPECT_TRUE(w.look.fonts[w.style_map[comment][0]].flags & NuvWidget::kSlantedFont);
  // attr_start[0] & 0x1f is the style of the first character, here the "int" of main.c.
  EXPECT_EQ(w.attr_start[0] & 0x1f, ModeKeys::string2style("TypeStyle"));
  EXPECT_FALSE(w.modified);
  EXPECT_GT(window.icons, 0);   // the status bar shows the mode
}

// The mode is the buffer's: the other half of a split takes its look without being told.
TEST_F(ModeApply, BothHalvesOfASplitTakeTheMode) {
  NuvWidget& w = make();
  // Built with &w as its last argument, as the other half of w's split. open is called only on w.
  NuvWidget* second = new NuvWidget(0, 0, 800, 300, false, &w);
  second->edit = &window;
  open(w, "main.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(w.mode, mode("C"));
  EXPECT_EQ(second->eff_mode, mode("C"));
  EXPECT_TRUE(second->with_line_number);
  EXPECT_EQ(second->tab_equiv, 4);
  int keyword = ModeKeys::string2style("KeywordStyle");
  EXPECT_EQ(second->look.colours[second->style_map[keyword][1]], 0xf0b05000u);
  delete second;
}

TEST_F(ModeApply, PanesOutsideEditorsAndForcedOnesStayFundamental) {
  NuvWidget& w = make(false);
  open(w, "main.c", "int x;\n");
  EXPECT_EQ(w.mode, BufferView::fundamental_mode);
  // Deleted here, since the next make overwrites pane and TearDown frees only the last one.
  delete pane;
  NuvWidget& f = make();
  f.force_fundamental = true;
  open(f, "main.c", "int x;\n");
  EXPECT_EQ(f.mode, BufferView::fundamental_mode);
  // The forced pane's text is left uncoloured: the first character keeps style 0.
  EXPECT_EQ(f.attr_start[0] & 0x1f, 0);
}

TEST_F(ModeApply, InferModeChoosesFromTheText) {
  NuvWidget& w = make();
  open(w, "script", "plain words\n");
  EXPECT_EQ(w.mode, BufferView::fundamental_mode);
  EXPECT_FALSE(w.infer_mode(1, nullptr));   // too short to tell
  // The script is inserted at the start, so the "#!" line comes first.
  w.move_point_to(w.buf_start);
  std::string script = "#!/bin/sh\n# a script long enough to be looked at again\necho \"$HOME\"\n";
  w.insert_string((const unsigned char*)script.data(), (int)script.size());
  EXPECT_TRUE(w.infer_mode(1, nullptr));
  EXPECT_EQ(w.mode, mode("Shell"));
  // The first character, the '#' of the "#!" line, is now coloured as a comment.
  EXPECT_EQ(w.attr_start[0] & 0x1f, ModeKeys::string2style("LineCommentStyle"));
}

}  // namespace
