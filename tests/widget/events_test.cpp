#include <gtest/gtest.h>
#include <unistd.h>

#include <FL/Fl.H>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "widget/key_codes.h"
#include "widget/key_translation.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// Mouse and paste handling of a pane, without a display: pointer positions are widget
// coordinates (characters 8 px wide from x 4, rows 14 px high from y 4).

namespace {

struct Pane {
  NuvWidget* w;
  explicit Pane(const std::string& text, int width = 400, int height = 200) {
    w = new NuvWidget(0, 0, width, height, false, nullptr);
    w->value((const unsigned char*)text.c_str());
    w->beginning_of_buffer();
    w->make_lines(false);
    w->layout_pane();
  }
  ~Pane() { delete w; }
  NuvWidget* operator->() { return w; }
  long off(const unsigned char* p) { return p ? (long)(p - w->buf_start) : -1; }
  std::string selection() {
    if (!w->sel_start) return "(none)";
    const unsigned char* lo = w->sel_start < w->sel_end ? w->sel_start : w->sel_end;
    const unsigned char* hi = w->sel_start < w->sel_end ? w->sel_end : w->sel_start;
    return std::string((const char*)lo, (size_t)(hi - lo));
  }
  static int cx(int col) { return 4 + 8 * col + 3; }
  static int ry(int row) { return 4 + 14 * row + 7; }
  void click(int col, int row) {
    w->button_pressed(1, cx(col), ry(row));
    w->button_released(1, cx(col), ry(row));
  }
};

TEST(PaneMouse, ClicksMoveTheCursorOnRelease) {
  Pane p("alpha beta\ngamma\n");
  p->button_pressed(1, Pane::cx(3), Pane::ry(1));
  EXPECT_EQ(p.off(p->point), 0);   // nothing moves until the release
  p->button_released(1, Pane::cx(3), Pane::ry(1));
  EXPECT_EQ(p.off(p->point), 14);
  EXPECT_EQ(p->cur_line, 1);
  EXPECT_TRUE(p->drawing.follow_cursor);
  EXPECT_EQ(p->sel_shown, 0);
  // at the cursor, with no selection: nothing moves, the selection is hidden
  p->sel_shown = 1;
  p.click(3, 1);
  EXPECT_EQ(p.off(p->point), 14);
  EXPECT_EQ(p->sel_shown, 0);
  // past the end of a line: its newline
  p.click(30, 0);
  EXPECT_EQ(p.off(p->point), 10);
}

TEST(PaneMouse, DragsSelectByCharactersWordsAndLines) {
  Pane p("alpha beta, gamma delta\nsecond line\nthird\n");
  // characters
  p->button_pressed(1, Pane::cx(2), Pane::ry(0));
  p->mouse_drag(1, Pane::cx(8), Pane::ry(0));
  EXPECT_EQ(p.selection(), "pha be");
  p->button_released(1, Pane::cx(8), Pane::ry(0));
  EXPECT_EQ(p.off(p->point), 8);
  EXPECT_EQ(p->sel_shown, 1);

  // words, after a double click on "beta"
  p->button_pressed(1, Pane::cx(7), Pane::ry(0));
  EXPECT_TRUE(p->select_word(p->sel_start));
  NuvWidget::word_select = true;
  EXPECT_EQ(p.selection(), "beta");
  p->mouse_drag(1, Pane::cx(13), Pane::ry(0));   // in "gamma"
  EXPECT_EQ(p.selection(), "beta, gamma");
  p->mouse_drag(1, Pane::cx(2), Pane::ry(0));    // back into "alpha"
  EXPECT_EQ(p.selection(), "alpha beta");
  EXPECT_GT(p->sel_start, p->sel_end);           // anchored after "beta"
  p->mouse_drag(1, Pane::cx(40), Pane::ry(0));   // beyond the line: stops at the newline
  EXPECT_EQ(p.selection(), "beta, gamma delta");
  NuvWidget::word_select = false;

  // lines, after a triple click on the second line
  p->button_pressed(1, Pane::cx(2), Pane::ry(1));
  p->select_line(p->sel_start);
  NuvWidget::line_select = true;
  EXPECT_EQ(p.selection(), "second line");
  p->mouse_drag(1, Pane::cx(1), Pane::ry(2));
  EXPECT_EQ(p.selection(), "second line\nthird\n");
  p->mouse_drag(1, Pane::cx(1), Pane::ry(0));
  EXPECT_EQ(p.selection(), "alpha beta, gamma delta\nsecond line");
  NuvWidget::line_select = false;
}

TEST(PaneMouse, WordAndLineSelectionRules) {
  Pane p("one two\nlast");
  EXPECT_FALSE(p->select_word(p->buf_start + 3));   // a blank: no word
  EXPECT_TRUE(p->select_word(p->buf_start + 9));
  EXPECT_EQ(p.selection(), "last");
  EXPECT_EQ(p->sel_end, p->buf_end);               // the last word ends at the buffer end
  // a hard line passes its soft breaks
  Pane w("aaa bbb\nccc");
  w->buf_start[3] = '\n';
  w->attr_start[3] = NuvWidget::kSoftBreak;
  w->mark_lines_stale();
  w->select_line(w->buf_start + 5);
  EXPECT_EQ(w.selection(), "aaa\nbbb");
  EXPECT_EQ(w->sel_shown, 1);
}

TEST(PaneMouse, RightButtonExtendsTheSelectionOrPans) {
  Pane p("0123456789\n0123456789\n");
  p->sel_start = p->buf_start + 3;
  p->sel_end = p->buf_start + 5;
  p->button_pressed(3, Pane::cx(8), Pane::ry(0));
  EXPECT_EQ(p.off(p->sel_start), 3);
  EXPECT_EQ(p.off(p->sel_end), 8);
  p->button_pressed(3, Pane::cx(1), Pane::ry(0));
  EXPECT_EQ(p.off(p->sel_start), 1);
  EXPECT_EQ(p.off(p->sel_end), 8);

  std::string text;
  for (int i = 0; i < 100; i++) text += "line\n";
  Pane q(text);
  q->button_pressed(3, 200, 150);
  q->mouse_drag(3, 200, 150 - 3 * 14);   // pulled up three rows: one line per drag event
  EXPECT_EQ(q->top_line, 1);
  q->mouse_drag(3, 200, 150 - 3 * 14);
  EXPECT_EQ(q->top_line, 2);
  q->mouse_drag(3, 140, 150 - 2 * 14);   // and sideways: the view follows by hand
  EXPECT_EQ(q->top_line, 2);
  EXPECT_EQ(q->h_scroll, 60);
  EXPECT_FALSE(q->drawing.follow_cursor);
}

TEST(PaneMouse, TheLiftPagesAndDrags) {
  std::string text;
  for (int i = 0; i < 1000; i++) text += "line\n";
  Pane p(text);   // 14 rows; 1001 lines
  int x = 400 - 6;
  // far below the thumb: the thumb moves by its length (4 px: (4 + 1) x 1000 / 192 lines)
  p->button_pressed(1, x, 150);
  p->button_released(1, x, 150);
  EXPECT_EQ(p->top_line, 26);
  EXPECT_EQ(p->drawing.lift_pointer, 1);
  // grab the thumb and drag it to the middle of the track (192 px)
  double t, s;
  p->lift_geometry(t, s);
  p->button_pressed(1, x, (int)t + 2);
  EXPECT_EQ(p->drawing.lift_pointer, 2);
  p->mouse_drag(1, x, (int)t + 2 + 96 - (int)t);
  EXPECT_NEAR(p->top_line, 500, 6);
  EXPECT_TRUE(p->drawing.show_overview);
  p->button_released(1, x, 100);
  // the cursor went along: it is still on screen
  EXPECT_GE(p->cur_line, p->top_line);
  EXPECT_LT(p->cur_line, p->top_line + 14);
}

TEST(PaneMouse, ScrollingMovesViewAndCursor) {
  std::string text;
  for (int i = 0; i < 50; i++) text += "line\n";
  Pane p(text);
  EXPECT_FALSE(p->interim_scroll(-2));   // already at the top
  EXPECT_TRUE(p->interim_scroll(3));
  EXPECT_EQ(p->top_line, 3);
  EXPECT_EQ(p->cur_line, 3);
  EXPECT_TRUE(p->interim_scroll(-10));
  EXPECT_EQ(p->top_line, 0);
  EXPECT_EQ(p->cur_line, 0);
  EXPECT_TRUE(p->interim_scroll(1000));
  EXPECT_EQ(p->top_line, 50);
  EXPECT_EQ(p->cur_line, 50);
  EXPECT_FALSE(p->interim_scroll(1));
}

// Events as the toolkit delivers them, through handle.
struct EventPane : Pane {
  std::string log_path;
  explicit EventPane(const std::string& text) : Pane(text) {
    char t[] = "/tmp/nuvk-events-XXXXXX";
    int fd = mkstemp(t);
    if (fd >= 0) close(fd);
    log_path = t;
    setenv("NUVK_MESSAGE_LOG", t, 1);
  }
  ~EventPane() {
    unsetenv("NUVK_MESSAGE_LOG");
    unlink(log_path.c_str());
  }
  std::string messages() {
    std::string s;
    if (FILE* f = fopen(log_path.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, f)) s += buf;
      fclose(f);
    }
    return s;
  }
  void mouse(int event, int button, int x, int y, int state = 0) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = state;
    w->handle(event);
  }
  void paste(const std::string& text) {
    Fl::e_text = (char*)text.c_str();
    Fl::e_length = (int)text.size();
    w->handle(FL_PASTE);
  }
};

TEST(PaneEvents, PressesCountIntoDoubleAndTripleClicks) {
  EventPane p("alpha beta gamma\n");
  p.mouse(FL_MOVE, 0, 50, 10);
  int interval = event_options.click_interval;
  event_options.click_interval = 60000;   // however slow the machine, these presses are one run
  for (int i = 0; i < 5; i++) {
    usleep(1000);   // presses in the same microsecond are not a run
    p.mouse(FL_PUSH, 1, Pane::cx(7), Pane::ry(0));
    p.mouse(FL_RELEASE, 1, Pane::cx(7), Pane::ry(0));
  }
  // the fourth press starts a new run, so the fifth is a double click again
  EXPECT_EQ(p.messages(), "Double click\nTriple click\nDouble click\n");
  EXPECT_EQ(p.selection(), "beta");
  event_options.click_interval = 0;       // and every later press starts a run of its own
  p.mouse(FL_PUSH, 1, Pane::cx(1), Pane::ry(0));
  p.mouse(FL_RELEASE, 1, Pane::cx(1), Pane::ry(0));
  EXPECT_EQ(p.off(p->point), 1);
  // left button with Meta (Alt here) is the right button: it extends the selection
  p->sel_start = p->buf_start + 6;
  p->sel_end = p->buf_start + 10;
  p.mouse(FL_PUSH, 1, Pane::cx(13), Pane::ry(0), FL_ALT);
  p.mouse(FL_RELEASE, 1, Pane::cx(13), Pane::ry(0), FL_ALT);
  EXPECT_EQ(p.selection(), "beta ga");
  event_options.click_interval = interval;
}

TEST(PaneEvents, TheFirstClickAfterFocusOnlyFocuses) {
  EventPane p("alpha beta\n");
  p->handle(FL_FOCUS);
  p.mouse(FL_PUSH, 1, Pane::cx(4), Pane::ry(0));
  p.mouse(FL_RELEASE, 1, Pane::cx(4), Pane::ry(0));
  EXPECT_EQ(p.off(p->point), 0);
  p.mouse(FL_PUSH, 1, Pane::cx(4), Pane::ry(0));
  p.mouse(FL_RELEASE, 1, Pane::cx(4), Pane::ry(0));
  EXPECT_EQ(p.off(p->point), 4);
}

TEST(PaneEvents, PastesAndDrops) {
  EventPane p("ab");
  p->point = p->buf_start + 1;
  p->attr_point = p->attr_start + 1;
  p.paste("\xc3\xa9t\xc3\xa9 \xe2\x82\xac");   // UTF-8 in, internal code in the buffer
  EXPECT_EQ(buffer_text(p->buffer), "a\xe9t\xe9 \xa4" "b");

  // a one-line field that refuses newlines drops a pasted text that holds one
  NuvWidget entry(0, 0, 200, 24, true, nullptr);
  entry.no_newline = true;
  Fl::e_text = (char*)"x\ny";
  Fl::e_length = 3;
  entry.handle(FL_PASTE);
  EXPECT_EQ(entry.buf_end, entry.buf_start);

  // a drop: the first name opens in this empty pane, the next cannot, a long one is refused
  char dir[] = "/tmp/nuvk-drop-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string file = std::string(dir) + "/a b.txt";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("dropped text\n", f);
  fclose(f);
  EventPane empty("");
  empty->handle(FL_DND_RELEASE);
  std::string long_name = "/" + std::string(300, 'n');
  empty.paste("file://" + std::string(dir) + "/a%20b.txt\r\nfile:///etc/hostname\r\n" + long_name + "\r\n");
  EXPECT_EQ(buffer_text(empty->buffer),
            "dropped text\n");
  std::string m = empty.messages();
  EXPECT_NE(m.find("Cannot open /etc/hostname here"), std::string::npos) << m;
  EXPECT_NE(m.find("Cannot open a dropped name: /nnn"), std::string::npos) << m;
  EXPECT_FALSE(empty->awaits_drop());
  unlink(file.c_str());
  rmdir(dir);
}

TEST(PaneEvents, KeysGoToTheKeyHandler) {
  static std::vector<int> codes;
  codes.clear();
  auto saved = NuvWidget::key_handler;
  NuvWidget::key_handler = [](NuvWidget*, int code) { codes.push_back(code); };
  Pane p("");
  p->mod_state = kKeyCtrl;
  p->key_pressed(FL_Left, -1);
  p->key_pressed(FL_Control_L, -1);   // a modifier alone: nothing
  p->mod_state = kKeyMeta;
  p->key_pressed('x', 'x');
  NuvWidget::key_handler = saved;
  EXPECT_EQ(codes, (std::vector<int>{keys::kCtrlLeft, keys::kMetaBase + 'X'}));
}

TEST(PaneEvents, InterimSelfInsertEditsTheBuffer) {
  Pane p("ab");
  using namespace keys;
  for (int code : {(int)'x', kRight, kReturn, 0xe9, kBackSpace, kTab, kDelete, kLeft})
    p->interim_self_insert(code);
  EXPECT_EQ(buffer_text(p->buffer), "xa\n\t");
  EXPECT_EQ(p.off(p->point), 3);
  p->read_only = true;
  EXPECT_FALSE(p->interim_self_insert('y'));
}

}  // namespace
