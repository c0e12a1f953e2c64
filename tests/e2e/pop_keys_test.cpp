// A held pop-up key in the real program: the emoji list stays open while the key is down,
// each click inserts an emoji, the release closes it.
#include <gtest/gtest.h>
#include <FL/Fl_PNG_Image.H>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char kRc[] = "\npop_emoji = Alt_R\npop_symbol = Ctrl+Alt_R\n";

struct Point {
  int x, y;
};

// The screen positions of the first n images of the emoji list. The list is filled column by
// column; its first columns hold yellow faces, the only yellow things on the screen: the rows
// are the yellow runs of the leftmost column, the second column the next yellow run along the
// first row.
std::vector<Point> first_emoji_cells(const std::string& png, int n) {
  Fl_PNG_Image img(png.c_str());
  std::vector<Point> cells;
  if (img.fail() || img.d() < 3) return cells;
  const unsigned char* px = (const unsigned char*)img.data()[0];
  int W = img.w(), H = img.h(), D = img.d();
  auto yellow = [&](int x, int y) {
    const unsigned char* p = px + ((size_t)y * W + x) * D;
    return p[0] > 200 && p[1] > 150 && p[2] < 80;
  };
  int left = W;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < left; x++)
      if (yellow(x, y)) left = x;
  if (left == W) return cells;
  auto row_has = [&](int yy) {
    for (int x = left; x < left + 30 && x < W; x++)
      if (yellow(x, yy)) return true;
    return false;
  };
  std::vector<int> rows;
  for (int y = 0; y < H;) {
    if (!row_has(y)) {
      y++;
      continue;
    }
    int top = y;
    while (y < H && row_has(y)) y++;
    if (y - top > 10) rows.push_back((top + y) / 2);
  }
  if (rows.empty()) return cells;
  int second = -1;
  for (int x = left + 34; x < W && second < 0; x++)
    if (yellow(x, rows[0])) second = x;
  for (int i = 0; i < n; i++) {
    int c = i / (int)rows.size(), r = i % (int)rows.size();
    if (c > 1 || (c == 1 && second < 0)) break;
    cells.push_back({(c ? second : left) + 12, rows[r]});
  }
  return cells;
}

}  // namespace

TEST(PopKeys, HeldAltRInsertsEachClickedEmojiUntilReleased) {
  E2eSession s;
  E2eSession::write_file(s.path(".nuvkrc"), E2eSession::read_file(s.path(".nuvkrc")) + kRc);
  std::string p = s.path("pick.txt");
  E2eSession::write_file(p, "\xC3\xA9\n");   // a UTF-8 file: saved as UTF-8
  ASSERT_EQ(s.run_nuvk({"pick.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("pick.txt", 10));
  ASSERT_TRUE(s.xdotool({"search", "--name", "pick.txt", "windowfocus", "--sync"}));
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.xdotool({"keydown", "Alt_R"}));
  ASSERT_TRUE(s.wait_prompt_change(mark));
  EXPECT_NE(s.prompt_events().find("Choose an Emoji from the list"), std::string::npos);
  ASSERT_TRUE(s.wait_quiet());
  std::string shot = s.path("list.png");
  ASSERT_TRUE(s.screenshot(shot));
  std::vector<Point> cells = first_emoji_cells(shot, 3);
  ASSERT_EQ(cells.size(), 3u) << shot;
  for (const Point& c : cells) {
    ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(c.x), std::to_string(c.y), "click", "1"}));
    ASSERT_TRUE(s.wait_quiet());
  }
  // still open while the key is held
  EXPECT_EQ(s.prompt_events().rfind("closed"), std::string::npos);
  mark = s.prompt_mark();
  ASSERT_TRUE(s.xdotool({"keyup", "Alt_R"}));
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.send_keys("pick.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(
      p, "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xC3\xA9\n"))
      << E2eSession::read_file(p);
}
