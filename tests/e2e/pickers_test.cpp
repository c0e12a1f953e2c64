// The symbol and emoji pickers, the font size and the colour dialog, in editor windows of this
// process on the shared X server. The steps that answer a dialog run on timers inside its loop.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Color_Chooser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <cstring>
#include <string>

#include "../prompt/dialog_script.h"
#include "commands/dispatch_state.h"
#include "commands/macro.h"
#include "platform/event_filters.h"
#include "shared_display.h"
#include "prompt/color_chooser.h"
#include "prompt/query.h"
#include "widget/events.h"
#include "widget/key_codes.h"
#include "widget/key_translation.h"
#include "widget/menu_nuv.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace {

// Draws the pane now and waits until the server has painted it; the first time, until the
// window is exposed at all.
void paint(NuvWidget* p) {
  // Waits up to 250 rounds of 0.02 s, about five seconds, for the layout to get rows; until then
  // the window is not yet exposed and nothing has been laid out, so each round asks again for a
  // redraw.
  for (int i = 0; i < 250 && !p->layout.n_rows; i++) {
    p->redraw();
    Fl::wait(0.02);
  }
  // Fl::flush draws at once and XSync waits for the server, so a following fl_read_image sees the
  // painted pixels, not the ones from before.
  p->redraw();
  Fl::flush();
  XSync(fl_display, False);
}

// Each test gets a fresh editor window with its pane and prompt. TearDown restores event_options
// because some tests change the pop keys, and it clears the static macro so that recorded steps do
// not reach the next test.
class Pickers : public ::testing::Test {
protected:
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    saved_events = event_options;
    win = new NuvEdit(40, 10, -1, -1, 0);
    win->show();
    // One pass of the event loop after show, before the pane and the prompt are fetched and
    // checked.
    Fl::wait(0);
    pane = win->current_pane();
    q = win->prompt();
    ASSERT_TRUE(pane && q);
  }
  void TearDown() override {
    event_options = saved_events;
    NuvWidget::macro.clear();
    close_all_windows();
  }
  std::string text() const {
    return buffer_text(pane->buffer);
  }
  // The pane's picker, the script answering it from inside its loop.
  bool open(bool symbols, DialogScript& s) {
    // The script starts before the picker opens because the picker runs its own loop and only then
    // do the script's timers fire. The result is false when the picker is cancelled with nothing
    // chosen and true after a choice.
    s.start();
    return symbols ? pane->insert_symbol() : pane->insert_emoji();
  }
  // A step choosing entry i, as a click in the list does.
  std::function<void()> choose(int i) {
    // The callback is read when the step runs, not when it is built, so the step uses whatever
    // history_cb the open picker has set on the query.
    return [this, i] { q->history_cb(pane, i); };
  }

  EventOptions saved_events;
  NuvEdit* win = nullptr;
  NuvWidget* pane = nullptr;
  Query* q = nullptr;
};

// Each choice is inserted at the point while the picker is still open. The three picks together
// become one insert_string_cmd step whose numarg is 3.
TEST_F(Pickers, EmojiChoicesInsertAtOnceAndBecomeOneStep) {
  pane->value((const unsigned char*)"ab");
  pane->move_point_to(pane->buf_start + 1);
  DialogScript s;
  std::string seen_while_open;
  s.add(choose(0)).add(choose(1)).add(choose(2))
      .add([&] { seen_while_open = text(); })
      .add([&] { q->cancel(); });
  EXPECT_TRUE(open(false, s));
  EXPECT_EQ(seen_while_open, "a\x80\x81\x82" "b");
  EXPECT_EQ(text(), "a\x80\x81\x82" "b");
  // one step of the three bytes, which replays them
  EXPECT_EQ(pane->dispatch->last_step.op, &NuvWidget::insert_string_cmd);
  EXPECT_EQ(pane->dispatch->last_step.numarg, 3);
  NuvWidget* w = pane;
  NuvWidget::Command op = w->dispatch->last_step.op;   // a copy: ->* on the member trips the sanitizer
  // The point is after the three inserted bytes, so replaying the step puts the second copy before
  // the b.
  EXPECT_TRUE((w->*op)(w->dispatch->last_step.numarg, w->dispatch->last_step.arg));
  EXPECT_EQ(text(), "a\x80\x81\x82\x80\x81\x82" "b");
  // The picker clears its callback when it closes.
  EXPECT_EQ(q->history_cb, nullptr);
}

TEST_F(Pickers, SymbolPickerUsesTableOrderAndABiggerListFont) {
  pane->value((const unsigned char*)"");
  // While open, the list font is Query::list_font_size + 6; afterwards it is back to the size it
  // had before.
  int size_before = q->list_font.size;
  int size_open = 0;
  DialogScript s;
  s.add([&] { size_open = q->list_font.size; })
      .add(choose(0)).add(choose(3)).add(choose(31))
      .add(choose(32)).add(choose(-1))   // not rows: nothing
      .add([&] { q->cancel(); });
  EXPECT_TRUE(open(true, s));
  EXPECT_EQ(text(), "\xA4\xB4\xBF");
  EXPECT_EQ(size_open, Query::list_font_size + 6);
  EXPECT_EQ(q->list_font.size, size_before);
}

TEST_F(Pickers, ACancelledPickerLeavesNoCallbackForTheNextPrompt) {
  pane->value((const unsigned char*)"x");
  DialogScript s;
  s.add([&] { q->cancel(); });
  // Cancelled with nothing chosen, so open reports false.
  EXPECT_FALSE(open(false, s));
  // the next text prompt: Down must not insert anything
  DialogScript t;
  // Down and Ctrl+N in a plain text prompt would reach history_cb if the picker had left it set;
  // the text must stay "x".
  t.add([&] { q->entry->key_to_command(keys::kDown); })
      .add([&] { q->entry->key_to_command(keys::kCtrlN); })
      .add([&] { q->cancel(); });
  t.start();
  // show blocks in its own loop until the script's last step cancels it.
  q->show("Text:", kQueryText, nullptr, "", false, false, nullptr, nullptr, false);
  EXPECT_EQ(text(), "x");
}

TEST_F(Pickers, NothingOpensInAReadOnlyBufferOrAOneLineEntry) {
  pane->value((const unsigned char*)"x");
  pane->read_only = true;
  EXPECT_FALSE(pane->insert_emoji());
  EXPECT_FALSE(pane->insert_symbol());
  // No prompt is left waiting, which shows that the refusal happened before any dialog opened.
  EXPECT_FALSE(q->is_waiting());
  pane->read_only = false;
  EXPECT_FALSE(q->entry->insert_emoji());
  EXPECT_FALSE(q->is_waiting());
  EXPECT_EQ(text(), "x");
}

TEST_F(Pickers, PopKeysOpenTheirPicker) {
  // The symbol key is the emoji key with the 0x40000 bit, which the cases pair with the kKeyCtrl
  // modifier.
  event_options.pop_emoji = 0xffea;                // Alt_R
  event_options.pop_symbol = 0xffea | 0x40000;     // Ctrl+Alt_R
  struct Case {
    int key, mods;
    bool handled;
    QueryType type;
  } cases[] = {
      {0xffea, 0, true, kQueryImages},
      {0xffea, kKeyCtrl, true, kQueryItems},
      {0xffe9, 0, false, kQueryText},              // Alt_L: not a pop key
  };
  for (const Case& c : cases) {
    bool opened = false;
    QueryType type = kQueryText;
    DialogScript s;
    s.add([&] {
      opened = q->is_waiting();
      type = q->dialog_type;
      q->cancel();
    });
    s.start();
    // pop_key runs the picker's loop synchronously; the script step records what was open and then
    // cancels it.
    EXPECT_EQ(pane->pop_key(c.key, c.mods), c.handled) << c.key;
    if (!c.handled) {
      // An unhandled key opens no loop, so the script's timer never fired; removing it keeps it
      // from firing inside a later dialog.
      Fl::remove_timeout(nullptr, &s);
      continue;
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(type, c.type);
  }
  // a Windows key arrives as Super_L: a pop key named Meta_L takes it
  event_options.pop_emoji = 0xffe7;
  bool opened = false;
  DialogScript s;
  s.add([&] {
    opened = q->is_waiting();
    q->cancel();
  });
  s.start();
  // Super_L (0xffeb) is taken by a pop key set to Meta_L (0xffe7).
  EXPECT_TRUE(pane->pop_key(0xffeb, 0));
  EXPECT_TRUE(opened);
  // not in one-line entries
  EXPECT_FALSE(q->entry->pop_key(0xffe7, 0));
}

TEST_F(Pickers, ChoicesAreBoundedPerOpening) {
  pane->value((const unsigned char*)"");
  DialogScript s;
  s.add([&] {
    // kPickedMax + 5 picks of entry 0 in one opening: only kPickedMax bytes are inserted, and the
    // single step's numarg equals that count.
    for (int i = 0; i < NuvWidget::kPickedMax + 5; i++) q->history_cb(pane, 0);
  });
  s.add([&] { q->cancel(); });
  EXPECT_TRUE(open(false, s));
  EXPECT_EQ(pane->length(), NuvWidget::kPickedMax);
  EXPECT_EQ(pane->dispatch->last_step.numarg, NuvWidget::kPickedMax);
}

TEST_F(Pickers, APickedCharacterIsAStepOfTheMacroLearned) {
  pane->value((const unsigned char*)"");
  // recording_macro is set directly, so the pick below is learned as one insert_string_cmd step
  // whose argument is the picked byte string.
  pane->dispatch->recording_macro = true;
  DialogScript t;
  t.add(choose(5)).add([&] { q->cancel(); });
  EXPECT_TRUE(open(false, t));
  EXPECT_EQ(NuvWidget::macro.length(), 1);
  EXPECT_EQ(NuvWidget::macro.step(0).op, &NuvWidget::insert_string_cmd);
  EXPECT_STREQ((const char*)NuvWidget::macro.step(0).arg, "\x85");
  pane->dispatch->recording_macro = false;
  NuvWidget::macro.clear();
}

TEST_F(Pickers, AnEmojiIsDrawnAsItsImage) {
  pane->value((const unsigned char*)"a\x80" "b");
  pane->move_point_to(pane->buf_end);
  paint(pane);
  // the image's cell: from the emoji's item, read back from the screen
  const NuvWidget::PaneLayout& L = pane->layout;
  int ex = -1, ey = -1;
  // The emoji's x comes from its draw item. The text is a single line, so the first row gives its
  // y.
  for (int i = 0; i < L.n_items; i++)
    if (L.items[i].kind == NuvWidget::DrawItem::kEmoji) ex = L.items[i].x;
  ASSERT_GE(ex, 0);
  ey = L.rows[0].y;
  pane->window()->make_current();
  // Reads a square default_font_size pixels on a side from the cell's top-left corner.
  int n = NuvWidget::default_font_size;
  uchar* px = fl_read_image(nullptr, ex, ey, n, n);
  ASSERT_NE(px, nullptr);
  // the emoji is yellow: many pixels with much red and green and little blue
  int yellow = 0;
  for (int i = 0; i < n * n; i++) {
    uchar r = px[3 * i], g = px[3 * i + 1], b = px[3 * i + 2];
    if (r > 180 && g > 120 && b < 100) yellow++;
  }
  delete[] px;
  // More than a fifth of the square must be yellow.
  EXPECT_GT(yellow, n * n / 5);
  // under a shown selection, the image's transparent corner shows the selection colour
  pane->sel_start = pane->buf_start;
  pane->sel_end = pane->buf_end;
  pane->sel_shown = 1;
  paint(pane);
  pane->window()->make_current();
  // Reads only the top-left pixel of the cell, which the selection colour shows through.
  uchar* corner = fl_read_image(nullptr, ex, ey, 1, 1);
  ASSERT_NE(corner, nullptr);
  // look.selection holds red in bits 24 to 31, green in 16 to 23 and blue in 8 to 15, as the
  // shifts below take it.
  uint32_t sel = pane->look.selection;
  EXPECT_EQ(corner[0], (sel >> 24) & 0xff);
  EXPECT_EQ(corner[1], (sel >> 16) & 0xff);
  EXPECT_EQ(corner[2], (sel >> 8) & 0xff);
  delete[] corner;
}

TEST_F(Pickers, FontSizeKeepsColumnsAndRows) {
  int cols = pane->n_cols, rows = pane->n_visible;
  int size = pane->font_size;
  pane->set_font_size(size + 1);
  Fl::wait(0.05);
  EXPECT_EQ(pane->font_size, size + 1);
  Fl_Window* top = pane->window()->top_window();
  // A column's width is a tab's pixel width divided by its column count. The window must fit the
  // same columns and rows at the new size, plus the gutter when line numbers are on and fixed
  // margins of 12.
  int blank = pane->tab_width_px / pane->tab_equiv;
  int gutter = pane->with_line_number ? pane->number_width() + 10 : 0;
  EXPECT_EQ(top->w(), gutter + pane->x() + blank * cols + 12);
  EXPECT_EQ(top->h(), pane->line_height * rows + PaneWindow::gui_font_size + 12);
  EXPECT_EQ(pane->n_cols, cols);
  EXPECT_EQ(pane->n_visible, rows);
  // near the screen's right edge, a bigger font keeps the window on the screen
  int sx, sy, sw, sh;
  Fl::screen_work_area(sx, sy, sw, sh, top->x(), top->y());
  // Places the window 2 px from the right edge of the work area, so that a bigger font has to move
  // it left to stay on the screen.
  top->position(sx + sw - top->w() - 2, top->y());
  pane->set_font_size(size + 6);
  EXPECT_LE(top->x() + top->w(), sx + sw);
  EXPECT_GE(top->x(), sx);
  // never below 1
  pane->set_font_size_1(-3);
  // set_font_size_1 clamps -3 up to 1.
  EXPECT_EQ(pane->font_size, 1);
}

// Pixels of the long-line colour (white) in a band of the screen.
int white_in(Fl_Window* w, int x, int y, int width, int height) {
  w->make_current();
  uchar* px = fl_read_image(nullptr, x, y, width, height);
  if (!px) return -1;
  int n = 0;
  // A pixel counts as white only when all three channels are above 240.
  for (int i = 0; i < width * height; i++)
    n += px[3 * i] > 240 && px[3 * i + 1] > 240 && px[3 * i + 2] > 240;
  delete[] px;
  return n;
}

TEST_F(Pickers, AMenuLongerThanThePaneShowsItsTriangles) {
  Fl_Double_Window* win8 = new Fl_Double_Window(400, 400, "menu");
  NuvWidget* p = new NuvWidget(0, 0, 400, 100, false, nullptr);
  win8->end();
  win8->show();
  // Eight line heights plus 4 pixels gives exactly eight visible rows.
  p->resize(0, 0, 400, 8 * p->line_height + 4);
  ASSERT_EQ(p->n_visible, 8);
  MenuNuv* m = new MenuNuv;
  m->owner = p;
  for (int i = 0; i < 12; i++) m->add(("word" + std::to_string(i)).c_str());
  m->sort();
  m->x = 40;
  m->y = p->line_height;
  m->setsize();
  p->menu = m;
  auto shown = [&] { paint(p); };
  shown();
  // The twelve words are shown in six rows. At first only the band below the menu holds a
  // triangle.
  EXPECT_EQ(m->rows, 6);
  int up = white_in(win8, m->x, m->y - 8, m->width, 6);
  int down = white_in(win8, m->x, m->y + m->height, m->width, 6);
  EXPECT_EQ(up, 0);
  EXPECT_GT(down, 5);
  // Down six times through the pane's keys: the first item is hidden, both triangles show
  for (int i = 0; i < 6; i++) {
    Fl::e_keysym = FL_Down;
    // e_length 0 makes the key carry no text, so only its keysym acts. It is still 0 for the
    // Escape below.
    Fl::e_length = 0;
    p->handle(FL_KEYBOARD);
  }
  shown();
  // Six Downs move the current item to 6 and scroll the list by one, so first becomes 1.
  EXPECT_EQ(m->current, 6);
  EXPECT_EQ(m->first, 1);
  EXPECT_GT(white_in(win8, m->x, m->y - 8, m->width, 6), 5);
  EXPECT_GT(white_in(win8, m->x, m->y + m->height, m->width, 6), 5);
  // Escape closes it: the pane deletes it
  Fl::e_keysym = FL_Escape;
  p->handle(FL_KEYBOARD);
  EXPECT_EQ(p->menu, nullptr);
  // The pane was created before end(), so it is the window's child and is deleted with it.
  delete win8;
}

// --- the colour dialog

Fl_Window* dialog() {
  // The dialog is taken to be the first modal window in FLTK's window list.
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->modal()) return w;
  return nullptr;
}

// Only direct children are searched. If no label matches, nothing happens.
void press(const char* label) {
  Fl_Window* w = dialog();
  for (int i = 0; w && i < w->children(); i++) {
    Fl_Widget* c = w->child(i);
    if (c->label() && !strcmp(c->label(), label)) {
      c->do_callback();
      return;
    }
  }
}

struct ChooserCase {
  bool two;
  const char* how;   // "cancel", "ctrl-g", "ok"
};

TEST_F(Pickers, ColourDialogCancelKeepsTheColours) {
  for (ChooserCase c : {ChooserCase{false, "cancel"}, ChooserCase{true, "cancel"},
                        ChooserCase{false, "ctrl-g"}, ChooserCase{true, "ctrl-g"}}) {
    // The six values add up to 210, so the same sum afterwards shows that a cancel changed none of
    // them.
    unsigned char r = 10, g = 20, b = 30, r2 = 40, g2 = 50, b2 = 60;
    int width = 0, cancel_x = -1;
    DialogScript s;
    s.add([&] {
      Fl_Window* w = dialog();
      if (!w) return;
      width = w->w();
      for (int i = 0; i < w->children(); i++)
        if (w->child(i)->label() && !strcmp(w->child(i)->label(), fl_cancel))
          cancel_x = w->child(i)->x();
      // the close box does nothing
      w->do_callback();
    });
    s.add([&] {
      if (!strcmp(c.how, "cancel")) {
        press(fl_cancel);
      } else {
        // Ctrl+G is sent as the text byte 0x07 in a key-down event given straight to the dialog.
        Fl::e_text = (char*)"\x07";
        Fl::e_length = 1;
        Fl::handle(FL_KEYDOWN, dialog());
      }
    });
    s.start();
    int res = c.two ? my_color_chooser("Colours", r, g, b, &r2, &g2, &b2)
                    : my_color_chooser("Colour", r, g, b);
    EXPECT_EQ(res, 0) << c.how;
    // The dialog with two panels is 420 wide with Cancel at x 315; with one panel it is 215 wide
    // with Cancel at x 110.
    EXPECT_EQ(width, c.two ? 420 : 215);
    EXPECT_EQ(cancel_x, c.two ? 315 : 110);
    EXPECT_EQ((int)r + g + b + r2 + g2 + b2, 210) << c.how;
  }
}

TEST_F(Pickers, ColourDialogOkWritesTheChosenColours) {
  unsigned char r = 0, g = 0, b = 0, r2 = 1, g2 = 2, b2 = 3;
  DialogScript s;
  s.add([&] {
    Fl_Window* w = dialog();
    for (int i = 0; w && i < w->children(); i++)
      if (Fl_Color_Chooser* c = dynamic_cast<Fl_Color_Chooser*>(w->child(i))) {
        c->rgb(1.0, 0.5, 0.0);
        break;   // the first panel only
      }
  });
  s.add([&] { press(fl_ok); });
  s.start();
  EXPECT_EQ(my_color_chooser("Colours", r, g, b, &r2, &g2, &b2), 1);
  // 0.5 × 255 = 127.5, which colour_byte turns into 128, as the last checks pin down. The second
  // colour keeps 1, 2 and 3 because only the first panel was changed.
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(r2, 1);
  EXPECT_EQ(g2, 2);
  EXPECT_EQ(b2, 3);
  EXPECT_EQ(colour_byte(0.5), 128);
  EXPECT_EQ(colour_byte(1.0), 255);
}

TEST_F(Pickers, ColourDialogPutsBackTheFilterItFound) {
  // The counter is static so that the lambda captures nothing and converts to the
  // Fl_Event_Dispatch function pointer.
  static int reached = 0;
  Fl_Event_Dispatch mine = [](int e, Fl_Window* w) {
    reached++;
    return Fl::handle_(e, w);
  };
  // Our filter is installed before the chooser opens, so the chooser finds it and has to put it
  // back when it closes.
  push_event_filter(mine);
  unsigned char r = 1, g = 2, b = 3;
  int nested = -1;
  DialogScript s;
  s.add([&] {
    unsigned char x = 0, y = 0, z = 0;
    // A second chooser opened while one is showing returns 0 at once.
    nested = my_color_chooser("Again", x, y, z);   // a second one at once: refused
  });
  s.add([&] { press(fl_cancel); });
  s.start();
  EXPECT_EQ(my_color_chooser("Colour", r, g, b), 0);
  EXPECT_EQ(nested, 0);
  reached = 0;
  // Calling the current dispatch directly: reached becoming 1 shows that the active filter is ours
  // again after the dialog.
  Fl::event_dispatch()(FL_NO_EVENT, nullptr);
  EXPECT_EQ(reached, 1);
  // Popped so that later tests run with the filters they started with.
  pop_event_filter(mine);
}

}  // namespace
