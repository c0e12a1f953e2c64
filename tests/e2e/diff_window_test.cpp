#include <gtest/gtest.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>

#include <algorithm>
#include <string>
#include <vector>

#include "compare/diff_window.h"
#include "core/compare/side_by_side.h"
#include "harness.h"
#include "core/modes/nuv_mode.h"
#include "shared_display.h"
#include "shell/file_info.h"
#include "shell/tab_bar.h"
#include "../support/gap_probe.h"

// The comparison window: built in this process for what the panes' state shows, and through
// the real program from -D to the saved files.

namespace {

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

int editor_count() {
  int n = 0;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) n++;
  return n;
}

class DiffInProcess : public ::testing::Test {
protected:
  void SetUp() override { open_shared_display(); }
  void TearDown() override {
    while (NuvDiff::diff_windows) NuvDiff::diff_windows->close(2);
    close_all_windows();
    unlink(file_info_path());
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = shared_session().path(name);
    E2eSession::write_file(p, text);
    return p;
  }
  static void settle() {
    for (int i = 0; i < 20; i++) Fl::wait(0.01);
  }
};

// A page scrolled in one pane scrolls the other to the same first line.
TEST_F(DiffInProcess, PanesScrollTogether) {
  std::string a, b;
  for (int i = 0; i < 300; i++) {
    a += "line " + std::to_string(i) + "\n";
    b += (i == 150 ? "other " : "line ") + std::to_string(i) + "\n";
  }
  NuvDiff* d = new NuvDiff(file("sa.txt", a).c_str(), file("sb.txt", b).c_str(), 60, 20);
  ASSERT_TRUE(d->ok());
  settle();
  ASSERT_EQ(d->left->top_line, 0);
  ASSERT_TRUE(d->left->next_page(1, nullptr));
  d->left->redraw();
  settle();
  EXPECT_GT(d->left->top_line, 0);
  EXPECT_EQ(d->right->top_line, d->left->top_line);
  // and back from the other side
  ASSERT_TRUE(d->right->scroll_down(5, nullptr));
  d->right->redraw();
  settle();
  EXPECT_EQ(d->left->top_line, d->right->top_line);
}

// The numbers a pane draws on its rows from top_line on, 0 where a row has none.
std::vector<int> drawn_numbers(NuvWidget* p, int top) {
  p->top_line = top;
  p->drawing.follow_cursor = false;
  p->layout_pane();
  std::vector<int> out;
  for (int r = 0; r < p->layout.n_rows; r++) out.push_back(p->layout.rows[r].number);
  return out;
}

// Both panes number their file's own lines; a filler row has no number, and the last line of
// each side carries the file's line count however many fillers stand above it.
TEST_F(DiffInProcess, BothPanesNumberTheirFilesOwnLines) {
  NuvDiff* d = new NuvDiff(file("na.txt", "a\nb\nc\nd\n").c_str(),
                           file("nb.txt", "a\nc\nd\ne\n").c_str(), 60, 20);
  ASSERT_TRUE(d->ok());
  settle();
  // a b c d | filler facing e; a | filler facing b, c d e: the ends are the empty last lines.
  EXPECT_EQ(drawn_numbers(d->left, 0), (std::vector<int>{1, 2, 3, 4, 0, 5}));
  EXPECT_EQ(drawn_numbers(d->right, 0), (std::vector<int>{1, 0, 2, 3, 4, 5}));

  std::string a, b = "line 0\n";
  for (int i = 0; i < 15; i++) b += "inserted " + std::to_string(i) + "\n";
  for (int i = 0; i < 3000; i++) a += "line " + std::to_string(i) + "\n";
  b += a.substr(a.find('\n') + 1) + "extra\n";
  NuvDiff* big = new NuvDiff(file("ba.txt", a).c_str(), file("bb.txt", b).c_str(), 60, 20);
  ASSERT_TRUE(big->ok());
  settle();
  NuvWidget* L = big->left;
  NuvWidget* R = big->right;
  ASSERT_EQ(L->n_lines, R->n_lines);
  // Line 2 of the left file faces line 17 of the right one.
  std::vector<int> left_top = drawn_numbers(L, 0), right_top = drawn_numbers(R, 0);
  ASSERT_GE(left_top.size(), 18u);
  EXPECT_EQ(left_top[0], 1);
  for (int r = 1; r <= 15; r++) EXPECT_EQ(left_top[(size_t)r], 0) << r;
  EXPECT_EQ(left_top[16], 1 + 1);
  EXPECT_EQ(right_top[16], 17);
  // The last rows: the file's own last lines, in both panes, also after a jump there.
  const int top = L->n_lines - 3;
  std::vector<int> left_end = drawn_numbers(L, top), right_end = drawn_numbers(R, top);
  EXPECT_EQ(left_end, (std::vector<int>{3000, 0, 3001}));   // "extra" is the right's alone
  EXPECT_EQ(right_end, (std::vector<int>{3015, 3016, 3017}));
  // and back at the top, counted from the remembered row
  EXPECT_EQ(drawn_numbers(L, 0), left_top);
}

// A CR-LF copy of a file compares equal line by line: the message says where they differ.
TEST_F(DiffInProcess, LineEndsThatDifferAreSaid) {
  NuvDiff* d = new NuvDiff(file("crlf.txt", "one\r\ntwo\r\n").c_str(),
                           file("lf.txt", "one\ntwo\n").c_str(), 60, 20);
  ASSERT_TRUE(d->ok());
  const std::string said = d->version->text();
  EXPECT_EQ(said.rfind("Identity score: 100% (", 0), 0u) << said;
  EXPECT_NE(said.find("; line ends differ: CR-LF left, LF right"), std::string::npos) << said;
  NuvDiff* same = new NuvDiff(file("lf2.txt", "one\ntwo\n").c_str(),
                              file("lf3.txt", "one\ntwo\n").c_str(), 60, 20);
  EXPECT_EQ(same->version->text().find("line ends"), std::string::npos) << same->version->text();
}

// A last line without its newline differs from the same line with it, and no more lines are
// marked than that: the lines of both panes whose first byte carries a style, fillers apart.
TEST_F(DiffInProcess, AMissingFinalNewlineMarksNoExtraLine) {
  struct Case {
    const char *l, *r;
    int marked;
  } cases[] = {{"x\n", "x", 2}, {"b\nc\na", "a\nb\n", 3}, {"a\nb", "a\nb\nc\n", 3}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.l) + " | " + c.r);
    std::string tag = std::to_string(n++);
    NuvDiff* d = new NuvDiff(file("ml" + tag, c.l).c_str(), file("mr" + tag, c.r).c_str(), 60, 20);
    ASSERT_TRUE(d->ok());
    int marked = 0;
    for (NuvWidget* p : {d->left, d->right}) {
      p->make_lines(false);
      for (int k = 0; k < p->n_lines; k++) {
        const unsigned char a = p->attr_start[p->line_start[k] - p->buf_start];
        marked += a != 0 && a != kFillerLine;
      }
    }
    EXPECT_EQ(d->left->n_lines, d->right->n_lines);
    EXPECT_EQ(marked, c.marked);
  }
}

// However large the font or the size asked, a window fits the screen's work area.
TEST_F(DiffInProcess, WindowsFitTheScreen) {
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh);
  NuvDiff* d = new NuvDiff(file("fa.txt", "a\n").c_str(), file("fb.txt", "b\n").c_str(), 1000, 500);
  ASSERT_TRUE(d->ok());
  settle();
  EXPECT_LE(d->win->w(), sw);
  EXPECT_LE(d->win->h(), sh);
  NuvEdit* e = new NuvEdit(1000, 500, -1, -1, 0);
  settle();
  EXPECT_LE(e->win->w(), sw);
  EXPECT_LE(e->win->h(), sh);
}

// Saving one side marks only that side saved; the other keeps its modified icon.
TEST_F(DiffInProcess, SavingClearsOnlyItsOwnSide) {
  std::string l = file("ml.txt", "a\nb\nc\nd\n"), r = file("mr.txt", "a\nc\nd\ne\n");
  NuvDiff* d = new NuvDiff(l.c_str(), r.c_str(), 60, 20);
  ASSERT_TRUE(d->ok());
  EXPECT_EQ(d->l_modified->image(), NuvEdit::icons_pix[NuvEdit::kIconUnmodified]);
  d->left->make_lines(false);
  d->left->move_point_to(d->left->line_start[1]);   // b, facing a filler line
  ASSERT_TRUE(d->left->apply_line_change(1, nullptr));
  ASSERT_TRUE(d->left->modified);
  ASSERT_TRUE(d->right->modified);
  EXPECT_EQ(d->r_modified->image(), NuvEdit::icons_pix[NuvEdit::kIconModified]);
  d->right->save_same_file(1, nullptr);
  EXPECT_FALSE(d->right->modified);
  EXPECT_TRUE(d->left->modified);
  EXPECT_EQ(d->r_modified->image(), NuvEdit::icons_pix[NuvEdit::kIconUnmodified]);
  EXPECT_EQ(d->l_modified->image(), NuvEdit::icons_pix[NuvEdit::kIconModified]);
  EXPECT_EQ(E2eSession::read_file(r), "a\nc\nd\ne\n");
  EXPECT_EQ(E2eSession::read_file(l), "a\nb\nc\nd\n");
  d->left->save_same_file(1, nullptr);
  EXPECT_EQ(E2eSession::read_file(l), "a\nc\nd\n");
}

// Undoing a line taken from the other side puts back the filler lines and colours as they
// were, under a mode that colours nothing (its colouring would wipe them): the file saved
// then is the file loaded.
TEST_F(DiffInProcess, UndoPutsBackFillersAndColours) {
  static NuvMode* plain = [] {
    NuvMode::Spec spec;
    spec.name = "Fundamental";
    return new NuvMode(spec);
  }();
  NuvMode* saved_fundamental = BufferView::fundamental_mode;
  BufferView::fundamental_mode = plain;   // the panes' mode when there is no Diff mode
  std::string l = file("ul.txt", "a\nb\nc\nd\n"), r = file("ur.txt", "a\nc\nd\ne\n");
  NuvDiff* d = new NuvDiff(l.c_str(), r.c_str(), 60, 20);
  BufferView::fundamental_mode = saved_fundamental;
  ASSERT_EQ(d->left->mode, plain);
  settle();
  d->left->make_lines(false);
  d->left->move_point_to(d->left->line_start[1]);
  auto attrs = [](NuvWidget* p) {
    return std::string((char*)p->attr_start, p->length());
  };
  const std::string before = attrs(d->left);
  ASSERT_TRUE(d->left->apply_line_change(1, nullptr));
  const std::string applied = attrs(d->left);
  settle();
  ASSERT_TRUE(d->right->diff_undo(1, nullptr));
  settle();
  EXPECT_EQ(attrs(d->left), before);
  ASSERT_TRUE(d->right->diff_redo(1, nullptr));
  settle();
  EXPECT_EQ(attrs(d->left), applied);
  ASSERT_TRUE(d->right->diff_undo(1, nullptr));
  d->left->save_same_file(1, nullptr);
  EXPECT_EQ(E2eSession::read_file(l), "a\nb\nc\nd\n");
}

// show-diff-window compares the pane's file on disk and closes the editor window (or only
// the tab); an unreadable file leaves everything as it was.
TEST_F(DiffInProcess, ShowDiffWindowReplacesTheEditorWindow) {
  std::string a = file("wa.txt", "same\none\n"), b = file("wb.txt", "same\ntwo\n");
  NuvEdit* e = new NuvEdit(40, 10, -1, -1, 0);
  ASSERT_TRUE(e->pane->load_file(a.c_str()));
  e->pane->insert_string((const unsigned char*)"unsaved ", 8);   // the file is compared
  e->pane->modify_buffer(false);
  char missing[] = "/nonexistent/file";
  EXPECT_FALSE(e->pane->show_diff_window(1, missing));
  EXPECT_EQ(editor_count(), 1);
  EXPECT_EQ(NuvDiff::diff_windows, nullptr);

  std::string arg = b;
  EXPECT_FALSE(e->pane->show_diff_window(1, &arg[0]));   // it reports failure in any case
  ASSERT_NE(NuvDiff::diff_windows, nullptr);
  EXPECT_EQ(editor_count(), 0);
  NuvDiff* d = NuvDiff::diff_windows;
  EXPECT_EQ(text_of(d->left), "same\none\n");
  EXPECT_EQ(text_of(d->right), "same\ntwo\n");
  d->left->make_lines(false);
  EXPECT_EQ(d->left->attr_start[d->left->line_start[1] - d->left->buf_start], kChangeStyle);
  EXPECT_EQ(d->left->with_line_number, true);
  EXPECT_EQ(d->right->with_line_number, true);
  settle();   // the editor window and its pane go; the comparison window stays
  EXPECT_EQ(NuvDiff::diff_windows, d);
}

// A modified buffer is compared as its file would hold it: soft breaks are blanks there.
TEST_F(DiffInProcess, ShowDiffWindowTakesAWrappedBufferAsSaved) {
  std::string line;
  for (int i = 0; i < 30; i++) line += "mot" + std::to_string(i) + " été ";
  std::string a = file("wrapped.txt", line + "\n"), b = file("other.txt", "x\n");
  NuvEdit* e = new NuvEdit(40, 10, -1, -1, 0);
  ASSERT_TRUE(e->pane->load_file(a.c_str()));
  e->pane->toggle_wrap();
  settle();
  e->pane->insert_string((const unsigned char*)"new ", 4);
  settle();
  const std::string shown = text_of(e->pane);
  ASSERT_GT(std::count(shown.begin(), shown.end(), '\n'), 1) << "no soft break made";
  std::string arg = b;
  e->pane->show_diff_window(1, &arg[0]);
  ASSERT_NE(NuvDiff::diff_windows, nullptr);
  NuvDiff* d = NuvDiff::diff_windows;
  std::string latin1 = line;   // the buffers hold Latin-1 letters in one byte
  for (size_t i; (i = latin1.find("\xc3\xa9")) != std::string::npos;) latin1.replace(i, 2, "\xe9");
  EXPECT_EQ(text_of(d->left), "new " + latin1 + "\n");
  EXPECT_TRUE(d->left->modified);
  settle();
  EXPECT_EQ(editor_count(), 0);
}

// A modified side makes the close ask first: a cancelled question keeps the window.
TEST_F(DiffInProcess, ClosingAModifiedComparisonAsksFirst) {
  std::string l = file("cl.txt", "a\n"), r = file("cr.txt", "b\n");
  NuvDiff* d = new NuvDiff(l.c_str(), r.c_str(), 40, 10);
  ASSERT_TRUE(d->ok());
  d->left->insert_string((const unsigned char*)"x", 1);
  ASSERT_TRUE(d->left->modified);
  when_asked(d->query, [d] { d->query->cancel(); });
  EXPECT_FALSE(d->close(0));
  EXPECT_EQ(NuvDiff::diff_windows, d);
  std::string question;
  when_asked(d->query, [d, &question] {   // the answer offered is No
    question = d->query->label_box->label();
    d->query->confirm();
  });
  EXPECT_FALSE(d->close(0));
  EXPECT_EQ(question, "Modified buffer, still close? [y/N]");
  EXPECT_EQ(NuvDiff::diff_windows, d);
  when_asked(d->query, [d] { d->query->entry->key_to_command('y'); d->query->confirm(); });
  EXPECT_TRUE(d->close(0));
  EXPECT_EQ(NuvDiff::diff_windows, nullptr);
}

}  // namespace

// ---- the real program

namespace {

bool said_prefix(const E2eSession& s, const std::string& prefix) {
  return E2eSession::wait_until("a message beginning \"" + prefix + "\"", [&] {
    std::string m = "\n" + s.messages();
    return m.find("\n" + prefix) != std::string::npos;
  }, 10, [&] { return s.messages(); });
}

}  // namespace

TEST(DiffProgram, AlignsTakesALineSavesAndUndoesBothSides) {
  E2eSession s;
  const std::string l = s.path("l"), r = s.path("r");
  E2eSession::write_file(l, "a\nb\nc\nd\n");
  E2eSession::write_file(r, "a\nc\nd\ne\n");
  E2eSession::Run run = s.run_nuvk({"-D", l, r});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(s.wait_window("Diff window"));
  ASSERT_TRUE(said_prefix(s, "Identity score: 66% ("));

  // Both panes have five lines: the right one has the focus, ctrl+Left goes to the left one.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("1 / 5", 5, mark));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Left", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("1 / 5", 5, mark));

  // b, facing a filler line, goes on both sides.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+n", "Escape", "Return", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("2 / 4", 5, mark));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Right", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("2 / 4", 5, mark));

  // One diff-undo, typed in either pane, brings the line back on both sides.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+underscore", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("2 / 5", 5, mark));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Left", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("2 / 5", 5, mark));

  // diff-redo takes it again; the left file is saved without the line and the filler lines.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+equal", "ctrl+x", "equal"}));
  ASSERT_TRUE(s.wait_message("2 / 4", 5, mark));
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(l, "a\nc\nd\n"));
  EXPECT_EQ(E2eSession::read_file(r), "a\nc\nd\ne\n");
}

TEST(DiffProgram, IdenticalFilesAndUnreadableOnes) {
  E2eSession s;
  const std::string a = s.path("a"), b = s.path("b");
  E2eSession::write_file(a, "x\n\ny\n");
  E2eSession::write_file(b, "x\n\ny\n");
  E2eSession::Run run = s.run_nuvk({"-D", a, b});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(s.wait_window("Diff window"));
  EXPECT_TRUE(said_prefix(s, "Identity score: 100% ("));

  E2eSession::Run missing = s.run_nuvk({"-D", a, s.path("none")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, s.path("none") + ": no such file...\n");
}

// ^S^D in an editor window asks for the other file, opens the comparison and closes the editor
// window whose pane ran the command, without the server touching what it deleted.
TEST(DiffProgram, ShowDiffWindowFromAnEditorWindow) {
  E2eSession s;
  E2eSession::write_file(s.path("one.txt"), "same\nleft\n");
  E2eSession::write_file(s.path("two.txt"), "same\nright\n");
  ASSERT_EQ(s.run_nuvk({"one.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("one.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("one.txt", {"ctrl+s", "ctrl+d"}));
  std::vector<std::string> keys = keys_of("two.txt");
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("one.txt", keys));
  ASSERT_TRUE(s.wait_window("Diff window"));
  EXPECT_TRUE(said_prefix(s, "Identity score: 66% ("));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_GT(s.server_pid(), 0);
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvk-log")), "");   // no fault reported
  // the editor window is gone: the comparison window answers, closed with its own key
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+s", "ctrl+n", "ctrl+s", "ctrl+n"}));
  EXPECT_TRUE(s.wait_message("Last difference", 5, mark));
}

// ^S^D from a modified buffer compares the text on screen, not the file: its edits go with it
// into the comparison, where saving the left side writes them, and nothing asks to drop them.
TEST(DiffProgram, ShowDiffWindowComparesTheModifiedBuffer) {
  E2eSession s;
  E2eSession::write_file(s.path("one.txt"), "same\nleft\n");
  E2eSession::write_file(s.path("two.txt"), "typed same\nleft\n");
  ASSERT_EQ(s.run_nuvk({"one.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("one.txt"));
  std::vector<std::string> typed = keys_of("typed ");
  ASSERT_TRUE(s.send_keys("one.txt", typed));
  ASSERT_TRUE(s.send_keys_to_prompt("one.txt", {"ctrl+s", "ctrl+d"}));
  std::vector<std::string> keys = keys_of("two.txt");
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("one.txt", keys));
  ASSERT_TRUE(s.wait_window("Diff window"));
  EXPECT_TRUE(said_prefix(s, "Identity score: 100% ("));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(s.path("one.txt")), "same\nleft\n");
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Left", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("one.txt"), "typed same\nleft\n"));
}

// Quitting from a comparison window with a modified side asks there first.
TEST(DiffProgram, QuitFromAComparisonWindowAsksFirst) {
  E2eSession s;
  E2eSession::write_file(s.path("l"), "a\n");
  E2eSession::write_file(s.path("r"), "b\n");
  ASSERT_EQ(s.run_nuvk({"-D", "l", "r"}).status, 0);
  ASSERT_TRUE(s.wait_window("Diff window"));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("Diff window", {"x"}));
  ASSERT_TRUE(s.send_keys_to_prompt("Diff window", {"ctrl+x", "ctrl+z"}));
  ASSERT_TRUE(s.send_keys_to_prompt("Diff window", {"ctrl+g"}));   // cancelled: no
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_TRUE(s.running(server));
  ASSERT_TRUE(s.send_keys_to_prompt("Diff window", {"ctrl+x", "ctrl+z"}));
  ASSERT_TRUE(s.send_keys_to_prompt("Diff window", {"Return"}));   // the answer offered is No
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_TRUE(s.running(server));
  ASSERT_TRUE(s.send_keys_to_prompt("Diff window", {"ctrl+x", "ctrl+z"}));
  ASSERT_TRUE(s.send_keys("Diff window", {"y", "Return"}));
  EXPECT_TRUE(s.wait_until("the server to end", [&] { return !s.running(server); }));
  EXPECT_EQ(E2eSession::read_file(s.path("r")), "b\n");
}

// Two files of a million lines, one line in a hundred edited: the window opens, and only the
// edited lines are marked: filler lines face the 2,500 deleted and 2,500 inserted lines alone,
// and the identity score counts every other line.
TEST(DiffProgram, MillionLinePairMarksOnlyTheEditedLines) {
  E2eSession s;
  const std::string l = s.path("big-l.txt"), r = s.path("big-r.txt");
  std::string a, b;
  for (int i = 0; i < 1000000; i++) {
    const std::string line = i % 10 == 4 ? "\n" : "row " + std::to_string(i) + "\n";
    a += line;
    if (i % 200 == 50) b += "zzzz" + std::to_string(i) + "q\n";   // replaced
    else if (i % 400 == 17) continue;                              // deleted
    else if (i % 400 == 101) b += "new " + std::to_string(i) + "\n" + line;   // inserted before
    else b += line;
  }
  E2eSession::write_file(l, a);
  E2eSession::write_file(r, b);
  E2eSession::Run run = s.run_nuvk({"-D", l, r});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(s.wait_window("Diff window", 120));
  // 1,000,000 lines, 2,500 fillers and the empty line after the last newline on each side;
  // unchanged on the left: all but 5,000 replaced and 2,500 deleted lines.
  const long total = 1000000 + 2500 + 1, unchanged = 1000000 - 5000 - 2500 + 1;
  ASSERT_TRUE(E2eSession::wait_until("the identity score", [&] {
    return ("\n" + s.messages()).find("\nIdentity score: ") != std::string::npos;
  }, 120, [&] { return s.messages(); }));
  EXPECT_TRUE(said_prefix(s, "Identity score: " + std::to_string(unchanged * 100 / total) + "% ("));
  // The line counter counts lines as wc -l does: not the empty place after the last newline.
  const std::string counted = "1 / " + std::to_string(total - 1);
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+x", "equal"}));
  EXPECT_TRUE(s.wait_message(counted, 20, mark));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Left", "ctrl+x", "equal"}));
  EXPECT_TRUE(s.wait_message(counted, 20, mark));
}

// 100% only for equal bytes: an added line and a final newline that one file lacks both lower
// the score.
TEST(DiffProgram, OnlyEqualFilesScoreFullIdentity) {
  struct Case {
    const char *l, *r, *said;
  } cases[] = {
      {"one\ntwo\nthree", "one\ntwo\nthree\nfour", "Identity score: 50% ("},
      {"one\ntwo\nthree\n", "one\ntwo\nthree", "Identity score: 75% ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    E2eSession s;
    E2eSession::write_file(s.path("l"), c.l);
    E2eSession::write_file(s.path("r"), c.r);
    ASSERT_EQ(s.run_nuvk({"-D", "l", "r"}).status, 0);
    ASSERT_TRUE(s.wait_window("Diff window"));
    EXPECT_TRUE(said_prefix(s, c.said));
  }
}

// Ctrl-Left goes to the left pane and Ctrl-Right to the right one, wherever the focus is.
TEST(DiffProgram, CtrlArrowsGoToThePaneTheyPointTo) {
  E2eSession s;
  E2eSession::write_file(s.path("l"), "a\n");
  E2eSession::write_file(s.path("r"), "b\n");
  ASSERT_EQ(s.run_nuvk({"-D", "l", "r"}).status, 0);
  ASSERT_TRUE(s.wait_window("Diff window"));
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Left", "ctrl+Left", "X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("l"), "Xa\n")) << s.messages();
  ASSERT_TRUE(s.send_keys("Diff window", {"ctrl+Right", "ctrl+Right", "Y", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("r"), "Yb\n")) << s.messages();
  EXPECT_EQ(E2eSession::read_file(s.path("l")), "Xa\n");
}

// A last line without its newline taken from the other side, on disk: x and a newline against
// x, taken from the left; taken from the left, undone and taken from the right; a CR-LF file
// taking an LF file's last line. Keys run in order: saving the other side first, its file is
// written by the time the awaited one is.
TEST(DiffProgram, TakingALastLineTakesItsEndOnDisk) {
  struct Case {
    const char* left;
    const char* right;
    std::vector<std::string> keys;   // then both sides are saved, the awaited one last
    bool await_left;
    const char* left_after;
    const char* right_after;
  } cases[] = {
      {"x\n", "x", {"ctrl+Left", "Escape", "Return"}, true, "x", "x"},
      {"x\n", "x",
       {"ctrl+Left", "Escape", "Return", "ctrl+underscore", "ctrl+Right", "Escape", "Return"},
       false, "x\n", "x\n"},
      {"a\r\nb\r\n", "a\nc", {"ctrl+Left", "ctrl+n", "Escape", "Return"}, true, "a\r\nc", "a\nc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    E2eSession s;
    const std::string l = s.path("l"), r = s.path("r");
    E2eSession::write_file(l, c.left);
    E2eSession::write_file(r, c.right);
    ASSERT_EQ(s.run_nuvk({"-D", l, r}).status, 0);
    ASSERT_TRUE(s.wait_window("Diff window"));
    std::vector<std::string> keys = c.keys;
    const char* first = c.await_left ? "ctrl+Right" : "ctrl+Left";
    const char* last = c.await_left ? "ctrl+Left" : "ctrl+Right";
    for (const char* side : {first, last}) keys.insert(keys.end(), {side, "ctrl+x", "ctrl+s"});
    ASSERT_TRUE(s.send_keys("Diff window", keys));
    const char* awaited = c.await_left ? c.left_after : c.right_after;
    EXPECT_TRUE(E2eSession::wait_file_text(c.await_left ? l : r, awaited)) << s.messages();
    EXPECT_EQ(E2eSession::read_file(l), c.left_after);
    EXPECT_EQ(E2eSession::read_file(r), c.right_after);
  }
}
