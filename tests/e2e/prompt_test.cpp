// The prompt in a small window of its own, in this process on the shared X server: keys go
// through the entry's dispatcher and keymap as typed keys do, driven by a script of steps that
// run on timers inside the prompt's own loop.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../prompt/dialog_script.h"
#include "shared_display.h"
#include "prompt/file_list.h"
#include "prompt/query.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"

namespace {

using namespace keys;
using Script = DialogScript;

void type(Query& q, const std::string& keys) {
  for (unsigned char c : keys) q.entry->key_to_command(c);
}

std::string entry_text(Query& q) {
  return std::string((const char*)q.entry->buf_start, (size_t)q.entry->length());
}

class Prompt : public ::testing::Test {
protected:
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    saved_handler = NuvWidget::key_handler;
    NuvWidget::key_handler = [](NuvWidget* w, int code) { w->key_to_command(code); };
    win = new Fl_Double_Window(800, 600, "query_test");
    query = new Query(0, 0, 800, 25, nullptr);
    list = new FileList(0, 25, 800, 350, query);
    win->end();
    win->show();
    char tmpl[] = "/tmp/nuvk-query-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    NuvWidget::key_handler = saved_handler;
    delete win;
    if (!dir.empty()) {
      std::string cmd = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    }
  }
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x\n"; }
  void mkdirs(const std::string& name) { ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0); }
  // A file dialog over dir, running the script; its result, "(null)" when there is none.
  std::string ask_file(Script& s, bool auto_confirm = false) {
    s.start();
    char* r = query->show("Open File:", kQueryFileName, "*", "", auto_confirm, false, dir.c_str(),
                          nullptr, false);
    return r ? r : "(null)";
  }

  void (*saved_handler)(NuvWidget*, int) = nullptr;
  Fl_Double_Window* win = nullptr;
  Query* query = nullptr;
  FileList* list = nullptr;
  std::string dir;
};

TEST_F(Prompt, IntegerPromptKeepsDigitsAndALeadingMinus) {
  Script s;
  std::string shown;
  s.add([&] { type(*query, "1a2-b3"); });
  s.add([&] {
    shown = entry_text(*query);
    query->entry->key_to_command(kReturn);
  });
  char* r = (s.start(), query->show("Line:", kQueryInteger, nullptr, nullptr, false, false, nullptr,
                                     nullptr, false));
  EXPECT_EQ(shown, "123");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "123");

  Script s2;
  s2.add([&] { type(*query, "-5-"); });
  s2.add([&] { query->entry->key_to_command(kReturn); });
  s2.start();
  r = query->show("Line:", kQueryInteger, nullptr, nullptr, false, false, nullptr, nullptr, false);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "-5");
}

TEST_F(Prompt, TextPromptAnswersCancelsAndCallsTheHistory) {
  Script s;
  s.add([&] { type(*query, "xyz"); });   // replaces the selected default
  s.add([&] { query->entry->key_to_command(kReturn); });
  s.start();
  char* r =
      query->show("Name:", kQueryText, nullptr, "default", false, false, nullptr, nullptr, false);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "xyz");

  static int history_key = -1;
  history_key = -1;
  Script s2;
  s2.add([&] {
    query->history_cb = [](NuvWidget*, int key) { history_key = key; };
    type(*query, "abc");
    query->entry->key_to_command(kCtrlN);
  });
  s2.add([&] { query->entry->key_to_command(kCtrlG); });
  s2.start();
  r = query->show("Name:", kQueryText, nullptr, nullptr, false, false, nullptr, nullptr, false);
  EXPECT_EQ(r, nullptr);
  EXPECT_STREQ(query->answer, "");
  EXPECT_EQ(history_key, kCtrlN);
  query->history_cb = nullptr;
}

// A prompt that already waits answers "no answer" to a second show, and the waiting dialog is
// not disturbed: its index is still its own.
TEST_F(Prompt, BusyPromptAnswersNothingAndNoIndex) {
  static char* items[] = {(char*)"apple", (char*)"banana", (char*)"cherry", nullptr};
  Script s;
  char* second = (char*)1;
  int second_index = 0;
  s.add([&] {
    second = query->show("Again:", kQueryText, nullptr, "x", false, false, nullptr, nullptr, false);
    second_index = query->show_index("Again:", kQueryItems, nullptr, items, true, false);
  });
  s.add([&] { query->cancel(); });
  s.start();
  int r = query->show_index("Fruit:", kQueryItems, nullptr, items, true, false);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(second_index, Query::kBusy);
  EXPECT_EQ(r, Query::kNoIndex);
  EXPECT_NE(Query::kNoIndex, 0);
}

TEST_F(Prompt, IndexListReturnChoosesTheFirstAndCancelGivesNone) {
  static char* items[] = {(char*)"one", (char*)"two", (char*)"three", nullptr};
  auto key_down = [&](const char* text, int sym) {
    Fl::e_text = (char*)text;
    Fl::e_length = (int)strlen(text);
    Fl::e_keysym = sym;
    list->handle(FL_KEYDOWN);
  };
  Script s;
  bool entry_hidden = false;
  s.add([&] {
    entry_hidden = !query->entry->visible();
    key_down("\r", FL_Enter);
  });
  s.start();
  EXPECT_EQ(query->show_index("Pick:", kQueryItems, nullptr, items, false, false), 0);
  EXPECT_TRUE(entry_hidden);
  EXPECT_TRUE(query->entry->visible());

  Script s2;
  s2.add([&] { key_down("\007", 'g'); });
  s2.start();
  EXPECT_EQ(query->show_index("Pick:", kQueryItems, nullptr, items, false, false), Query::kNoIndex);
}

TEST_F(Prompt, ItemListNarrowsByPrefixAndBySubstring) {
  static char* items[] = {(char*)"forward-char", (char*)"forward-word", (char*)"backward-word",
                          (char*)"delete-word", nullptr};
  Script s;
  std::string after_f;
  int listed = 0;
  s.add([&] { type(*query, "fo"); });
  s.add([&] {
    after_f = entry_text(*query);
    listed = query->n_items;
    type(*query, "c");
  });
  s.start();
  // One match left with auto-confirm: the dialog ends with the whole item.
  char* r = query->show("Command:", kQueryItems, nullptr, "", true, false, nullptr, items, false);
  EXPECT_EQ(after_f, "forward-");
  EXPECT_EQ(listed, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "forward-char");

  // Substring mode (auto-confirm and exact): "-w" is in three items, and what they have in
  // common from there on is "-word"; before it they have nothing in common.
  Script s2;
  std::string narrowed;
  s2.add([&] { type(*query, "-w"); });
  s2.add([&] {
    narrowed = entry_text(*query);
    listed = query->n_items;
    type(*query, "zz");   // matches nothing: free text stays
  });
  s2.add([&] { query->entry->key_to_command(kReturn); });
  s2.start();
  r = query->show("Command:", kQueryItems, nullptr, "", true, true, nullptr, items, false);
  EXPECT_EQ(narrowed, "-word");
  EXPECT_EQ(listed, 3);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "-wordzz");
}

TEST_F(Prompt, CompletionDescendsLoneDirectoriesAndReturnGivesThePath) {
  mkdirs("beta");
  mkdirs("beta/only");
  touch("beta/only/deep.txt");
  touch("alpha.txt");
  touch("alps.txt");
  Script s;
  std::string after_b;
  bool list_shown = false;
  s.add([&] { type(*query, "b\t"); });
  s.add([&] {
    after_b = entry_text(*query);
    query->entry->key_to_command(kReturn);
  });
  std::string r = ask_file(s);
  EXPECT_EQ(after_b, dir + "/beta/only/deep.txt");
  EXPECT_EQ(r, dir + "/beta/only/deep.txt");

  Script s2;
  std::string shown;
  int listed = 0;
  s2.add([&] { type(*query, "a\t"); });   // completed to what alpha.txt and alps.txt share
  s2.add([&] {
    shown = entry_text(*query);
    listed = query->n_items;
    list_shown = list->visible();
    type(*query, "h\t");   // one left, auto-confirm: done
  });
  s2.add([&] { query->cancel(); });   // not reached when the dialog ended
  std::string r2 = ask_file(s2, true);
  EXPECT_EQ(shown, dir + "/alp");
  EXPECT_EQ(listed, 2);
  EXPECT_TRUE(list_shown);
  EXPECT_EQ(r2, dir + "/alpha.txt");
}

// An empty directory is completed and stays put: ".." does not count as its one entry.
TEST_F(Prompt, EmptyDirectoryDoesNotClimbBack) {
  mkdirs("emptydir");
  touch("file");
  Script s;
  std::string shown;
  s.add([&] { type(*query, "e\t"); });
  s.add([&] {
    shown = entry_text(*query);
    query->cancel();
  });
  ask_file(s);
  EXPECT_EQ(shown, dir + "/emptydir/");
}

// A prefix that matches nothing: the list is empty and hidden, the typed text stays, and
// drawing and scrolling the empty list divide by nothing.
TEST_F(Prompt, PrefixMatchingNothingHidesTheList) {
  touch("a1");
  touch("a2");
  Script s;
  std::string shown;
  int n = -1;
  bool visible = true;
  s.add([&] { type(*query, "zzz"); });
  s.add([&] {
    shown = entry_text(*query);
    n = query->n_items;
    visible = list->visible();
    list->show();   // even drawn and scrolled by force
    list->redraw();
    Fl::flush();
    Fl::e_dy = 3;
    list->handle(FL_MOUSEWHEEL);
    Fl::e_x = 10;
    Fl::e_y = 40;
    list->handle(FL_MOVE);
    query->entry->key_to_command(kEnd);
    query->cancel();
  });
  ask_file(s);
  EXPECT_EQ(shown, dir + "/zzz");
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(visible);
  EXPECT_EQ(query->make_sorted_list(nullptr, 0, 0), 0);
}

// Typing offers the names that match, and the entry keeps exactly what was typed: a lone file
// is not taken for the answer, nor a lone directory descended. Only Tab completes.
TEST_F(Prompt, TypingOffersNamesAndNeverRewritesTheEntry) {
  touch("precious.txt");
  struct Case { const char* keys; std::string shown, answer; int offered; bool list_shown; };
  const Case cases[] = {
      {"", dir + "/", dir, 1, true},   // the lone file is only offered
      {"named.txt", dir + "/named.txt", dir + "/named.txt", 0, false},
      {"a2/E0/al", dir + "/a2/E0/al", dir + "/a2/E0/al", 1, true},
      // Tab completes the one match, which then needs no list
      {"a2/E0/a\t", dir + "/a2/E0/alpha_one.txt", dir + "/a2/E0/alpha_one.txt", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    if (&c == &cases[2]) {   // the first two in a directory holding the one file
      mkdirs("a2");
      mkdirs("a2/E0");
      touch("a2/E0/alpha_one.txt");
    }
    Script s;
    std::string shown;
    int offered = -1;
    bool list_shown = false;
    s.add([&] { type(*query, c.keys); });
    s.add([&] {
      shown = entry_text(*query);
      offered = query->n_items;
      list_shown = list->visible();
      query->entry->key_to_command(kReturn);
    });
    EXPECT_EQ(ask_file(s), c.answer);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(list_shown, c.list_shown);
  }
  // A whole path typed key by key from the root stays as typed.
  Script s;
  std::string typed = dir + "/a2/E0/a";
  std::string shown;
  s.add([&] { type(*query, typed); });
  s.add([&] {
    shown = entry_text(*query);
    query->entry->key_to_command(kReturn);
  });
  EXPECT_EQ(ask_file(s), typed);
  EXPECT_EQ(shown, typed);
}

TEST_F(Prompt, SlashAsFirstKeyListsTheRoot) {
  Script s;
  std::string shown;
  int n = 0;
  s.add([&] { type(*query, "/"); });
  s.add([&] {
    shown = entry_text(*query);
    n = query->n_items;
    query->cancel();
  });
  s.start();
  query->show("Open File:", kQueryFileName, "*", "preset", false, false, dir.c_str(), nullptr,
              false);
  EXPECT_EQ(shown, "/");
  EXPECT_GT(n, 1);
}

// Names longer than the 64 bytes a list shows: completion and a click use the whole name.
TEST_F(Prompt, LongNamesAreCompletedAndClickedWhole) {
  std::string stem(70, 'L');
  std::string first = stem + std::string(20, 'a') + ".txt";
  std::string second = stem + std::string(20, 'b') + ".txt";
  touch(first);
  touch(second);
  Script s;
  std::string shown;
  s.add([&] { type(*query, "\t"); });
  s.add([&] {
    shown = entry_text(*query);   // Tab completes what both names share
    // Click the first entry of the list.
    int x0 = list->x() + (list->w() - query->content_width) / 2;
    Fl::e_x = x0 + 4 + 2;
    Fl::e_y = list->y() + 5 + 2;
    Fl::e_keysym = FL_Button + 1;
    list->handle(FL_PUSH);
  });
  s.add([&] { query->entry->key_to_command(kReturn); });
  std::string r = ask_file(s);
  EXPECT_EQ(shown, dir + "/" + stem);
  EXPECT_EQ(r, dir + "/" + first);
}

// A link to its own directory would be descended for ever: the answer's size ends it.
TEST_F(Prompt, LinkCycleCannotOverflowTheAnswer) {
  mkdirs("d");
  touch("e");
  ASSERT_EQ(symlink(".", (dir + "/d/loop").c_str()), 0);
  Script s;
  size_t len = 0;
  bool waiting = false;
  s.add([&] { type(*query, "d\t"); });
  s.add([&] {
    len = strlen(query->answer);
    waiting = query->is_waiting();
    query->cancel();
  });
  ask_file(s);
  EXPECT_TRUE(waiting);
  EXPECT_LT(len, sizeof query->answer);
  EXPECT_GT(len, dir.size() + 10);
}

// 600 matching names: 512 are listed, and the completion still narrows over all 600. The
// names are chosen by the directory's own reading order, which deletions do not change: the
// first 512 read begin with "pa", one read later with "pb".
TEST_F(Prompt, ListStopsAt512ButTheCompletionCountsEveryName) {
  // Names long enough for a list taller than the window, short enough for 512 records.
  const std::string tail = "_" + std::string(20, 'x');
  for (int i = 0; i < 700; i++) touch("pa" + std::to_string(i) + tail);
  for (int i = 0; i < 200; i++) touch("pb" + std::to_string(i) + tail);
  std::vector<std::string> order;
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (e->d_name[0] == 'p') order.push_back(e->d_name);
  closedir(d);
  std::vector<std::string> keep;
  for (const std::string& n : order)
    if (keep.size() < 512 && n[1] == 'a') keep.push_back(n);
  size_t last_kept = 0;
  for (size_t i = 0; i < order.size(); i++)
    if (order[i] == keep.back()) last_kept = i;
  bool pb_kept = false;
  for (size_t i = last_kept + 1; i < order.size() && keep.size() < 600; i++)
    if (order[i][1] == 'a' || !pb_kept) {
      keep.push_back(order[i]);
      pb_kept = pb_kept || order[i][1] == 'b';
    }
  ASSERT_TRUE(pb_kept);
  ASSERT_EQ(keep.size(), 600u);
  std::set<std::string> kept(keep.begin(), keep.end());
  for (const std::string& n : order) {
    if (!kept.count(n)) {
      ASSERT_EQ(unlink((dir + "/" + n).c_str()), 0);
    }
  }

  Script s;
  std::string shown;
  int n = 0, scroll_before = -1, scroll_after = -1;
  s.add([&] { type(*query, "\t"); });
  s.add([&] {
    shown = entry_text(*query);   // Tab completes the common prefix of all 600
    n = query->n_items;
    scroll_before = query->scroll;
    query->entry->key_to_command(kDown);   // the list overflows: the key scrolls it
    scroll_after = query->scroll;
    query->cancel();
  });
  ask_file(s);
  EXPECT_EQ(n, 512);
  EXPECT_EQ(shown, dir + "/p");
  EXPECT_EQ(scroll_before, 0);
  EXPECT_EQ(scroll_after, 1);
}

TEST_F(Prompt, LiftDragAndPagingClampTheScroll) {
  for (int i = 0; i < 300; i++) touch("n" + std::to_string(1000 + i) + std::string(50, 'x'));
  Script s;
  std::vector<int> scrolls;
  int last = 0;
  s.add([&] {
    if (query->total_rows <= query->visible_rows) {
      ADD_FAILURE() << "the list fits: " << query->total_rows << " rows";
      query->cancel();
      return;
    }
    last = query->total_rows - query->visible_rows;
    int right = list->x() + (list->w() - query->content_width) / 2 + query->content_width;
    int track = list->h() - 20;
    int top = list->y() + 10;
    int length = query->visible_rows * track / query->total_rows;
    Fl::e_keysym = FL_Button + 1;
    Fl::e_x = right - 10;
    // press on the lift, drag far below the list, then far above it
    Fl::e_y = top + length / 2;
    list->handle(FL_PUSH);
    Fl::e_y = list->y() + list->h() + 500;
    list->handle(FL_DRAG);
    scrolls.push_back(query->scroll);
    Fl::e_y = list->y() - 500;
    list->handle(FL_DRAG);
    scrolls.push_back(query->scroll);
    list->handle(FL_RELEASE);
    // a press below the lift pages down
    Fl::e_y = list->y() + list->h() - 12;
    list->handle(FL_PUSH);
    list->handle(FL_RELEASE);
    scrolls.push_back(query->scroll);
    query->cancel();
  });
  ask_file(s);
  ASSERT_EQ(scrolls.size(), 3u);
  EXPECT_EQ(scrolls[0], last);
  EXPECT_EQ(scrolls[1], 0);
  EXPECT_EQ(scrolls[2], query->visible_rows - 1 < last ? query->visible_rows - 1 : last);
}

TEST_F(Prompt, ListThatFitsHasNoLiftAndIgnoresTheWheel) {
  touch("w1");
  touch("w2");
  Script s;
  int used = -1, scroll = -1;
  s.add([&] {
    Fl::e_dy = 2;
    used = list->handle(FL_MOUSEWHEEL);
    scroll = query->scroll;
    query->cancel();
  });
  ask_file(s);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(scroll, 0);
}

// Prompts of two windows wait one inside the other: each puts back the event filter it found.
TEST_F(Prompt, NestedPromptsRestoreTheEventFilter) {
  Fl_Double_Window other(300, 100, "other");
  Query* second = new Query(0, 0, 300, 25, nullptr);
  other.end();
  other.show();
  Fl_Event_Dispatch before = Fl::event_dispatch();
  Fl_Event_Dispatch during_first = nullptr, after_second = nullptr;
  char* inner = nullptr;
  Script s;
  s.add([&] {
    during_first = Fl::event_dispatch();
    Script* t = new Script;
    t->add([&] { type(*second, "in"); });
    t->add([&] { second->entry->key_to_command(kReturn); });
    t->start();
    inner =
        second->show("Inner:", kQueryText, nullptr, nullptr, false, false, nullptr, nullptr, false);
    after_second = Fl::event_dispatch();
    delete t;
  });
  s.add([&] { query->entry->key_to_command(kReturn); });
  s.start();
  query->show("Outer:", kQueryText, nullptr, "out", false, false, nullptr, nullptr, false);
  ASSERT_NE(inner, nullptr);
  EXPECT_STREQ(inner, "in");
  EXPECT_NE(during_first, before);
  EXPECT_EQ(after_second, during_first);
  EXPECT_EQ(Fl::event_dispatch(), before);
}

// The window goes while its prompt waits: show ends and gives no answer.
TEST_F(Prompt, DeletedWhileWaitingEndsTheDialog) {
  Script s;
  s.add([&] {
    delete win;   // the prompt goes with its window
    win = nullptr;
  });
  s.start();
  char* r = query->show("Gone:", kQueryText, nullptr, "x", false, false, nullptr, nullptr, false);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(Fl::event_dispatch(), nullptr);
}

// An ended dialog leaves a redraw timer behind; it goes with the prompt.
TEST_F(Prompt, RedrawTimerGoesWithThePrompt) {
  Script s;
  s.add([&] { query->entry->key_to_command(kReturn); });
  s.start();
  char* r = query->show("Name:", kQueryText, nullptr, "x", false, false, nullptr, nullptr, false);
  ASSERT_NE(r, nullptr);
  delete win;
  win = nullptr;
  // A timer left behind would touch freed memory. Timers run in the order they fall due: once
  // one set now, and due well after the prompt's redraw delay, has run, any it left has too.
  static bool marker_ran;
  marker_ran = false;
  Fl::add_timeout(0.05, [](void*) { marker_ran = true; });
  for (int i = 0; i < 500 && !marker_ran; i++) Fl::wait(0.01);
}

}  // namespace
