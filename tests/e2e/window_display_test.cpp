#include <gtest/gtest.h>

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
