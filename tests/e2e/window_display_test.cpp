#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "screen_shot.h"

// What an editor window draws, read from screenshots of the real program: the window sits at
// the screen's top-left corner (no window manager runs), so its pixels are the screen's.

namespace {

const unsigned kGutterRule = 0x808080;

std::string lines_of(int n, const std::string& line) {
  std::string text;
  for (int i = 0; i < n; i++) text += line;
  return text;
}

// The rule right of the line numbers, in a window at 0,0.
int gutter_rule(E2eSession& s, const std::string& png) {
  if (!s.screenshot(png)) return -1;
  Shot shot(png);
  return shot.ok() ? shot.column_of(kGutterRule, 0, 300, 0, 600, 100) : -1;
}

}  // namespace

// The number column holds the last line's number whole, and widens when lines are added past
// 9999.
TEST(WindowDisplay, LineNumberColumnFitsTheLastLineAndGrows) {
  E2eSession s;
  E2eSession::write_file(s.path("f.c"), lines_of(9990, "x;\n"));
  ASSERT_EQ(s.run_nuvk({"-g", "80x30+0+0", "f.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.c", 10));
  ASSERT_TRUE(s.send_keys("f.c", {"Escape", "greater"}));
  ASSERT_TRUE(s.wait_quiet());
  const int four = gutter_rule(s, s.path("four.png"));
  ASSERT_GT(four, 0);
  std::vector<std::string> returns(20, "Return");
  ASSERT_TRUE(s.send_keys("f.c", returns));
  ASSERT_TRUE(s.wait_quiet());
  int five = -1;
  EXPECT_TRUE(E2eSession::wait_until("the column a digit wider", [&] {
    five = gutter_rule(s, s.path("five.png"));
    return five >= four + 5;
  })) << four << " then " << five;

  // A file past 99999 lines opens with room for its six digits.
  E2eSession::write_file(s.path("g.c"), lines_of(120000, "y;\n"));
  ASSERT_EQ(s.run_nuvk({"-g", "80x30+0+0", "g.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("g.c", 10));
  ASSERT_TRUE(s.wait_quiet());
  int six = -1;
  EXPECT_TRUE(E2eSession::wait_until("room for six digits", [&] {
    six = gutter_rule(s, s.path("six.png"));
    return six >= five + 5;
  })) << five << " then " << six;
}

namespace {

const unsigned kActiveTab = 0xf0f0a0;   // the built-in startup file's active_tab_colour

}  // namespace

// Twelve tabs with long names in a narrow window: the labels shrink, then the bar scrolls; the
// current tab is always inside the window, with the "+" button, and the wheel or the arrows
// scroll the bar.
TEST(WindowDisplay, ManyTabsKeepTheCurrentOneInView) {
  E2eSession s;
  std::vector<std::string> names;
  for (int i = 0; i < 12; i++) {
    names.push_back("a-rather-long-file-name-" + std::to_string(10 + i) + ".c");
    E2eSession::write_file(s.path(names.back()), "int x;\n");
  }
  std::vector<std::string> args = {"-g", "60x20+0+0"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_EQ(s.run_nuvk(args).status, 0);
  ASSERT_TRUE(s.wait_window(names[0], 10));
  ASSERT_TRUE(s.wait_quiet());
  // The last tab made current (the previous one from the first).
  ASSERT_TRUE(s.send_keys(names[0], {"ctrl+shift+p"}));
  ASSERT_TRUE(s.wait_window(names[11], 10));
  ASSERT_TRUE(s.wait_quiet());
  const std::string png = s.path("tabs.png");
  ASSERT_TRUE(s.screenshot(png));
  if (const char* dir = getenv("NUVK_SCREENSHOT_DIR"))
    E2eSession::write_file(std::string(dir) + "/tabs.png", E2eSession::read_file(png));
  Shot shot(png);
  ASSERT_TRUE(shot.ok());
  const int width = window_width(s, "~/" + names[11]);
  ASSERT_GT(width, 100);
  // The current tab's colour lies in the bar inside the window, none of it beyond.
  EXPECT_GT(shot.count(0, 0, width, 60, kActiveTab), 100);
  EXPECT_EQ(shot.count(width, 0, 1600 - width, 60, kActiveTab), 0);
  int bar_y = 0;
  while (bar_y < 60 && shot.count(0, bar_y, width, 1, kActiveTab) == 0) bar_y++;
  ASSERT_LT(bar_y, 60);
  bar_y += 5;

  // The left arrow scrolls the current tab out of view; the wheel over the bar brings it back.
  auto active_pixels = [&] {
    Shot now(s.screenshot(png) ? png : "");
    return now.ok() ? now.count(0, 0, width, 60, kActiveTab) : -1;
  };
  ASSERT_TRUE(s.xdotool({"mousemove", "5", std::to_string(bar_y), "click", "1"}));
  EXPECT_TRUE(E2eSession::wait_until("the current tab scrolled away",
                                     [&] { return active_pixels() == 0; }));
  ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(width / 2), std::to_string(bar_y),
                         "click", "5"}));
  EXPECT_TRUE(E2eSession::wait_until("the current tab back in view",
                                     [&] { return active_pixels() > 100; }));
}

// A tab dragged out to a window of its own: the old window's bar no longer shows it, and keys
// typed on in the old window edit its own current tab, without a click first.
TEST(WindowDisplay, ATabDraggedOutLeavesTheOldWindowOnItsOwnTab) {
  E2eSession s;
  E2eSession::write_file(s.path("a.txt"), "aaa\n");
  E2eSession::write_file(s.path("b.txt"), "bbb\n");
  ASSERT_EQ(s.run_nuvk({"-g", "60x20+0+0", "a.txt", "b.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt", 10));
  ASSERT_TRUE(s.send_keys("a.txt", {"End"}));   // the window has the keyboard
  ASSERT_TRUE(s.wait_quiet());
  const std::string png = s.path("before.png");
  ASSERT_TRUE(s.screenshot(png));
  Shot before(png);
  ASSERT_TRUE(before.ok());
  const int width = window_width(s, "~/a.txt");
  ASSERT_GT(width, 100);
  int bar_y = 0;
  while (bar_y < 60 && before.count(0, bar_y, width, 1, kActiveTab) == 0) bar_y++;
  ASSERT_LT(bar_y, 60);
  // b.txt's tab, right of the current one.
  int tab_x = width - 1;
  while (tab_x > 0 && before.count(tab_x, bar_y + 8, 1, 1, kActiveTab) == 0) tab_x--;
  ASSERT_GT(tab_x, 0);
  tab_x += 10;

  ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(tab_x), std::to_string(bar_y + 8),
                         "mousedown", "1", "sleep", "0.1", "mousemove", "600", "400", "sleep",
                         "0.1", "mousemove", "900", "700", "sleep", "0.1", "mouseup", "1"}));
  ASSERT_TRUE(E2eSession::wait_until("two windows", [&] {
    return !tool_output(s, {"/usr/bin/xdotool", "search", "--name", "b\\.txt"}).empty() &&
           !tool_output(s, {"/usr/bin/xdotool", "search", "--name", "a\\.txt"}).empty();
  }));
  ASSERT_TRUE(s.wait_quiet());
  // The old window shows a.txt alone: its bar, gone with the second tab, is drawn no more.
  EXPECT_TRUE(E2eSession::wait_until("the old bar redrawn", [&] {
    Shot now(s.screenshot(png) ? png : "");
    return now.ok() && now.count(0, 0, width, 60, kActiveTab) == 0;
  }));
  // Typed with the keyboard still on the old window.
  ASSERT_TRUE(s.xdotool({"mousemove", "100", "200", "key", "--delay", "20", "X", "ctrl+x",
                         "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "aaa\nX")) << s.messages();
  EXPECT_EQ(E2eSession::read_file(s.path("b.txt")), "bbb\n");
}

namespace {

const unsigned kMisspelt = 0xff0000;   // the built-in startup file's misspell_colour

// The box of the pixels that differ between two shots of the same size, above y_end.
bool changed_box(Shot& a, Shot& b, int y_end, int& x0, int& y0, int& x1, int& y1) {
  x0 = y0 = 1 << 30;
  x1 = y1 = -1;
  for (int y = 0; y < y_end && y < a.img.h(); y++)
    for (int x = 0; x < a.img.w(); x++)
      if (a.rgb(x, y) != b.rgb(x, y)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return x1 >= 0;
}

}  // namespace

// The spelling menu opened on the bottom line leaves the word in view; a click on an item
// chooses it, a click outside closes the menu and places the cursor.
TEST(WindowDisplay, TheSpellingMenuTakesTheMouseAndLeavesTheWordInView) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty())
    GTEST_SKIP() << "no word list installed (scripts/install-deps.sh installs it)";
  E2eSession s;
  const std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "a\nb\nc\nd\ne\n");
  ASSERT_EQ(s.run_nuvk({"-g", "60x6+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "greater", "r", "e", "c", "i", "e", "v", "e",
                                        "space"}));
  const std::string before_png = s.path("before.png"), after_png = s.path("after.png");
  ASSERT_TRUE(E2eSession::wait_until("the word underlined", [&] {
    Shot shot(s.screenshot(before_png) ? before_png : "");
    return shot.ok() && shot.count(0, 0, 600, 300, kMisspelt) > 10;
  }, 10));
  Shot before(before_png);
  // The underline: the word lies on the row just above it.
  int ux0 = 1 << 30, ux1 = -1, uy = -1;
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 600; x++)
      if (before.rgb(x, y) == kMisspelt) ux0 = std::min(ux0, x), ux1 = std::max(ux1, x), uy = y;
  ASSERT_GT(uy, 0);
  ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "j"}));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(E2eSession::wait_until("the menu drawn", [&] {
    if (!s.screenshot(after_png)) return false;
    Shot after(after_png);
    return after.ok() && changed_box(before, after, uy - 14, x0, y0, x1, y1);
  })) << "nothing changed above the word";
  Shot after(after_png);
  // Nothing of the word's row changed: the menu is above it.
  for (int y = uy - 12; y <= uy; y++)
    for (int x = ux0; x <= ux1; x++)
      ASSERT_EQ(before.rgb(x, y), after.rgb(x, y)) << x << "," << y << " menu " << x0 << ","
                                                   << y0 << "-" << x1 << "," << y1;

  // A click on the first item takes it in place of the word.
  ASSERT_TRUE(s.xdotool({"mousemove", std::to_string((x0 + x1) / 2), std::to_string(y0 + 6),
                         "click", "1"}));
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the word replaced", [&] {
    const std::string text = E2eSession::read_file(p);
    return text.rfind("a\nb\nc\nd\ne\nre", 0) == 0 && text.find("recieve") == std::string::npos;
  })) << E2eSession::read_file(p) << s.messages();

  // Opened again on a new misspelt word, a click on the first line closes it and puts the
  // cursor there.
  ASSERT_TRUE(s.send_keys("notes.txt", {"r", "e", "c", "i", "e", "v", "e", "space", "Escape",
                                        "j"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.xdotool({"mousemove", "8", std::to_string(y0 < 40 ? 40 : y0), "click", "1"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("notes.txt", {"Z", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("Z typed in the text", [&] {
    return E2eSession::read_file(p).find('Z') != std::string::npos;
  })) << E2eSession::read_file(p) << s.messages();
}
