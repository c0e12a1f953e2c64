#include <gtest/gtest.h>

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
