// The option editors in an editor window of this process: answers typed into its prompt or
// given to the colour dialog, their effect on the panes, and what reaches the startup file.
#include <gtest/gtest.h>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../prompt/dialog_script.h"
#include "help/nuv_html.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "modes/option_editors.h"
#include "prompt/query.h"
#include "shared_display.h"
#include "shell/startup_file.h"
#include "widget/drawing.h"
#include "../support/gap_probe.h"

namespace {

// Reads the whole file as bytes; the tests compare it with kStartupFile or with an edited copy of
// it, byte for byte.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kStartupFile[] =
    "styles = LineCommentStyle, BlockCommentStyle\n"
    "fontsize = 14\n"
    "case_sensitive = false\n"
    "background = #000000\n"
    "defmode C {\n"
    "  suffix: *.c\n"
    "  tabsize: 4\n"
    "}\n"
    "defmode Cpp : C {\n"
    "  suffix: *.cc\n"
    "}\n";

class OptionEditors : public ::testing::Test {
protected:
  // The editors change process-wide values, so those are saved first and restored in TearDown. The
  // startup file is rewritten and any .bak left by an earlier test is removed before it is read,
  // so each test starts from kStartupFile.
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    saved_draw = draw_options;
    saved_pending = pending_options;
    saved_font_size = BufferView::default_font_size;
    saved_line_name = NuvMode::linecomment_name;
    ConfigFile::reset();
    rc = shared_session().path(".nuvkrc");
    std::ofstream(rc, std::ios::binary) << kStartupFile;
    unlink((rc + ".bak").c_str());
    NuvMode::reset_all();
    GlobalOptions::reset_locations();
    ASSERT_TRUE(read_startup_file(rc.c_str()));
    StartupFile::exit_on_syntax = false;
    // The window is shown and given one event pass before its prompt and option-editor place are
    // taken.
    win = new NuvEdit(40, 10, -1, -1, 0);
    win->add_tab(nullptr, nullptr);
    win->show();
    Fl::wait(0);
    q = win->prompt();
    place = option_editor_place(win);
    ASSERT_TRUE(q);
  }
  // Windows are closed before the modes are reset, and every saved global is put back, so the next
  // test's SetUp reads the file into a clean state.
  void TearDown() override {
    close_all_windows();
    NuvEdit::no_nuvkrc = false;
    NuvMode::show_config_file = false;
    ConfigFile::reset();
    NuvMode::reset_all();
    draw_options = saved_draw;
    pending_options = saved_pending;
    BufferView::default_font_size = saved_font_size;
    NuvMode::linecomment_name = saved_line_name;
    StartupFile::exit_on_syntax = true;
  }
  // A script that types text into the prompt and confirms it.
  void answer(DialogScript& s, const char* text) {
    // Does nothing unless the prompt is waiting; otherwise it types the answer into the entry and
    // confirms it. The captured text pointer must outlive the script, so callers pass literals.
    s.add([this, text] {
      if (!q->is_waiting()) return;
      q->entry->value((const unsigned char*)text);
      q->confirm();
    });
    // Started before the editor call, so the answer is given while that call waits in its prompt.
    s.start();
  }
  // A null status text becomes an empty string, so it can be compared with std::string.
  std::string status() const { return win->version->text().c_str() ? win->version->text().c_str() : ""; }

  NuvEdit* win = nullptr;
  Query* q = nullptr;
  OptionEditorPlace place;
  std::string rc;
  DrawOptions saved_draw;
  PendingOptions saved_pending;
  int saved_font_size = 0;
  // Saved in SetUp and restored in TearDown.
  char* saved_line_name = nullptr;
};

TEST_F(OptionEditors, FontSizeChangesEveryPaneAndRewritesItsLine) {
  // Each pane's line height is recorded, so a larger font can be shown to give taller lines in
  // both panes.
  ASSERT_EQ(win->pane_count(), 2);
  int before[2] = {win->pane_at(0)->line_height, win->pane_at(1)->line_height};
  DialogScript s;
  answer(s, "16");
  EXPECT_TRUE(edit_global_option("fontsize", place));
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(win->pane_at(i)->font_size, 16);
    EXPECT_GT(win->pane_at(i)->line_height, before[i]) << i;
  }
  // Only the fontsize line is rewritten, and the earlier file is kept as the .bak copy.
  write_back_options();                    // as the quit does
  std::string want = kStartupFile;
  // 13 is the length of "fontsize = 14".
  want.replace(want.find("fontsize = 14"), 13, "fontsize = 16");
  EXPECT_EQ(read_file(rc), want);
  EXPECT_EQ(read_file(rc + ".bak"), kStartupFile);
  // Undo puts the panes back too.
  EXPECT_TRUE(undo_option_change(place));
  EXPECT_EQ(win->pane_at(1)->font_size, 14);
  // A single change was made, so the second undo finds nothing and reports it in the status line.
  EXPECT_FALSE(undo_option_change(place));
  EXPECT_EQ(status(), "Nothing more to undo");
}

TEST_F(OptionEditors, AnUnchangedAnswerOrACancelledDialogWritesNothing) {
  DialogScript s;
  // "false" is already the value, so nothing counts as changed and the call returns false.
  answer(s, "false");                      // the current word
  EXPECT_FALSE(edit_global_option("case_sensitive", place));
  DialogScript c;
  // Finds the modal colour dialog and presses its button labelled with the cancel text.
  c.add([] {
    Fl_Window* dialog = nullptr;
    for (Fl_Window* w = Fl::first_window(); w && !dialog; w = Fl::next_window(w))
      if (w->modal()) dialog = w;
    for (int i = 0; dialog && i < dialog->children(); i++)
      if (dialog->child(i)->label() && !strcmp(dialog->child(i)->label(), fl_cancel)) {
        dialog->child(i)->do_callback();
        return;
      }
  });
  c.start();
  EXPECT_FALSE(edit_global_option("background", place));
  EXPECT_TRUE(c.done());
  // No file is queued for rewriting, so update succeeds without touching the file or creating a
  // .bak.
  EXPECT_TRUE(ConfigFile::files().empty());
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(rc), kStartupFile);
  EXPECT_NE(access((rc + ".bak").c_str(), F_OK), 0);
}

TEST_F(OptionEditors, RefusedValuesSayWhyAndLeaveTheFile) {
  NuvMode* c = NuvMode::name2mode("C");
  ASSERT_TRUE(c);
  int slot = 0;
  while (NuvMode::the_modes[slot] != c) slot++;
  const char* file;
  int row;
  int line = ModeKeys::get_mode_option_ln("tabsize", file, row, slot);
  ASSERT_EQ(line, 7);
  DialogScript s;
  // 0 is below the accepted range [1, 24], so the mode keeps 4.
  answer(s, "0");
  EXPECT_FALSE(edit_mode_option(c, row, file, line, place));
  EXPECT_EQ(status(), "tab equivalent out of range [1, 24] : 0");
  EXPECT_EQ(c->tabsize, 4);

  DialogScript t;
  answer(t, "NoSuchStyle");
  EXPECT_FALSE(edit_global_option("linecomment_name", place));
  EXPECT_EQ(status(), "Unknown line comment style name");
  EXPECT_STREQ(NuvMode::linecomment_name, saved_line_name);

  // A size no font is made at would end the server: refused, the panes keep theirs.
  for (const char* size : {"100000", "0", "-5"}) {
    DialogScript f;
    answer(f, size);
    EXPECT_FALSE(edit_global_option("fontsize", place));
    EXPECT_EQ(status(), std::string("fontsize must be from 6 to 128, got: ") + size);
    EXPECT_EQ(win->pane_at(0)->font_size, 14);
  }
  DialogScript n;
  answer(n, "100000");
  EXPECT_FALSE(edit_global_option("num_lines", place));
  EXPECT_EQ(status(), "num_lines must be from 2 to 500, got: 100000");

  // Nothing refused was written, so the file is still the one SetUp wrote.
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(rc), kStartupFile);
}

TEST_F(OptionEditors, AKeyTheModeOnlyInheritsIsNamedAndNotEdited) {
  NuvMode* c = NuvMode::name2mode("C");
  ASSERT_TRUE(c);
  int slot = 0;
  while (NuvMode::the_modes[slot] != c) slot++;
  const char* file;
  int row;
  // C only inherits wrap_column, so no line of the file sets it and the line is 0.
  int line = ModeKeys::get_mode_option_ln("wrap_column", file, row, slot);
  ASSERT_EQ(line, 0);
  std::string err_path = shared_session().path("editor-stderr");
  // Flushing before each dup2 keeps buffered output going to the descriptor it was written for.
  // stderr is sent to a file while the editor runs and then restored.
  fflush(stderr);
  int saved = dup(2);
  int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  bool edited = edit_mode_option(c, row, rc.c_str(), line, place);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_FALSE(edited);
  // No prompt is opened, which is why no DialogScript answers here.
  EXPECT_FALSE(q->is_waiting());
  EXPECT_EQ(read_file(err_path), rc + ":0 (C) wrap_column\n");
}

TEST_F(OptionEditors, AModeKeyChangeReachesTheModesThatInheritIt) {
  NuvMode* c = NuvMode::name2mode("C");
  int slot = 0;
  while (NuvMode::the_modes[slot] != c) slot++;
  const char* file;
  int row;
  int line = ModeKeys::get_mode_option_ln("tabsize", file, row, slot);
  DialogScript s;
  answer(s, "8");
  EXPECT_TRUE(edit_mode_option(c, row, file, line, place));
  EXPECT_EQ(c->tabsize, 8);
  // Cpp sets no tabsize, so it takes C's new value. Only C's line changes in the file.
  EXPECT_EQ(NuvMode::name2mode("Cpp")->tabsize, 8);
  ASSERT_TRUE(ConfigFile::update());
  std::string want = kStartupFile;
  // 10 is the length of "tabsize: 4".
  want.replace(want.find("tabsize: 4"), 10, "tabsize: 8");
  EXPECT_EQ(read_file(rc), want);
}

// Only the colour text is replaced: what follows it on the line stays.
TEST_F(OptionEditors, InsertColourReplacesTheColoursOfTheLine) {
  NuvWidget* pane = win->current_pane();
  const struct {
    const char* line;
    const char* after;
  } cases[] = {
      {"comment_colour: #102030 #405060 x\n", "comment_colour: #ff8000 #405060 x\n"},
      {"pair #112233\t #445566 tail # note\n", "pair #ff8000 #445566 tail # note\n"},
      {"misspell_colour = #102030 [dot 2]\n", "misspell_colour = #ff8000 [dot 2]\n"},
      {"background = #102030 # dark\n", "background = #ff8000 # dark\n"},
      {"# no colour here\n", "#ff8000# no colour here\n"},
  };
  for (const auto& c : cases) {
    pane->value((const unsigned char*)c.line);
    // The point is at the start of the line. In the last case, with no colour on the line, the
    // colour is inserted there.
    pane->move_point_to(pane->buf_start);
    std::string title;
    DialogScript s;
    s.add([&title] {
      for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->modal()) {
          title = w->label() ? w->label() : "";
          for (int i = 0; i < w->children(); i++)
            if (Fl_Color_Chooser* ch = dynamic_cast<Fl_Color_Chooser*>(w->child(i))) {
              // Full red, half green and no blue: the colour the expected lines write as #ff8000.
              ch->rgb(1.0, 0.5, 0.0);
              break;
            }
          for (int i = 0; i < w->children(); i++)
            if (w->child(i)->label() && !strcmp(w->child(i)->label(), fl_ok)) {
              w->child(i)->do_callback();
              return;
            }
        }
    });
    s.start();
    EXPECT_TRUE(pane->insert_colour(1, nullptr)) << c.line;
    EXPECT_EQ(buffer_text(pane->buffer), c.after);
  }
}

}  // namespace

namespace {

TEST_F(OptionEditors, WithShowConfigFileTheChangedLineIsShownReadOnly) {
  // With show_config_file on, the edit writes the file at once instead of waiting for
  // write_back_options.
  NuvMode::show_config_file = true;
  DialogScript s;
  answer(s, "16");
  EXPECT_TRUE(edit_global_option("fontsize", place));
  NuvMode::show_config_file = false;
  // The newest window shows the file as written, at the changed line.
  NuvEdit* shown = NuvEdit::the_windows;
  ASSERT_NE(shown, win);
  NuvWidget* p = shown->current_pane();
  std::string want = kStartupFile;
  want.replace(want.find("fontsize = 14"), 13, "fontsize = 16");
  EXPECT_EQ(read_file(rc), want);
  EXPECT_EQ(buffer_text(p->buffer), want);
  EXPECT_TRUE(p->read_only);
  EXPECT_FALSE(p->modified);
  EXPECT_EQ(p->num_line(p->point), 2);
  // Titled with the file's name, as any file; a second edit shows it in the same tab.
  const std::string base = rc.substr(rc.rfind('/') + 1);
  ASSERT_TRUE(p->file_name);
  EXPECT_EQ(std::string(p->file_name), rc);
  EXPECT_NE(std::string(shown->win->label()).find(base), std::string::npos) << shown->win->label();
  NuvMode::show_config_file = true;
  answer(s, "15");
  EXPECT_TRUE(edit_global_option("fontsize", place));
  NuvMode::show_config_file = false;
  // The second edit reuses the same window and its single pane rather than opening another.
  EXPECT_EQ(NuvEdit::the_windows, shown);
  EXPECT_EQ(shown->pane_count(), 1);
  want.replace(want.find("fontsize = 16"), 13, "fontsize = 15");
  EXPECT_EQ(buffer_text(p->buffer), want);
  EXPECT_TRUE(p->read_only);
  // Made writable, the file is the user's to edit: the editors no longer open.
  p->toggle_read_only(1, nullptr);
  EXPECT_FALSE(allow_edit_config);
  EXPECT_FALSE(edit_global_option("fontsize", place));
  EXPECT_EQ(read_file(rc), want);
  allow_edit_config = true;
  NuvHTML::allow_setting_links = true;
}

}  // namespace

namespace {

TEST_F(OptionEditors, WithoutTheStartupFileNothingIsWrittenNorCopied) {
  struct stat file_before, dir_before, file_after, dir_after;
  ASSERT_EQ(stat(rc.c_str(), &file_before), 0);
  std::string home = shared_session().home();
  ASSERT_EQ(stat(home.c_str(), &dir_before), 0);
  // With no_nuvkrc the font change still reaches the panes. Neither the file nor HOME may change:
  // creating or removing a .bak or temporary file there would update the directory's modification
  // time.
  NuvEdit::no_nuvkrc = true;
  DialogScript s;
  answer(s, "16");
  EXPECT_TRUE(edit_global_option("fontsize", place));
  write_back_options();
  NuvEdit::no_nuvkrc = false;
  EXPECT_EQ(win->pane_at(0)->font_size, 16);
  ASSERT_EQ(stat(rc.c_str(), &file_after), 0);
  ASSERT_EQ(stat(home.c_str(), &dir_after), 0);
  EXPECT_EQ(file_after.st_mtim.tv_sec, file_before.st_mtim.tv_sec);
  EXPECT_EQ(file_after.st_mtim.tv_nsec, file_before.st_mtim.tv_nsec);
  EXPECT_EQ(dir_after.st_mtim.tv_sec, dir_before.st_mtim.tv_sec);
  EXPECT_EQ(dir_after.st_mtim.tv_nsec, dir_before.st_mtim.tv_nsec);
  EXPECT_EQ(read_file(rc), kStartupFile);
}

}  // namespace
