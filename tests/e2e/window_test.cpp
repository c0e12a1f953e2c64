#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "shared_display.h"
#include "prompt/file_list.h"
#include "prompt/query.h"
#include "help/about_window.h"
#include "shell/file_info.h"
#include "shell/launch_icon.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "shell/server_requests.h"
#include "shell/startup_file.h"
#include "core/modes/nuv_mode.h"
#include "shell/tab_bar.h"
#include "widget/drawing.h"
#include "widget/nuv_widget.h"
#include "core/text/text_buffer.h"
#include "../support/gap_probe.h"

// Editor windows: built in this process on an X server kept for the whole run (the toolkit
// opens its display once), and through the real program, a session (HOME and X server) each.

namespace {

int window_count() {
  int n = 0;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) n++;
  return n;
}

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

Filereq record(const std::string& path, const char* search = "") {
  Filereq r;
  memset(&r, 0, sizeof r);
  reset_filereq(r);
  snprintf(r.path, sizeof r.path, "%s", path.c_str());
  snprintf(r.search, sizeof r.search, "%s", search);
  return r;
}

class InProcess : public ::testing::Test {
protected:
  void SetUp() override { open_shared_display(); }
  void TearDown() override {
    close_all_windows();
    unlink(file_info_path());
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = shared_session().path(name);
    E2eSession::write_file(p, text);
    return p;
  }
};

// ---- the status bar

TEST_F(InProcess, DotsShowAndResetTheBufferState) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* p = w->pane;
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconUnmodified]);

  // The blue dot of a read-only buffer makes it writable.
  p->read_only = true;
  w->set_icons();
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconReadOnly]);
  w->modified->do_callback();
  EXPECT_FALSE(p->read_only);
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconUnmodified]);

  // The red dot marks the buffer unmodified; nothing is written.
  std::string path = file("dots.txt", "old\n");
  ASSERT_TRUE(p->load_file(path.c_str()));
  p->insert_string((const unsigned char*)"new ", 4);
  EXPECT_TRUE(p->modified);
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconModified]);
  w->modified->do_callback();
  EXPECT_FALSE(p->modified);
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconUnmodified]);
  EXPECT_EQ(E2eSession::read_file(path), "old\n");
}

TEST_F(InProcess, CharsetAndLineEndTogglesMarkOnlyABufferWithText) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* p = w->pane;
  ASSERT_EQ(p->length(), 0);
  w->charset->do_callback();
  EXPECT_FALSE(p->modified);
  EXPECT_TRUE(p->utf8_file);
  EXPECT_EQ(w->charset->image(), NuvEdit::icons_pix[NuvEdit::kIconUtf8]);
  w->charset->do_callback();
  EXPECT_FALSE(p->utf8_file);
  EXPECT_EQ(w->charset->image(), NuvEdit::icons_pix[NuvEdit::kIconIso]);

  p->insert_string((const unsigned char*)"x", 1);
  p->modify_buffer(false);
  w->line_end->do_callback();
  EXPECT_TRUE(p->modified);
  EXPECT_TRUE(p->write_crlf);
  EXPECT_EQ(w->line_end->image(), NuvEdit::icons_pix[NuvEdit::kIconDos]);
  EXPECT_EQ(w->modified->image(), NuvEdit::icons_pix[NuvEdit::kIconModified]);
  w->line_end->do_callback();
  EXPECT_FALSE(p->write_crlf);
  EXPECT_EQ(w->line_end->image(), NuvEdit::icons_pix[NuvEdit::kIconUnix]);
  // The command form does the same as the button.
  EXPECT_TRUE(p->toggle_iso_utf8(1, nullptr));
  EXPECT_TRUE(p->utf8_file);
}

// A file whose lines end both ways keeps its CR bytes in the text; the line-end button then
// gives every line the ending chosen, never CR CR LF, in Latin-1 and in UTF-8.
TEST_F(InProcess, TheLineEndButtonGivesAFileOfMixedEndingsOneEnding) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* p = w->pane;
  for (std::string e : {"caf\xE9", "\xE4\xB8\xAD\xE6\x96\x87"}) {
    SCOPED_TRACE(e);
    std::string path = file("mixed.txt", "one\r\n" + e + "\ntwo\r\nthree\n");
    ASSERT_TRUE(p->load_file(path.c_str()));
    ASSERT_FALSE(p->write_crlf);
    w->line_end->do_callback();
    ASSERT_TRUE(p->write_crlf);
    ASSERT_TRUE(p->save_file(path.c_str()));
    EXPECT_EQ(E2eSession::read_file(path), "one\r\n" + e + "\r\ntwo\r\nthree\r\n");
    w->line_end->do_callback();
    ASSERT_FALSE(p->write_crlf);
    ASSERT_TRUE(p->save_file(path.c_str()));
    EXPECT_EQ(E2eSession::read_file(path), "one\n" + e + "\ntwo\nthree\n");
  }
  // A CR-LF across the pieces the writer encodes in (256 KB) is one line end too.
  std::string x(262143 - 4, 'x');
  std::string path = file("big.txt", "one\n" + x + "\r\ntwo\n");
  ASSERT_TRUE(p->load_file(path.c_str()));
  w->line_end->do_callback();
  ASSERT_TRUE(p->save_file(path.c_str()));
  EXPECT_TRUE(E2eSession::read_file(path) == "one\r\n" + x + "\r\ntwo\r\n");
  w->line_end->do_callback();
  ASSERT_TRUE(p->save_file(path.c_str()));
  EXPECT_TRUE(E2eSession::read_file(path) == "one\n" + x + "\ntwo\n");
}

TEST_F(InProcess, IconsFollowTheFileFlags) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* p = w->pane;
  struct Case {
    int flags;
    bool utf8;
    NuvEdit::Icon charset, line_end, storage;
  } cases[] = {
      {NuvWidget::kFilePlain, false, NuvEdit::kIconAscii, NuvEdit::kIconUnix, NuvEdit::kIconPlain},
      {NuvWidget::kFileIso | NuvWidget::kFileCrlf, false, NuvEdit::kIconIso, NuvEdit::kIconDos,
       NuvEdit::kIconPlain},
      {NuvWidget::kFileUtf8 | NuvWidget::kFileGzip, true, NuvEdit::kIconUtf8, NuvEdit::kIconUnix,
       NuvEdit::kIconZip},
      {NuvWidget::kFilePlain | NuvWidget::kFileCiphered, false, NuvEdit::kIconAscii,
       NuvEdit::kIconUnix, NuvEdit::kIconCrypt},
      {NuvWidget::kFileIso | NuvWidget::kFileGzip | NuvWidget::kFileCiphered, false,
       NuvEdit::kIconIso, NuvEdit::kIconUnix, NuvEdit::kIconZipCrypt},
  };
  for (const Case& c : cases) {
    p->file_flags = c.flags;
    p->utf8_file = c.utf8;
    w->set_icons();
    EXPECT_EQ(w->charset->image(), NuvEdit::icons_pix[c.charset]) << c.flags;
    EXPECT_EQ(w->line_end->image(), NuvEdit::icons_pix[c.line_end]) << c.flags;
    EXPECT_EQ(w->gzcrypt->image(), NuvEdit::icons_pix[c.storage]) << c.flags;
  }
  p->soft_wrap = true;
  p->drawing.overwrite_mode = true;
  w->set_icons();
  EXPECT_EQ(w->wrap->image(), NuvEdit::icons_pix[NuvEdit::kIconWrap]);
  EXPECT_EQ(w->replace->image(), NuvEdit::icons_pix[NuvEdit::kIconReplace]);
  p->soft_wrap = false;
  p->drawing.overwrite_mode = false;
  EXPECT_STREQ(w->mode->label(), "Fundamental");

  // A pane whose effective mode differs from its mode shows both, the effective one first.
  static int fake[2];
  NuvEdit::mode_name_of = [](NuvMode* m) -> const char* {
    return (void*)m == (void*)&fake[0] ? "C" : "Doxygen";
  };
  NuvMode* saved_mode = p->mode;
  NuvMode* saved_eff = p->eff_mode;
  p->mode = (NuvMode*)&fake[0];
  p->eff_mode = (NuvMode*)&fake[1];
  w->set_icons();
  std::string label = w->mode->label();
  p->mode = saved_mode;
  p->eff_mode = saved_eff;
  NuvEdit::mode_name_of = nullptr;
  EXPECT_EQ(label, "(Doxygen) C");
}

TEST_F(InProcess, TheGripRefusesAWindowBelowFiftyPixels) {
  NuvEdit* w = new NuvEdit(40, 10, -1, 100, 100);
  const int width = w->win->w(), height = w->win->h();
  EXPECT_FALSE(w->resize_window(-(width - 49), 0));
  EXPECT_FALSE(w->resize_window(0, -(height - 49)));
  EXPECT_EQ(w->win->w(), width);
  EXPECT_EQ(w->win->h(), height);
  EXPECT_TRUE(w->resize_window(-(width - 50), 30));
  EXPECT_EQ(w->win->w(), 50);
  EXPECT_EQ(w->win->h(), height + 30);
  EXPECT_EQ(w->win->x(), 100);
  // Resizing by the grip shows the pane's new size in characters.
  EXPECT_TRUE(std::regex_match(std::string(w->version->text().c_str()), std::regex("[0-9]+x[0-9]+")))
      << w->version->text().c_str();
}

TEST_F(InProcess, MessagesGoToTheStatusLineOfTheirWindow) {
  NuvEdit* a = new NuvEdit(40, 10, -1, -1, 0);
  NuvEdit* b = new NuvEdit(40, 10, -1, -1, 0);
  EXPECT_STREQ(a->version->text().c_str(), "NUVEK V.2511.13");
  a->pane->message("Resized to %d columns", 90);
  EXPECT_STREQ(a->version->text().c_str(), "Resized to 90 columns");
  EXPECT_STREQ(b->version->text().c_str(), "NUVEK V.2511.13");
  a->message_age = 2;
  std::string long_text(400, 'x');
  a->pane->message("%s", long_text.c_str());
  EXPECT_EQ(strlen(a->version->text().c_str()), 255u);
  EXPECT_EQ(a->message_age, 0);
  // The prompt's entry has no status line.
  a->query->entry->message("from the entry");
  EXPECT_EQ(strlen(a->version->text().c_str()), 255u);
  a->pane->message(nullptr);
  EXPECT_STREQ(a->version->text().c_str(), "");
  // Quiet: kept aside, not shown.
  NuvWidget::quiet_messages++;
  a->pane->message("quiet");
  NuvWidget::quiet_messages--;
  EXPECT_STREQ(a->version->text().c_str(), "");
  EXPECT_STREQ(NuvWidget::quiet_text, "quiet");
}

// The status line keeps a message for two more commands and clears it at the third; the text
// of a prefix key goes with the key after it, as does a message shown meanwhile.
TEST_F(InProcess, StatusTextsAgeAndClear) {
  NuvWidget::init_command_table();
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* p = w->pane;
  p->insert_string((const unsigned char*)"abcdef", 6);
  const int kCtrlAt = 0, kCtrlB = 2, kCtrlF = 6, kCtrlX = 24, kEsc = 27;
  p->key_to_command(kCtrlAt);
  EXPECT_STREQ(w->version->text().c_str(), "Mark Set");
  p->key_to_command(kCtrlB);
  p->key_to_command(kCtrlB);
  EXPECT_STREQ(w->version->text().c_str(), "Mark Set");
  p->key_to_command(kCtrlF);
  EXPECT_STREQ(w->version->text().c_str(), "");

  p->key_to_command(kCtrlX);
  EXPECT_STREQ(w->version->text().c_str(), "^X");
  p->key_to_command(kCtrlX);   // swap-point-mark
  EXPECT_STREQ(w->version->text().c_str(), "");
  // A numeric argument shows while it is typed; the command it goes to starts the count.
  p->key_to_command(kEsc);
  EXPECT_STREQ(w->version->text().c_str(), "Esc-");
  p->key_to_command('2');
  EXPECT_STREQ(w->version->text().c_str(), "Esc-2");
  p->key_to_command(kCtrlB);
  EXPECT_STREQ(w->version->text().c_str(), "Esc-2");
  p->key_to_command(kCtrlB);
  p->key_to_command(kCtrlB);
  EXPECT_STREQ(w->version->text().c_str(), "");
}

TEST_F(InProcess, WallChartListsTheKeymapReadOnly) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  w->make_wall_chart(nullptr);
  NuvEdit* chart = NuvEdit::the_windows;
  ASSERT_NE(chart, w);
  EXPECT_EQ(chart->wall_chart, 1);
  std::string text = text_of(chart->pane);
  EXPECT_EQ(text.rfind("                  Fundamental mode wall chart\n\n", 0), 0u);
  EXPECT_NE(text.find("save-same-file"), std::string::npos);
  EXPECT_TRUE(chart->pane->read_only);
  EXPECT_FALSE(chart->pane->modified);
  EXPECT_EQ(chart->pane->point, chart->pane->buf_start);
}

TEST_F(InProcess, AboutAndCreditsWindows) {
  about_cb(nullptr, (void*)1);
  Fl_Window* about = about_window();
  ASSERT_NE(about, nullptr);
  EXPECT_STREQ(about->label(), "About NUVEK");
  EXPECT_EQ(about->w(), 360);
  EXPECT_EQ(about->h(), 300);
  EXPECT_EQ(about->x(), (NuvEdit::scr_w - 360) / 2);
  Fl_Button* credits = nullptr;
  for (int i = 0; i < about->children(); i++)
    if (about->child(i)->label() && !strcmp(about->child(i)->label(), "Credits"))
      credits = static_cast<Fl_Button*>(about->child(i));
  ASSERT_NE(credits, nullptr);
  credits->do_callback();
  Fl_Window* c = credits_window();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->label(), "Contributors");
  EXPECT_EQ(c->w(), 400);
  EXPECT_EQ(c->h(), 140);
  EXPECT_NE(std::string(credits_text()).find("FLTK 1.3.8"), std::string::npos);
  about_cb(nullptr, nullptr);
  EXPECT_EQ(about_window(), about);  // built once
  c->hide();
  about->hide();
}

// ---- windows and waiting clients

// The frames a waiting client has been sent so far ("" when none, "EOF" after the close).
std::string client_heard(int fd) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) != 1) return out;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out + "EOF";
    out.append(buf, (size_t)n);
  }
}

TEST_F(InProcess, TheLastWindowOfAWaitingClientAnswersIt) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  keep_waiting_client(sv[0]);
  const int before = n_waiting_clients();
  NuvEdit* a = new NuvEdit(40, 10, sv[0], -1, 0);
  NuvEdit* b = new NuvEdit(40, 10, sv[0], -1, 0);
  EXPECT_TRUE(a->close(0));
  EXPECT_EQ(client_heard(sv[1]), "");
  // However the last one goes (here without any question), the client hears "goo" and its
  // connection is closed.
  delete b;
  EXPECT_EQ(client_heard(sv[1]), std::string("\4\0\0\0goo\0", 8) + "EOF");
  EXPECT_EQ(n_waiting_clients(), before - 1);
  close(sv[1]);
}

TEST_F(InProcess, CloseKeepsAModifiedWindowWhenTheAnswerIsNo) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  w->pane->insert_string((const unsigned char*)"x", 1);
  // The question is answered by cancelling it from the event loop.
  when_asked(w->query, [w] { w->query->cancel(); });
  EXPECT_FALSE(w->close(0));
  EXPECT_EQ(NuvEdit::the_windows, w);
  // A close request while the question waits (the close box again) only cancels it.
  when_asked(w->query, [w] { EXPECT_FALSE(w->close(0)); });
  EXPECT_FALSE(w->close(0));
  EXPECT_EQ(NuvEdit::the_windows, w);
  EXPECT_TRUE(w->close(2));
  EXPECT_EQ(NuvEdit::the_windows, nullptr);
}

// ---- opening requested files

TEST_F(InProcess, SearchStringPutsTheCursorPastItsFirstOccurrence) {
  std::string path = file("search.txt", "alpha foo beta foo\n");
  Filereq recs[] = {record(path, "foo")};
  EXPECT_EQ(load_files(recs, 1, false, -1, -1), LoadResult::kOpened);
  NuvWidget* p = NuvEdit::the_windows->pane;
  EXPECT_EQ(p->point - p->buf_start, 9);
  EXPECT_STREQ(NuvWidget::search_pattern, "foo");
  close_all_windows();

  Filereq absent[] = {record(path, "zzz")};
  EXPECT_EQ(load_files(absent, 1, false, -1, -1), LoadResult::kOpened);
  p = NuvEdit::the_windows->pane;
  EXPECT_EQ(p->point, p->buf_start);
}

TEST_F(InProcess, AFileComesBackWhereItWasLeftWhileItsRecordIsValid) {
  std::string text;
  for (int i = 0; i < 50; i++) text += "line " + std::to_string(i) + "\n";
  std::string path = file("back.txt", text);
  for (int age_days : {2, 6}) {
    FileInfoRecord rec;
    memset(&rec, 0, sizeof rec);
    snprintf(rec.path, sizeof rec.path, "%s", path.c_str());
    rec.x = 30;
    rec.y = 40;
    rec.columns = 50;
    rec.lines = 20;
    rec.position = 21;
    rec.mark = 7;
    rec.vshift = 3;
    rec.time = (int32_t)time(nullptr) - age_days * 86400;
    rec.days = 5;
    ASSERT_TRUE(write_file_info(rec));
    Filereq recs[] = {record(path)};
    ASSERT_EQ(load_files(recs, 1, false, -1, -1), LoadResult::kOpened);
    NuvEdit* w = NuvEdit::the_windows;
    NuvWidget* p = w->pane;
    int width, height;
    if (age_days == 2) {
      NuvEdit::window_size(50, 20, width, height);
      EXPECT_EQ(p->point - p->buf_start, 21);
      EXPECT_EQ(p->mark() - p->buf_start, 7);
      EXPECT_EQ(p->top_line, 3);
      EXPECT_EQ(w->win->x(), 30);
      EXPECT_EQ(w->win->y(), 40);
    } else {
      NuvEdit::window_size(NuvEdit::def_ncol, NuvEdit::def_nlin, width, height);
      EXPECT_EQ(p->point, p->buf_start);
      EXPECT_EQ(p->top_line, 0);
    }
    EXPECT_EQ(w->win->w(), width) << age_days;
    EXPECT_EQ(w->win->h(), height) << age_days;
    close_all_windows();
  }
}

// The place a closed window leaves in the record is the place open-file gives back.
TEST_F(InProcess, AWindowsPlaceRoundTripsThroughItsRecord) {
  std::string path = file("place.txt", "place\n");
  NuvEdit* w = new NuvEdit(50, 20, -1, 30, 40);
  ASSERT_TRUE(w->pane->load_file(path.c_str()));
  int x = 0, y = 0, columns = 0, lines = 0;
  ASSERT_TRUE(w->placement(x, y, columns, lines));
  EXPECT_EQ(columns, 50);
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(x, w->win->x());
  EXPECT_EQ(y, w->win->y());
  const int left_x = x, left_y = y;
  ASSERT_TRUE(w->close(0));
  FileInfoRecord rec;
  ASSERT_TRUE(find_file_info(path.c_str(), rec, time(nullptr)));
  EXPECT_EQ(rec.columns, 50);
  EXPECT_EQ(rec.lines, 20);
  EXPECT_EQ(rec.x, left_x);
  EXPECT_EQ(rec.y, left_y);

  w = new NuvEdit(40, 10, -1, -1, 0);
  w->place(rec.x, rec.y, rec.columns, rec.lines);
  ASSERT_TRUE(w->placement(x, y, columns, lines));
  EXPECT_EQ(columns, 50);
  EXPECT_EQ(lines, 20);
}

// The window typed into moves to the front of the list, which the file commands search
// newest first.
TEST_F(InProcess, FocusMakesAWindowTheNewest) {
  NuvEdit* a = new NuvEdit(40, 10, -1, -1, 0);
  NuvEdit* b = new NuvEdit(40, 10, -1, -1, 0);
  ASSERT_EQ(NuvEdit::the_windows, b);
  a->pane->take_focus();
  EXPECT_EQ(NuvEdit::the_windows, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  // A prompt's entry is no pane of the window: its focus leaves the order alone.
  b->query->entry->take_focus();
  EXPECT_EQ(NuvEdit::the_windows, a);
}

TEST_F(InProcess, RequestedGeometryPlacesTheWindow) {
  std::string path = file("geo.txt", "x\n");
  Filereq r = record(path);
  r.x = 11;  // +10+20
  r.y = 21;
  r.columns = 100;
  r.lines = 40;
  ASSERT_EQ(load_files(&r, 1, false, -1, -1), LoadResult::kOpened);
  NuvEdit* w = NuvEdit::the_windows;
  int width, height;
  NuvEdit::window_size(100, 40, width, height);
  EXPECT_EQ(w->win->x(), 10);
  EXPECT_EQ(w->win->y(), 20);
  EXPECT_EQ(w->win->w(), width);
  EXPECT_EQ(w->win->h(), height);
  close_all_windows();

  // -0-0. (The toolkit itself keeps an assumed border on screen, 1 pixel on the right, when no
  // window manager does: what is checked is the place asked of it.)
  r.x = -1;
  r.y = -1;
  ASSERT_EQ(load_files(&r, 1, false, -1, -1), LoadResult::kOpened);
  w = NuvEdit::the_windows;
  EXPECT_EQ(w->win->x() + w->win->w(), NuvEdit::scr_w);
  EXPECT_EQ(w->win->y() + w->win->h(), NuvEdit::scr_h);
}

TEST_F(InProcess, WhatARequestOpens) {
  std::string a = file("a.txt", "aaa\n");
  std::string missing = shared_session().path("new-file.txt");
  std::string dir = shared_session().home();  // not a regular file
  unlink(missing.c_str());

  // An empty path opens nothing: the caller opens its empty window.
  Filereq none[] = {record("")};
  EXPECT_EQ(load_files(none, 1, false, -1, -1), LoadResult::kNone);
  EXPECT_EQ(window_count(), 0);

  // A file that does not exist yet is a new buffer named after it.
  Filereq fresh[] = {record(missing)};
  EXPECT_EQ(load_files(fresh, 1, false, -1, -1), LoadResult::kOpened);
  NuvEdit* w = NuvEdit::the_windows;
  EXPECT_STREQ(w->pane->file_name, missing.c_str());
  EXPECT_STREQ(w->win->label(), "~/new-file.txt");
  EXPECT_STREQ(w->pane->cur_dir, "~");
  EXPECT_EQ(w->pane->length(), 0);
  close_all_windows();

  // The first file that cannot be read leaves its window, saying why; a further one is left
  // out of the tabs, and the first tab is current.
  Filereq bad_first[] = {record(dir), record(a), record(dir)};
  EXPECT_EQ(load_files(bad_first, 3, false, -1, -1), LoadResult::kOpened);
  ASSERT_EQ(window_count(), 1);
  NuvEdit* first = NuvEdit::the_windows;
  ASSERT_EQ(first->tab_count(), 2);
  EXPECT_EQ(first->current_tab, first->tab_at(0));
  EXPECT_EQ(first->pane->length(), 0);
  EXPECT_STRNE(first->version->text().c_str(), "NUVEK V.2511.13");
  EXPECT_STRNE(first->version->text().c_str(), "");
  EXPECT_EQ(text_of(first->tab_at(1)->pane), "aaa\n");
  close_all_windows();

  // A file shown already is brought forward instead; the other files of the request open.
  Filereq one[] = {record(a)};
  ASSERT_EQ(load_files(one, 1, false, -1, -1), LoadResult::kOpened);
  const int made = NuvEdit::orig_id;
  EXPECT_EQ(load_files(one, 1, false, -1, -1), LoadResult::kClosed);
  EXPECT_EQ(window_count(), 1);
  EXPECT_EQ(NuvEdit::orig_id, made) << "a window was made (and closed) for a file shown already";
  std::string b = file("b.txt", "bbb\n");
  Filereq both[] = {record(a), record(b)};
  EXPECT_EQ(load_files(both, 2, false, -1, -1), LoadResult::kOpened);
  EXPECT_EQ(window_count(), 2);
  EXPECT_EQ(text_of(NuvEdit::the_windows->pane), "bbb\n");
}

// ---- tabs and panes

TEST_F(InProcess, AClientIsAnsweredWhenTheLastTabHoldingItGoesByAnyPath) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  keep_waiting_client(sv[0]);
  NuvEdit* a = new NuvEdit(40, 10, sv[0], -1, 0);
  NuvEdit* other = new NuvEdit(40, 10, -1, -1, 0);
  a->add_tab(nullptr, nullptr);
  // The client's tab goes into the other window: the connection goes with it.
  a->move_tab(a->tab_at(0), other, 0, 0);
  EXPECT_EQ(a->tab_count(), 1);
  EXPECT_TRUE(other->holds_client(sv[0]));
  EXPECT_TRUE(a->close(0));
  EXPECT_EQ(client_heard(sv[1]), "");
  // Out to a window of its own, then closed with its cross.
  other->move_tab(other->current_tab, nullptr, -1, 0);
  NuvEdit* alone = nullptr;
  for (NuvEdit* e = NuvEdit::the_windows; e; e = e->next)
    if (e != other) alone = e;
  ASSERT_NE(alone, nullptr);
  EXPECT_TRUE(alone->holds_client(sv[0]));
  EXPECT_FALSE(other->holds_client(sv[0]));
  EXPECT_EQ(client_heard(sv[1]), "");
  alone->remove_tab(alone->current_tab);
  EXPECT_EQ(client_heard(sv[1]), std::string("\4\0\0\0goo\0", 8) + "EOF");
  close(sv[1]);
}

TEST_F(InProcess, TabsAreAddedSelectedAndRemoved) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* first = w->pane;
  EXPECT_EQ(first->select_next_tab(1, nullptr), false);
  EXPECT_EQ(std::string(w->version->text().c_str()), "No next tab");
  NuvWidget* second = w->add_tab(nullptr, nullptr);
  NuvWidget* third = w->add_tab(nullptr, nullptr);
  EXPECT_EQ(w->pane, third);
  EXPECT_TRUE(third->select_next_tab(1, nullptr));   // wraps to the first
  EXPECT_EQ(w->pane, first);
  EXPECT_TRUE(first->select_prev_tab(1, nullptr));
  EXPECT_EQ(w->pane, third);
  // Removing the current last tab makes the one to its left current.
  w->remove_tab(w->current_tab);
  EXPECT_EQ(w->pane, second);
  EXPECT_EQ(w->tab_count(), 2);
  // close-window with one tab left closes the window.
  second->close_window(1, nullptr);
  EXPECT_EQ(w->tab_count(), 1);
  w->pane->close_window(1, nullptr);
  EXPECT_EQ(window_count(), 0);
}

// Tabs too many for the bar lose the middle of their labels: the ends that tell the files
// apart stay, and every label fits its tab.
TEST_F(InProcess, NarrowTabsKeepTheEndOfTheirLabels) {
  NuvEdit* w = new NuvEdit(40, 10, -1, 100, 100);
  const int n = 8;
  for (int i = 1; i < n; i++) w->add_tab(nullptr, nullptr);
  w->show_tab(w->tab_at(0));
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) {
    char name[64];
    snprintf(name, sizeof name, "a-rather-long-file-name-%03d.c", i);
    names.push_back(name);
    w->tab_at(i)->set_label(name);
  }
  Fl::wait(0.05);
  Fl::flush();   // the bar lays its tabs out as it draws
  std::set<std::string> shown;
  for (int i = 0; i < n; i++) {
    TabBtn* t = w->tab_at(i);
    std::string label = t->label_btn->label();
    SCOPED_TRACE(label);
    EXPECT_EQ(t->label_text(), names[i]);
    EXPECT_NE(label, names[i]);   // the bar is too narrow for whole labels
    EXPECT_EQ(label.substr(label.size() - 3), names[i].substr(names[i].size() - 3));
    EXPECT_NE(label.find("\xe2\x80\xa6"), std::string::npos);
    fl_font(t->label_btn->labelfont(), t->label_btn->labelsize());
    EXPECT_LE(fl_width(label.c_str()), t->label_btn->w());
    shown.insert(label);
  }
  EXPECT_EQ(shown.size(), (size_t)n);
}

TEST_F(InProcess, SplitPanesShowOneBufferWithTheirOwnCursors) {
  NuvEdit* w = new NuvEdit(40, 20, -1, -1, 0);
  NuvWidget* top = w->pane;
  top->insert_string((const unsigned char*)"one\ntwo\n", 8);
  ASSERT_TRUE(top->toggle_split_window(1, nullptr));
  NuvWidget* bottom = top->twin;
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(top->buffer, bottom->buffer);
  bottom->beginning_of_buffer();
  bottom->insert_string((const unsigned char*)"zero\n", 5);
  EXPECT_EQ(text_of(top), "zero\none\ntwo\n");
  EXPECT_NE(top->point, bottom->point);
  // Joining from the second pane keeps the buffer in the first.
  ASSERT_TRUE(bottom->toggle_split_window(1, nullptr));
  Fl::wait(0.01);   // the second view goes from the event loop
  EXPECT_EQ(top->twin, nullptr);
  EXPECT_EQ(text_of(top), "zero\none\ntwo\n");
  top->insert_string((const unsigned char*)"!", 1);
  EXPECT_EQ(top->buffer->views.size(), 1u);
  top->modify_buffer(false);
}

// The (colour, font) of each drawn piece of the rows from top_line on.
std::vector<std::pair<uint32_t, int>> drawn_looks(NuvWidget* p, int top) {
  p->top_line = top;
  p->drawing.follow_cursor = false;
  p->layout_pane();
  std::vector<std::pair<uint32_t, int>> out;
  for (int i = 0; i < p->layout.n_items; i++)
    out.push_back({p->layout.items[i].colour, p->layout.items[i].font_slot});
  return out;
}

// The second half of a split over a coloured buffer draws it as the first does, on the lines
// first shown and on those scrolled to later.
TEST_F(InProcess, BothHalvesOfASplitLookTheSame) {
  std::string text;
  for (int i = 0; i < 200; i++)
    text += "// comment " + std::to_string(i) + "\nint f" + std::to_string(i) + "(void) { return \"s\"; }\n";
  // The modes of the built-in startup file, which the session wrote as the user's.
  NuvWidget::init_command_table();
  NuvMode::reset_all();
  ASSERT_TRUE(read_startup_file(shared_session().path(".nuvkrc").c_str()));
  struct Modes {
    ~Modes() { NuvMode::reset_all(); }
  } modes_go_at_the_end;
  NuvEdit* w = new NuvEdit(60, 20, -1, -1, 0);
  ASSERT_TRUE(w->pane->load_file(file("split.c", text).c_str()));
  NuvWidget* top = w->pane;
  top->infer_mode(1, nullptr);   // the mode of the file's name, and its colours
  ASSERT_STREQ(top->mode->name, "C");
  ASSERT_TRUE(top->toggle_split_window(1, nullptr));
  NuvWidget* bottom = top->twin;
  ASSERT_NE(bottom, nullptr);
  Fl::wait(0.05);
  EXPECT_EQ(bottom->mode, top->mode);
  EXPECT_EQ(bottom->with_line_number, top->with_line_number);
  for (int line : {0, 150, 380}) {
    SCOPED_TRACE(line);
    std::vector<std::pair<uint32_t, int>> a = drawn_looks(top, line), b = drawn_looks(bottom, line);
    size_t n = std::min(a.size(), b.size());
    ASSERT_GT(n, 4u);
    a.resize(n);
    b.resize(n);
    EXPECT_TRUE(a == b);
    std::set<uint32_t> colours;
    for (auto& c : b) colours.insert(c.first);   // of the part both panes show
    EXPECT_GT(colours.size(), 2u);   // comments, keywords and strings stand out
  }
  top->modify_buffer(false);
}

TEST_F(InProcess, ZoomAndTabWidthCommands) {
  NuvEdit* w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, -1, -1, 0);
  const int std_w = w->win->w(), std_h = w->win->h();
  ASSERT_TRUE(w->pane->toggle_zoom_window(1, nullptr));
  EXPECT_EQ(w->win->w(), NuvEdit::alt_ncol * NuvEdit::char_width() + w->pane->x() + 12);
  ASSERT_TRUE(w->pane->toggle_zoom_window(1, nullptr));
  EXPECT_EQ(w->win->w(), std_w);
  EXPECT_EQ(w->win->h(), std_h);

  // adjust-window-size: that many columns, or back to the standard width keeping the height.
  const int base = w->pane->x() + 12;
  ASSERT_TRUE(w->pane->adjust_window_size(100, nullptr));
  EXPECT_EQ(w->win->w(), 100 * NuvEdit::char_width() + base);
  EXPECT_EQ(std::string(w->version->text().c_str()),
            "Resized to 100 columns x " + std::to_string(w->pane->n_visible) + " lines.");
  w->win->size(w->win->w(), std_h - 40);
  ASSERT_TRUE(w->pane->adjust_window_size(4, nullptr));
  EXPECT_EQ(w->win->w(), NuvEdit::def_ncol * NuvEdit::char_width() + base);
  EXPECT_EQ(w->win->h(), std_h - 40);
  ASSERT_TRUE(w->pane->adjust_window_size(16, nullptr));
  EXPECT_EQ(w->win->h(), std_h);

  struct Case { int arg; bool ok; int equiv; };
  const Case cases[] = {{5, true, 5}, {26, false, 5}, {0, false, 5}, {-3, false, 5},
                        {25, true, 25}, {1, true, draw_options.default_tab_equiv}};
  for (const Case& c : cases) {
    EXPECT_EQ(w->pane->change_tab_equivalent(c.arg, nullptr), c.ok) << c.arg;
    EXPECT_EQ(w->pane->tab_equiv, c.equiv) << c.arg;
  }
}

// Return in the window's list: the highlighted item is the answer.
void press_return_in_list(NuvEdit* w) {
  static char text[] = "\r";
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::e_keysym = FL_Enter;
  w->file_list->handle(FL_KEYDOWN);
}

TEST_F(InProcess, UncloseBringsBackAClosedModifiedBuffer) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  // Another test may have removed the undo directory with its logs (a quit does).
  ASSERT_NE(NuvWidget::undo_dir[0], 0);
  mkdir(NuvWidget::undo_dir, 0700);
  NuvWidget* extra = w->add_tab(nullptr, nullptr);
  extra->insert_string((const unsigned char*)"kept text\n", 10);
  const uint32_t number = extra->buffer_id;
  w->remove_tab(w->current_tab);
  Fl::wait(0.01);   // the pane goes from the event loop, closing its log
  ASSERT_NE(NuvWidget::last_filename[number], nullptr);
  // only this buffer is offered
  char* ours = NuvWidget::last_filename[number];
  NuvWidget::last_filename[number] = nullptr;
  for (int i = 0; i < 1024; i++) {
    free(NuvWidget::last_filename[i]);
    NuvWidget::last_filename[i] = nullptr;
  }
  NuvWidget::last_filename[number] = ours;
  when_asked(w->query, [&] { press_return_in_list(w); });
  ASSERT_TRUE(w->pane->unclose_window(1, nullptr)) << w->version->text().c_str();
  EXPECT_EQ(text_of(w->pane), "kept text\n");
  EXPECT_TRUE(w->pane->modified);
  EXPECT_EQ(w->pane->buffer_id, number);
  // The history before the close is there to undo.
  bool file_event = false;
  EXPECT_TRUE(w->pane->undo_block(file_event));
  EXPECT_EQ(text_of(w->pane), "");
  w->pane->modify_buffer(false);
  // Nothing left to restore, and a log that is gone is a message.
  EXPECT_FALSE(w->pane->unclose_window(1, nullptr));
  EXPECT_EQ(std::string(w->version->text().c_str()), "No window to restore");
  // A log that is gone, and one that holds no valid record, are messages.
  NuvWidget::last_filename[1023] = strdup("/nowhere/gone.txt");
  when_asked(w->query, [&] { press_return_in_list(w); });
  EXPECT_FALSE(w->pane->unclose_window(1, nullptr));
  EXPECT_EQ(std::string(w->version->text().c_str()), "No undo log for /nowhere/gone.txt");
  const std::string damaged = std::string(NuvWidget::undo_dir) + "/U-1023";
  E2eSession::write_file(damaged, "not a log at all, only some bytes\n");
  NuvWidget::last_filename[1023] = strdup("/nowhere/damaged.txt");
  const int tabs = w->tab_count();
  when_asked(w->query, [&] { press_return_in_list(w); });
  EXPECT_FALSE(w->pane->unclose_window(1, nullptr));
  EXPECT_EQ(std::string(w->version->text().c_str()), "The undo log of /nowhere/damaged.txt is damaged");
  EXPECT_EQ(w->tab_count(), tabs + 1);
  EXPECT_EQ(E2eSession::read_file(damaged), "not a log at all, only some bytes\n");
  unlink(damaged.c_str());
}

TEST_F(InProcess, ATabMovedOutKeepsItsBufferWhenItsFirstViewGoes) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* moved = w->add_tab(nullptr, nullptr);
  moved->insert_string((const unsigned char*)"moved\n", 6);
  TextBuffer* buffer = moved->buffer;
  const uint32_t log_number = moved->buffer_id;
  ASSERT_TRUE(moved->tab_to_window(1, nullptr));
  Fl::wait(0.01);   // the old view is destroyed now
  NuvEdit* alone = nullptr;
  for (NuvEdit* e = NuvEdit::the_windows; e; e = e->next)
    if (e != w) alone = e;
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(w->tab_count(), 1);
  NuvWidget* p = alone->pane;
  EXPECT_EQ(p->buffer, buffer);
  EXPECT_EQ(buffer->views.size(), 1u);
  EXPECT_EQ(p->buffer_id, log_number);
  EXPECT_NE(p->undo_fp, nullptr);
  p->insert_string((const unsigned char*)"still ", 6);
  EXPECT_EQ(text_of(p), "moved\nstill ");
  p->modify_buffer(false);
  // A single tab is not moved out; a wall chart takes no tab.
  EXPECT_FALSE(w->pane->tab_to_window(1, nullptr));
  w->make_wall_chart(nullptr);
  NuvEdit* chart = NuvEdit::the_windows;
  ASSERT_EQ(chart->wall_chart, 1);
  alone->add_tab(nullptr, nullptr);
  alone->move_tab(alone->current_tab, chart, 0, 0);
  EXPECT_EQ(chart->tab_count(), 1);
  EXPECT_EQ(alone->tab_count(), 2);
}

TEST_F(InProcess, WindowToTabTakesAnotherWindowsBuffer) {
  NuvEdit* here = new NuvEdit(40, 10, -1, -1, 0);
  EXPECT_FALSE(here->pane->window_to_tab(1, nullptr));
  EXPECT_EQ(std::string(here->version->text().c_str()), "No window can be put in a new tab");
  NuvEdit* there = new NuvEdit(40, 10, -1, -1, 0);
  there->pane->insert_string((const unsigned char*)"there\n", 6);
  when_asked(here->query, [&] { press_return_in_list(here); });
  ASSERT_TRUE(here->pane->window_to_tab(1, nullptr));
  Fl::wait(0.01);
  EXPECT_EQ(window_count(), 1);
  EXPECT_EQ(NuvEdit::the_windows, here);
  EXPECT_EQ(here->tab_count(), 2);
  EXPECT_EQ(text_of(here->pane), "there\n");
  here->pane->modify_buffer(false);
}

TEST_F(InProcess, TheSeparatorMovesByWholeLinesAndKeepsBothPanes) {
  NuvEdit* w = new NuvEdit(40, 30, -1, -1, 0);
  ASSERT_TRUE(w->pane->toggle_split_window(1, nullptr));
  w->pack->arrange();
  My_Box* box = w->split_box;
  NuvWidget* top = w->pane;
  NuvWidget* bottom = top->twin;
  const int lh = top->line_height, top_h = top->h(), bottom_h = bottom->h(), y = box->y();
  EXPECT_TRUE(box->move_by(lh + lh / 2));   // 1.5 lines: one line
  EXPECT_EQ(top->h(), top_h + lh);
  EXPECT_EQ(bottom->h(), bottom_h - lh);
  EXPECT_EQ(box->y(), y + lh);
  EXPECT_FALSE(box->move_by(lh / 2));       // less than a line
  EXPECT_FALSE(box->move_by(bottom->h()));  // the second pane would be gone
  EXPECT_FALSE(box->move_by(-top->h()));
  EXPECT_EQ(top->h(), top_h + lh);
}

TEST_F(InProcess, DroppedFilesOpenIntoTabs) {
  std::string a = file("a.txt", "aaa\n"), b = file("b.txt", "bbb\n");
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  NuvWidget* first = w->pane;
  std::string uris = "file://" + a + "\r\nfile://" + b + "\r\n";
  first->handle(FL_DND_RELEASE);
  Fl::e_text = &uris[0];
  Fl::e_length = (int)uris.size();
  first->handle(FL_PASTE);
  // The empty pane takes the first file, a new tab the second.
  ASSERT_EQ(w->tab_count(), 2);
  EXPECT_EQ(text_of(w->tab_at(0)->pane), "aaa\n");
  EXPECT_EQ(text_of(w->tab_at(1)->pane), "bbb\n");
  EXPECT_EQ(w->current_tab, w->tab_at(1));
}

// A drop on the launch icon: the dropped list opens one new window, the first file in its pane
// and the others in tabs; a name that cannot be a file is said in the status line; a paste that
// is not a drop, or a drop of no name, opens nothing.
TEST_F(InProcess, FilesDroppedOnTheLaunchIconOpenInOneNewWindow) {
  std::string a = file("a.txt", "aaa\n"), b = file("b b.txt", "bbb\n"), c = file("c.txt", "ccc\n");
  show_launch_icon_window(-1, -1, 0, 0);
  ASSERT_NE(launch_icon_window(), nullptr);
  Fl_Widget* icon = launch_icon_window()->child(0);
  auto drop = [&](std::string text, bool pending) {
    if (pending) icon->handle(FL_DND_RELEASE);
    Fl::e_text = &text[0];
    Fl::e_length = (int)text.size();
    icon->handle(FL_PASTE);
  };
  drop("file://" + a + "\r\nfile://" + shared_session().home() + "/b%20b.txt\r\n" + c + "\n", true);
  ASSERT_EQ(window_count(), 1);
  NuvEdit* w = NuvEdit::the_windows;
  ASSERT_EQ(w->tab_count(), 3);
  EXPECT_EQ(text_of(w->tab_at(0)->pane), "aaa\n");
  EXPECT_EQ(text_of(w->tab_at(1)->pane), "bbb\n");
  EXPECT_EQ(text_of(w->tab_at(2)->pane), "ccc\n");

  drop("file://" + a + "\n", false);    // not a drop: nothing opens
  drop("# only a comment\r\n", true);  // no name: nothing opens
  EXPECT_EQ(window_count(), 1);
  drop("http://example.org/x\r\n", true);
  ASSERT_EQ(window_count(), 2);
  EXPECT_EQ(NuvEdit::the_windows->tab_count(), 1);
  EXPECT_STREQ(NuvEdit::the_windows->version->text().c_str(), "Cannot open a dropped name: http://example.org/x");
  launch_icon_window()->hide();
}

int shown_windows() {
  int n = 0;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) n++;
  return n;
}

TEST_F(InProcess, ATabDragStartsPastFivePixels) {
  NuvEdit* w = new NuvEdit(40, 10, -1, 100, 100);
  w->add_tab(nullptr, nullptr);
  w->show_tab(w->tab_at(0));
  Fl::wait(0.05);
  w->tabs->arrange();
  TabBtn* first = w->tab_at(0);
  const int before = shown_windows();
  auto event = [&](int type, int dx, int dy) {
    Fl::e_x = first->x() + 4 + dx;
    Fl::e_y = first->y() + 4 + dy;
    Fl::e_x_root = w->win->x() + Fl::e_x;
    Fl::e_y_root = w->win->y() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    return w->tabs->handle(type);
  };
  EXPECT_EQ(event(FL_PUSH, 0, 0), 1);
  event(FL_DRAG, 5, 0);
  event(FL_DRAG, 0, -5);
  EXPECT_EQ(shown_windows(), before);
  event(FL_DRAG, 6, 0);
  EXPECT_EQ(shown_windows(), before + 1);   // the drag icon
  // Dropped over its own window outside the bar: nothing moves.
  event(FL_RELEASE, 6, 40);
  Fl::wait(0.01);
  EXPECT_EQ(shown_windows(), before);
  EXPECT_EQ(w->tab_at(0), first);
  EXPECT_EQ(w->tab_count(), 2);
}

TEST_F(InProcess, NothingIsDeletedFromUnderARunningPrompt) {
  NuvEdit* w = new NuvEdit(40, 10, -1, -1, 0);
  w->add_tab(nullptr, nullptr);
  // The tab's cross (run from the event loop) only ends the dialog; so does a close request.
  when_asked(w->query, [&] { w->remove_tab_later(w->tab_at(0)); });
  EXPECT_FALSE(w->query_yes_no("Still there? [Y/n]", "Yes"));
  EXPECT_EQ(w->tab_count(), 2);
  bool closed = true;
  when_asked(w->query, [&] { closed = w->close(0); });
  EXPECT_FALSE(w->query_yes_no("Still there? [Y/n]", "Yes"));
  EXPECT_FALSE(closed);
  Fl::wait(0.05);
  EXPECT_EQ(window_count(), 1);
  EXPECT_EQ(w->tab_count(), 2);
}

}  // namespace

// ---- through the real program

namespace {

// What a tool printed on standard output, "" when it failed.
std::string tool_output(E2eSession& s, const std::vector<std::string>& argv) {
  std::string err;
  pid_t pid = s.spawn(argv, &err);
  if (s.wait_exit(pid, 10) != 0) return "";
  return E2eSession::read_file(err.substr(0, err.size() - 4) + ".out");
}

struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
};

// The window's place and size as xwininfo reports them.
Geometry xwininfo(E2eSession& s, const std::string& title) {
  std::string out = tool_output(s, {"/usr/bin/xwininfo", "-name", title});
  Geometry g;
  auto value = [&](const char* key) {
    size_t at = out.find(key);
    return at == std::string::npos ? -1 : atoi(out.c_str() + at + strlen(key));
  };
  g.x = value("Absolute upper-left X:");
  g.y = value("Absolute upper-left Y:");
  g.w = value("Width:");
  g.h = value("Height:");
  return g;
}

std::vector<unsigned long> window_ids(E2eSession& s, const std::string& name_regex) {
  std::vector<unsigned long> ids;
  std::string out = tool_output(s, {"/usr/bin/xdotool", "search", "--name", name_regex});
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at) ids.push_back(strtoul(out.substr(at, end - at).c_str(), nullptr, 10));
    at = end + 1;
  }
  return ids;
}

// The server, started by a first client with a file.
pid_t start_server(E2eSession& s, std::string* server_err = nullptr) {
  E2eSession::Run run = s.run_nuvk({"first.txt"});
  if (server_err) *server_err = s.path(".nuvk-log");
  if (run.status != 0 || !s.wait_window("first.txt")) return -1;
  return s.server_pid();
}

}  // namespace

TEST(Window, TypedTextIsSavedWithTheSaveKey) {
  E2eSession s;
  E2eSession::Run run = s.run_nuvk({"f.txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  ASSERT_TRUE(s.send_keys("f.txt", {"h", "e", "l", "l", "o", "space", "w", "o", "r", "l", "d",
                                    "Return", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "hello world\n", 5)) << s.messages();
  pid_t server = s.server_pid();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(s.wait_exit(server, 5), 0);
  EXPECT_EQ(E2eSession::read_file(run.err_path), "");
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvk-log")), "");
}

TEST(Window, SearchStringPutsTheCursorAfterIt) {
  E2eSession s;
  E2eSession::write_file(s.path("f.txt"), "one foo two foo\n");
  ASSERT_EQ(s.run_nuvk({"-s", "foo", "f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  ASSERT_TRUE(s.send_keys("f.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "one fooX two foo\n", 5)) << s.messages();
}

TEST(Window, AnEmptyWindowHasItsTitleClassAndSize) {
  open_shared_display();  // the fonts measured here are those the server measures
  int width, height;
  NuvEdit::window_size(NuvEdit::def_ncol, NuvEdit::def_nlin, width, height);
  E2eSession s;
  ASSERT_GT(start_server(s), 0);
  ASSERT_EQ(s.run_nuvk({}).status, 0);
  const std::string title = "Type esc-esc for help";
  ASSERT_TRUE(s.wait_window(title, 10));
  Geometry g = xwininfo(s, title);
  EXPECT_EQ(g.w, width);
  EXPECT_EQ(g.h, height);
  std::string cls = tool_output(s, {"/usr/bin/xprop", "-name", title, "WM_CLASS"});
  EXPECT_NE(cls.find("= \"nuvk\""), std::string::npos) << cls;
}

TEST(Window, GeometryPlacesAndSizesTheWindow) {
  open_shared_display();
  int width, height;
  NuvEdit::window_size(100, 40, width, height);
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({"-g", "100x40+10+20", "f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  Geometry g = xwininfo(s, "~/f.txt");
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 20);
  EXPECT_EQ(g.w, width);
  EXPECT_EQ(g.h, height);
}

TEST(Window, AWaitingClientReturnsWhenItsWindowCloses) {
  E2eSession s;
  pid_t server = start_server(s);
  ASSERT_GT(server, 0);
  pid_t waiting = s.spawn_waiting_client("f.txt");
  EXPECT_TRUE(s.running(waiting));
  std::vector<unsigned long> ids = window_ids(s, "f\\.txt");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(s.close_window(ids[0]));
  EXPECT_EQ(s.wait_exit(waiting, 5), 0);
  // The client is told as the window closes; the X server may list it a moment longer.
  EXPECT_TRUE(s.wait_until("f.txt closed", [&] { return window_ids(s, "f\\.txt").empty(); }));

  // Killed meanwhile: the client fails.
  pid_t second = s.spawn_waiting_client("g.txt");
  EXPECT_TRUE(s.running(second));
  kill(server, SIGKILL);
  EXPECT_EQ(s.wait_exit(second, 5), 1);
}

TEST(Window, ThirtyFilesOfOneRequestOpenAsTabsOfOneWindow) {
  E2eSession s;
  std::string server_err;
  pid_t server = start_server(s, &server_err);
  ASSERT_GT(server, 0);
  std::vector<std::string> names;
  for (int i = 1; i <= 30; i++) {
    names.push_back("f" + std::to_string(i) + ".txt");
    E2eSession::write_file(s.path(names.back()), "file " + std::to_string(i) + "\n");
  }
  EXPECT_EQ(s.run_nuvk(names).status, 0);
  // One window, its first tab current; the previous tab of the first is the last.
  ASSERT_TRUE(s.wait_window("^~/f1\\.txt$", 10));
  EXPECT_EQ(window_ids(s, "^~/f[0-9]+\\.txt$").size(), 1u);
  ASSERT_TRUE(s.send_keys("~/f1.txt", {"ctrl+shift+p"}));
  EXPECT_TRUE(s.wait_window("^~/f30\\.txt$", 5));
  // The server keeps answering.
  EXPECT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  EXPECT_TRUE(s.wait_window("g.txt", 10));
  EXPECT_EQ(s.server_pid(), server);
  EXPECT_EQ(E2eSession::read_file(server_err), "");
}

TEST(Window, QuitAsksAboutModifiedBuffersAndRemovesTheUndoLogs) {
  E2eSession s;
  E2eSession::Run first = s.run_nuvk({"f.txt"});
  ASSERT_EQ(first.status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("f.txt", {"x"}));
  ASSERT_TRUE(E2eSession::wait_for(s.path(".nuvk-undo")));
  ASSERT_TRUE(s.wait_quiet());   // the buffer is modified before the quit request comes
  struct stat st;

  // Answered "n": nothing happens, the server stays. The window laid out again once the
  // question went shows the quit given up.
  size_t mark = s.prompt_mark();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"n", "Return"}));
  EXPECT_TRUE(s.running(server));

  // The offered answer is "No": a bare Return keeps the server too.
  mark = s.prompt_mark();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_TRUE(s.running(server));

  // Answered "y": the server ends and takes its undo logs with it.
  mark = s.prompt_mark();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("f.txt", {"y", "Return"}));
  EXPECT_EQ(s.wait_exit(server, 5), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_NE(stat(s.path(".nuvk-undo").c_str(), &st), 0);
  EXPECT_NE(stat(s.socket_path().c_str(), &st), 0);
  EXPECT_EQ(E2eSession::read_file(s.path("f.txt")), "");  // never saved
}

TEST(Window, CtrlXCtrlCClosesTheCurrentTabThenTheWindow) {
  E2eSession s;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) E2eSession::write_file(s.path(n), "text\n");
  ASSERT_EQ(s.run_nuvk({"a.txt", "b.txt", "c.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 10));
  EXPECT_EQ(window_ids(s, "^~/[abc]\\.txt$").size(), 1u);
  // The tab to the right of a closed current tab becomes current; the last one closes the window.
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.wait_window("^~/b\\.txt$", 5));
  ASSERT_TRUE(s.send_keys("^~/b\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.wait_window("^~/c\\.txt$", 5));
  ASSERT_TRUE(s.send_keys("^~/c\\.txt$", {"ctrl+x", "ctrl+c"}));
  EXPECT_TRUE(s.wait_until("no window left", [&] { return window_ids(s, "^~/[abc]\\.txt$").empty(); }));
}

namespace {

// The screen x of the middle of a tab's label and of its close cross, for tabs labelled
// `labels` in this order from the left of the window at `left` (the server's font and size).
struct TabPlace {
  int label_x, cross_x;
};
TabPlace tab_place(int left, const std::vector<std::string>& labels, size_t i) {
  open_shared_display();
  fl_font(FL_HELVETICA, PaneWindow::gui_font_size);
  int x = left + 2;
  for (size_t k = 0;; k++) {
    const int lw = static_cast<int>(fl_width(labels[k].c_str())) + 6;
    if (k == i) return {x + lw / 2, x + lw - 1 + 11};
    x += lw + 22 - 1 - 2;   // the label, the cross, the bar's spacing
  }
}

int tab_bar_y(int top) { return top + (PaneWindow::gui_font_size + 6) / 2; }

bool drag(E2eSession& s, int x0, int y0, int x1, int y1) {
  return s.xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)}) &&
         s.xdotool({"mousedown", "1"}) &&
         s.xdotool({"mousemove", "--sync", std::to_string(x0 + 3), std::to_string(y0)}) &&
         s.xdotool({"mousemove", "--sync", std::to_string(x1), std::to_string(y1)}) &&
         s.xdotool({"mouseup", "1"});
}

}  // namespace

TEST(Window, GitWaitsForItsMessageHoweverItsTabGoes) {
  E2eSession s;
  ASSERT_GT(start_server(s), 0);
  // The other window, out of the way of the commit message's.
  ASSERT_EQ(s.run_nuvk({"-g", "+901+101", "other.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("other.txt", 10));
  const std::string msg = "COMMIT_EDITMSG";
  const std::string untitled = "Type esc-esc for help";

  // How the tab of the message goes: its window closes with ^X^C, its cross is clicked, or it
  // is dragged into the other window which then closes it.
  enum Way { kCtrlXCtrlC, kCross, kDraggedAway };
  for (Way way : {kCtrlXCtrlC, kCross, kDraggedAway}) {
    SCOPED_TRACE(way);
    // A repository each: a message file edited before comes back at its old cursor.
    const std::string name = "repo" + std::to_string(way), repo = s.path(name);
    ASSERT_EQ(s.wait_exit(s.spawn({"/usr/bin/git", "init", "-q", repo}), 10), 0);
    std::string err;
    pid_t git = s.spawn({"/usr/bin/env", std::string("GIT_EDITOR=") + NUVK_BINARY + " -w",
                         "GIT_AUTHOR_NAME=t", "GIT_AUTHOR_EMAIL=t@t", "GIT_COMMITTER_NAME=t",
                         "GIT_COMMITTER_EMAIL=t@t", "/usr/bin/git", "-C", repo, "commit", "-q",
                         "--allow-empty"}, &err);
    ASSERT_TRUE(s.wait_window(msg, 10));
    const std::string text = "message " + std::to_string(way);
    std::vector<std::string> keys;
    for (char c : text) keys.push_back(c == ' ' ? "space" : std::string(1, c));
    for (const char* k : {"Return", "ctrl+x", "ctrl+s"}) keys.push_back(k);
    ASSERT_TRUE(s.send_keys(msg, keys));
    ASSERT_TRUE(s.wait_quiet());
    if (way == kCtrlXCtrlC) {
      ASSERT_TRUE(s.send_keys(msg, {"ctrl+x", "ctrl+c"}));
    } else {
      // A second tab shows the bar; the message's tab is the first.
      Geometry g = xwininfo(s, "~/" + name + "/.git/" + msg);
      ASSERT_TRUE(s.send_keys(msg, {"Escape", "y"}));
      ASSERT_TRUE(s.wait_window(untitled, 5));
      ASSERT_TRUE(s.wait_quiet());
      TabPlace t = tab_place(g.x, {msg, "New tab"}, 0);
      if (way == kCross) {
        ASSERT_TRUE(s.xdotool({"mousemove", "--sync", std::to_string(t.cross_x),
                               std::to_string(tab_bar_y(g.y))}));
        ASSERT_TRUE(s.xdotool({"click", "1"}));
      } else {
        Geometry o = xwininfo(s, "~/other.txt");
        ASSERT_TRUE(drag(s, t.label_x, tab_bar_y(g.y), o.x + o.w / 2, o.y + o.h / 2));
        ASSERT_TRUE(s.wait_quiet());
        EXPECT_TRUE(s.running(git));   // the connection went with the tab
        ASSERT_TRUE(s.wait_until("the message in the other window",
                                 [&] { return window_ids(s, msg).size() == 1; }));
        ASSERT_TRUE(s.send_keys(msg, {"ctrl+x", "ctrl+c"}));
      }
    }
    EXPECT_EQ(s.wait_exit(git, 10), 0) << E2eSession::read_file(err);
    std::string out;
    pid_t log = s.spawn({"/usr/bin/git", "-C", repo, "log", "-1", "--format=%s"}, &out);
    ASSERT_EQ(s.wait_exit(log, 10), 0);
    EXPECT_EQ(E2eSession::read_file(out.substr(0, out.size() - 4) + ".out"), text + "\n");
    // The empty tab left behind goes too.
    if (way != kCtrlXCtrlC && !window_ids(s, untitled).empty())
      ASSERT_TRUE(s.send_keys(untitled, {"ctrl+x", "ctrl+c"}));
    ASSERT_TRUE(s.wait_until("no empty window", [&] { return window_ids(s, untitled).empty(); }));
  }
  EXPECT_EQ(window_ids(s, "other\\.txt").size(), 1u);
}

TEST(Window, TwoWindowsOfOneWaitingClient) {
  E2eSession s;
  ASSERT_GT(start_server(s), 0);
  // b.txt does not exist yet: a new file is a tab too.
  E2eSession::write_file(s.path("a.txt"), "a\n");
  pid_t client = s.spawn_nuvk({"-w", "a.txt", "b.txt"});
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 10));
  // tab-to-window: the tab of a.txt becomes a window, the connection held by both windows.
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"Escape", "t"}));
  ASSERT_TRUE(s.wait_window("^~/b\\.txt$", 5)) << s.messages() << E2eSession::read_file(s.path(".nuvk-log"));
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 5));
  ASSERT_TRUE(s.send_keys("^~/b\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.wait_until("b.txt closed", [&] { return window_ids(s, "^~/b\\.txt$").empty(); }));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_TRUE(s.running(client));
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"ctrl+x", "ctrl+c"}));
  EXPECT_EQ(s.wait_exit(client, 10), 0);
}

TEST(Window, SplitPanesEditOneBufferThatIsSaved) {
  E2eSession s;
  E2eSession::write_file(s.path("f.txt"), "one\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  // Split, type in the second pane (toggle-pane), then at the end of the line in the first.
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+x", "ctrl+g", "ctrl+x", "p", "A", "ctrl+x", "p",
                                    "ctrl+e", "B", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "AoneB\n", 5)) << s.messages();
  // The second pane kept its own cursor, just after what it typed.
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+x", "p", "C", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "AConeB\n", 5)) << s.messages();
  // Joined from the second pane: the first keeps the buffer, its cursor and saves it.
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+x", "ctrl+g", "D", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "AConeBD\n", 5)) << s.messages();
}

TEST(Window, ATabDraggedWithinTheBarChangesPlace) {
  E2eSession s;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) E2eSession::write_file(s.path(n), "text\n");
  ASSERT_EQ(s.run_nuvk({"-g", "+1+1", "a.txt", "b.txt", "c.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 10));
  ASSERT_TRUE(s.wait_quiet());
  Geometry g = xwininfo(s, "~/a.txt");
  const std::vector<std::string> labels = {"a.txt", "b.txt", "c.txt"};
  TabPlace a = tab_place(g.x, labels, 0), c = tab_place(g.x, labels, 2);
  // Dropped on the left half of c's tab, a goes before c: b a c.
  const int c_left = tab_place(g.x, labels, 1).cross_x + 11 + 1;
  ASSERT_TRUE(drag(s, a.label_x, tab_bar_y(g.y), c_left + 2, tab_bar_y(g.y)));
  (void)c;
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(window_ids(s, "^~/[abc]\\.txt$").size(), 1u);
  // a stays current; the next tab is c now, not b.
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"ctrl+shift+n"}));
  EXPECT_TRUE(s.wait_window("^~/c\\.txt$", 5));
}

TEST(Window, ATabDraggedOutBecomesAWindowAndWithinTheBarMoves) {
  E2eSession s;
  for (const char* n : {"a.txt", "b.txt"}) E2eSession::write_file(s.path(n), "text\n");
  ASSERT_EQ(s.run_nuvk({"-g", "+1+1", "a.txt", "b.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 10));
  ASSERT_TRUE(s.wait_quiet());
  Geometry g = xwininfo(s, "~/a.txt");
  // The tab bar is at the top: the first tab's label starts a few pixels in.
  const int tx = g.x + 12, ty = g.y + 8;
  ASSERT_TRUE(s.xdotool({"mousemove", "--sync", std::to_string(tx), std::to_string(ty)}));
  ASSERT_TRUE(s.xdotool({"mousedown", "1"}));
  ASSERT_TRUE(s.xdotool({"mousemove", "--sync", std::to_string(tx + 3), std::to_string(ty)}));
  ASSERT_TRUE(s.xdotool({"mousemove", "--sync", std::to_string(g.x + g.w + 200),
                         std::to_string(g.y + 100)}));
  ASSERT_TRUE(s.xdotool({"mouseup", "1"}));
  // a.txt is a window of its own now; b.txt stays in the first.
  EXPECT_TRUE(s.wait_window("^~/b\\.txt$", 5));
  EXPECT_TRUE(s.wait_until("two windows", [&] {
    return window_ids(s, "^~/a\\.txt$").size() == 1 && window_ids(s, "^~/b\\.txt$").size() == 1;
  }));
}

TEST(Window, UncloseBringsBackAClosedModifiedTab) {
  E2eSession s;
  E2eSession::write_file(s.path("a.txt"), "aaa\n");
  E2eSession::write_file(s.path("b.txt"), "bbb\n");
  ASSERT_EQ(s.run_nuvk({"a.txt", "b.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 10));
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"z", "z"}));
  // Closed without saving, after the question: its offered answer keeps the tab.
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 5));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"y", "Return"}));
  ASSERT_TRUE(s.wait_window("^~/b\\.txt$", 5));
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), "aaa\n");
  ASSERT_TRUE(s.send_keys_to_prompt("^~/b\\.txt$", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/b\\.txt$", {"Return"}));
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 5)) << s.messages();
  // The restored buffer knows the file it was read from: nothing touched it, the save writes
  // at once.
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "zzaaa\n", 5)) << s.messages();
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.prompt_events().size(), mark) << s.prompt_events();
  // Changed by another program meanwhile, a brought-back buffer asks before overwriting.
  ASSERT_TRUE(s.send_keys("^~/a\\.txt$", {"q"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"y", "Return"}));
  ASSERT_TRUE(s.wait_window("^~/b\\.txt$", 5));
  E2eSession::write_file(s.path("a.txt"), "theirs, longer\n");
  ASSERT_TRUE(s.send_keys_to_prompt("^~/b\\.txt$", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/b\\.txt$", {"Return"}));
  ASSERT_TRUE(s.wait_window("^~/a\\.txt$", 5)) << s.messages();
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("^~/a\\.txt$", {"Return"}));
  EXPECT_TRUE(s.wait_message("File not overwritten", 5, mark));
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), "theirs, longer\n");
}

// The server shows its launch icon: border-less, asking to stay above, placed and sized by the
// startup file, and deaf to close requests; -l shows none.
TEST(Window, TheServerShowsItsLaunchIconUnlessToldNot) {
  {
    E2eSession s;
    const std::string rc = s.path(".nuvkrc");
    E2eSession::write_file(rc, E2eSession::read_file(rc) + "\nlaunch_icon_geometry = +5+7\n");
    ASSERT_GT(start_server(s), 0);
    const std::string title = "NUVEK icon";
    ASSERT_TRUE(s.wait_window(title, 10));
    Geometry g = xwininfo(s, title);
    EXPECT_EQ(g.x, 5);
    EXPECT_EQ(g.y, 7);
    EXPECT_EQ(g.w, 32);
    EXPECT_EQ(g.h, 32);
    std::string props = tool_output(s, {"/usr/bin/xprop", "-name", title, "_MOTIF_WM_HINTS", "_NET_WM_STATE"});
    // no decorations: the third word of the hints
    EXPECT_TRUE(std::regex_search(props, std::regex(R"(_MOTIF_WM_HINTS\) = 0x[0-9a-f]+, 0x[0-9a-f]+, 0x0,)")))
        << props;
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    std::vector<unsigned long> ids = window_ids(s, title);
    ASSERT_EQ(ids.size(), 1u);
    ASSERT_TRUE(s.close_window(ids[0]));
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(window_ids(s, title).size(), 1u);
  }
  E2eSession s;
  const std::string f = s.path("f.txt");
  E2eSession::write_file(f, "f\n");
  pid_t server = s.spawn_nuvk({"-daemon", "-l", f});
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  EXPECT_TRUE(window_ids(s, "NUVEK icon").empty());
  kill(server, SIGTERM);
  EXPECT_EQ(s.wait_exit(server, 10), 0);
}
