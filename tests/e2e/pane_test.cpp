#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <FL/Fl_PNG_Image.H>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/emoji_font.h"
#include "screen_shot.h"

// One editing pane in a window at the screen's top-left corner (pane_host), driven with real
// X events through xdotool.

namespace {

struct PaneState {
  std::map<std::string, std::vector<long>> values;
  std::string text;
  long get(const std::string& key, int i = 0) const {
    auto it = values.find(key);
    return it == values.end() || (int)it->second.size() <= i ? -999 : it->second[i];
  }
};

PaneState parse_state(const std::string& s) {
  PaneState st;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "text") {
      size_t at = s.find("\ntext\n");
      st.text = at == std::string::npos ? "" : s.substr(at + 6);
      break;
    }
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    long v;
    while (ls >> v) st.values[key].push_back(v);
  }
  return st;
}

class PaneTest : public ::testing::Test {
protected:
  E2eSession s;
  std::string log, state_path;
  pid_t host = -1;

  void start(const std::string& text, std::vector<std::string> options = {}) {
    std::string file = s.path("text.txt");
    E2eSession::write_file(file, text);
    log = s.path("keys.log");
    state_path = log + ".state";
    std::vector<std::string> argv = {PANE_HOST_BINARY, file, log};
    argv.insert(argv.end(), options.begin(), options.end());
    host = s.spawn(argv);
    ASSERT_TRUE(s.wait_window("pane_host", 10));
    ASSERT_TRUE(E2eSession::wait_for(state_path, 5));
    // Focus the window, then bring the pointer in, so that no click is taken for the one that
    // only focuses the window.
    ASSERT_TRUE(s.xdotool({"search", "--name", "pane_host", "windowfocus", "--sync"}));
    ASSERT_TRUE(s.xdotool({"mousemove", "300", "300"}));
    int event = 0;
    ASSERT_TRUE(s.wait_until("the pointer to enter the window", [&] {
      event = (int)state().get("window_event");
      return event == FL_ENTER || event == FL_MOVE;
    }, 5, [&] { return "event " + std::to_string(event); }));
  }

  PaneState state() { return parse_state(E2eSession::read_file(state_path)); }

  // Waits until the state satisfies `ok` (the host writes it shortly after each event).
  template <class F>
  PaneState wait_state(F ok, double timeout_s = 5) {
    PaneState st;
    s.wait_until("the pane's state", [&] { return ok(st = state()); }, timeout_s);
    return st;
  }

  // Screen point of a character (the pane fills the window; fixed-pitch font).
  int char_x(const PaneState& st, int col) {
    long blank = st.get("blank_width");
    return (int)(st.get("window", 0) + st.get("text_left") + col * blank + blank / 2);
  }
  int row_y(const PaneState& st, int row) {
    return (int)(st.get("window", 1) + 4 + row * st.get("line_height") + st.get("line_height") / 2);
  }

  bool click(int x, int y, int button, int repeat = 1) {
    std::vector<std::string> a = {"mousemove", std::to_string(x), std::to_string(y), "click"};
    if (repeat > 1) a.insert(a.end(), {"--repeat", std::to_string(repeat), "--delay", "60"});
    a.push_back(std::to_string(button));
    long before = state().get("pushes");
    bool ok = s.xdotool(a);
    // The next click starts a run of its own.
    return ok && s.wait_until("the presses handled and their click run over", [&] {
      PaneState st = state();
      return st.get("pushes") >= before + repeat && st.get("pushes", 1) == 1;
    });
  }

  std::string clipboard(int which) {
    std::string out = s.path("clip" + std::to_string(which));
    pid_t pid = s.spawn({PANE_HOST_BINARY, "--clipboard", out, std::to_string(which)});
    if (s.wait_exit(pid, 10) != 0) return "(no answer)";
    return E2eSession::read_file(out);
  }
};

std::vector<int> read_codes(const std::string& path) {
  std::vector<int> codes;
  std::istringstream in(E2eSession::read_file(path));
  int c;
  while (in >> c) codes.push_back(c);
  return codes;
}

TEST_F(PaneTest, RealKeyEventsGiveTheKeyCodes) {
  start("hello\n");
  struct Key {
    const char* keys;
    int code;   // -1: nothing is handed on
  } keys[] = {
      {"ctrl+space", 0},
      {"shift+space", 159},
      {"ctrl+shift+a", 256},
      {"shift+Return", 268},
      {"shift+BackSpace", 263},
      {"alt+x", 344},
      {"Caps_Lock alt+x Caps_Lock", 344},   // Meta-X
      {"alt+shift+x", 'X'},                 // Meta with Shift: the plain character
      {"super+x", 344},
      {"ctrl+5", 357},
      {"ctrl+less", 145},
      {"ctrl+Tab", 9},
      {"ctrl+2", 354},
      {"ctrl+minus", 149},
      {"ctrl+underscore", 149},
      {"ctrl+a", 1},
      {"ctrl+m", 13},
      {"Left", 128},
      {"ctrl+Left", 137},
      {"shift+Home", 157},
      {"shift+Tab", 141},
      {"eacute", 0xe9},
      {"EuroSign", 0xa4},
      {"F1", -1},
      {"Shift_L", -1},
      {"Escape", 27},
      {"KP_Enter", 13},
      {"a", 'a'},
  };
  std::vector<int> expected;
  for (const Key& k : keys)
    if (k.code >= 0) expected.push_back(k.code);
  // Keys missing from the keyboard map (é, €) are typed by xdotool through a remapped scratch
  // key, and the client must see the new mapping before the press: send each of them alone and
  // wait for what came before it.
  size_t sent_codes = 0;
  std::vector<std::string> batch;
  auto flush = [&](size_t codes_so_far) {
    if (!batch.empty()) {
      EXPECT_TRUE(s.send_keys("pane_host", batch));
    }
    batch.clear();
    s.wait_until(std::to_string(codes_so_far) + " key codes",
                 [&] { return read_codes(log).size() >= codes_so_far; });
  };
  for (const Key& k : keys) {
    const bool remapped = std::string(k.keys) == "eacute" || std::string(k.keys) == "EuroSign";
    if (remapped) {
      flush(sent_codes);
      // xdotool's scratch key can be pressed before the X server has told the client of the
      // new mapping, and the press is then lost on the way: such a key is typed again.
      for (int attempt = 0; attempt < 3; attempt++) {
        EXPECT_TRUE(s.send_keys("pane_host", {k.keys}));
        if (s.wait_until("the remapped key", [&] { return read_codes(log).size() > sent_codes; }, 3)) break;
      }
      sent_codes++;
      continue;
    }
    std::istringstream in(k.keys);
    std::string n;
    while (in >> n) batch.push_back(n);
    if (k.code >= 0) sent_codes++;
  }
  flush(sent_codes);
  // A last key shows that every key before it was handled, codes or none.
  ASSERT_TRUE(s.send_keys("pane_host", {"z"}));
  std::vector<int> codes;
  s.wait_until("the last key's code", [&] {
    codes = read_codes(log);
    return !codes.empty() && codes.back() == 'z';
  });
  if (!codes.empty() && codes.back() == 'z') codes.pop_back();
  EXPECT_EQ(codes, expected);
}

TEST_F(PaneTest, TypedKeysReachTheDispatcher) {
  start("abc\n", {"--dispatch"});
  ASSERT_TRUE(s.send_keys("pane_host", {"x", "y", "Right", "BackSpace", "Return", "eacute"}));
  PaneState st = wait_state([](const PaneState& p) { return p.text == "xy\n\xe9" "bc\n"; });
  EXPECT_EQ(st.text, "xy\n\xe9" "bc\n");
  EXPECT_EQ(st.get("point"), 4);
}

TEST_F(PaneTest, DoubleClickSelectsAWordTripleClickALineMiddleClickPastes) {
  start("alpha beta gamma\nsecond line here\nthird\n");
  PaneState st = state();
  ASSERT_GT(st.get("blank_width"), 0);

  ASSERT_TRUE(click(char_x(st, 7), row_y(st, 0), 1, 2));
  st = wait_state([](const PaneState& p) { return p.get("selection", 2) == 1; });
  EXPECT_EQ(st.get("selection", 0), 6);
  EXPECT_EQ(st.get("selection", 1), 10);
  EXPECT_EQ(clipboard(0), "beta");   // the primary selection, asked by another client
  EXPECT_EQ(clipboard(1), "beta");   // and the clipboard

  ASSERT_TRUE(click(char_x(st, 3), row_y(st, 1), 1, 3));
  st = wait_state([](const PaneState& p) { return p.get("selection", 0) == 17; });
  EXPECT_EQ(st.get("selection", 0), 17);
  EXPECT_EQ(st.get("selection", 1), 33);
  EXPECT_EQ(clipboard(0), "second line here");

  // a plain click past the end of "third" puts the cursor there; a middle click pastes
  ASSERT_TRUE(click(char_x(st, 30), row_y(st, 2), 1));
  st = wait_state([](const PaneState& p) { return p.get("point") == 39; });
  EXPECT_EQ(st.get("point"), 39);
  ASSERT_TRUE(click(char_x(st, 2), row_y(st, 0), 2));
  st = wait_state([](const PaneState& p) { return p.text.find("thirdsecond") != std::string::npos; });
  EXPECT_EQ(st.text, "alpha beta gamma\nsecond line here\nthirdsecond line here\n");

  // a drag selects characters and copies them on release; each step waits for the one before
  long pushes = st.get("pushes");
  ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(char_x(st, 0)), std::to_string(row_y(st, 0)),
                         "mousedown", "1"}));
  wait_state([&](const PaneState& p) { return p.get("pushes") > pushes; });
  for (int col : {2, 4, 5}) {
    ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(char_x(st, col) - 2), std::to_string(row_y(st, 0))}));
    wait_state([col](const PaneState& p) { return p.get("selection", 1) == col; });
  }
  ASSERT_TRUE(s.xdotool({"mouseup", "1"}));
  st = wait_state([](const PaneState& p) { return p.get("selection", 1) == 5 && p.get("point") == 5; });
  EXPECT_EQ(st.get("selection", 0), 0);
  EXPECT_EQ(st.get("selection", 1), 5);
  EXPECT_EQ(st.get("point"), 5);
  EXPECT_EQ(clipboard(0), "alpha");
}

TEST_F(PaneTest, CopyingAWrappedLineGivesBlanks) {
  std::string line;
  for (int i = 0; i < 40; i++) line += "word" + std::to_string(i) + " ";
  line += "end";
  start(line + "\nnext\n", {"--wrap"});
  PaneState st = wait_state([](const PaneState& p) { return p.text.find('\n') < 100; });
  ASSERT_LT(st.text.find('\n'), 100u) << "the long line is folded on screen";
  ASSERT_TRUE(click(char_x(st, 3), row_y(st, 1), 1, 3));   // the second screen line
  st = wait_state([](const PaneState& p) { return p.get("selection", 2) == 1; });
  EXPECT_EQ(st.get("selection", 0), 0);
  EXPECT_EQ(st.get("selection", 1), (long)line.size());
  EXPECT_EQ(clipboard(1), line);
  EXPECT_EQ(clipboard(0), line);
}

TEST_F(PaneTest, TheWheelScrollsAndTheCursorFollows) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "line " + std::to_string(i) + "\n";
  start(text);
  PaneState st = state();
  ASSERT_TRUE(s.xdotool({"mousemove", std::to_string(char_x(st, 20)), std::to_string(row_y(st, 8)),
                         "click", "--repeat", "3", "--delay", "30", "5"}));
  st = wait_state([](const PaneState& p) { return p.get("top_line") == 6; });
  EXPECT_EQ(st.get("top_line"), 6);   // 3 steps of 2 lines
  EXPECT_EQ(st.get("point"), 6 * 7);   // the cursor went down as many lines
  ASSERT_TRUE(s.xdotool({"click", "4"}));
  st = wait_state([](const PaneState& p) { return p.get("top_line") == 4; });
  EXPECT_EQ(st.get("top_line"), 4);
}


TEST_F(PaneTest, ScreenshotShowsTextNumbersCursorSelectionAndLongLines) {
  start("short text\n" + std::string(200, 'x') + "\nselected words here\n", {"--numbers"});
  PaneState st = state();
  ASSERT_TRUE(click(char_x(st, 10), row_y(st, 2), 1, 2));   // "words"
  st = wait_state([](const PaneState& p) { return p.get("selection", 2) == 1; });
  ASSERT_EQ(st.get("selection", 0), 221);
  std::string png = s.path("pane.png");
  ASSERT_TRUE(s.screenshot(png));
  if (const char* dir = getenv("NUVK_SCREENSHOT_DIR"))
    E2eSession::write_file(std::string(dir) + "/pane.png", E2eSession::read_file(png));
  Shot shot(png);
  ASSERT_TRUE(shot.ok());

  int ox = (int)st.get("window", 0), oy = (int)st.get("window", 1);
  int lh = (int)st.get("line_height"), left = ox + (int)st.get("text_left");
  auto row_top = [&](int r) { return oy + 4 + r * lh; };
  // text in the foreground colour on the black background
  EXPECT_GT(shot.count(left, row_top(0), 80, lh, 0xffeedd, 40), 10);
  EXPECT_GT(shot.count(left, row_top(0), 200, lh, 0x000000), 100);
  // the rule right of the numbers, grey numbers, and the cursor line's (the clicked one) white
  int rule_x = left - 4;
  EXPECT_GT(shot.count(rule_x - 1, oy + 40, 3, 100, 0x808080), 100);
  EXPECT_GT(shot.count(ox + 4, row_top(1), left - ox - 10, lh, 0x808080, 40), 3);
  EXPECT_GT(shot.count(ox + 4, row_top(2), left - ox - 10, lh, 0xffffff, 40), 3);
  EXPECT_EQ(shot.count(ox + 4, row_top(1), left - ox - 10, lh, 0xffffff, 40), 0);
  // the long-line mark in the last 8 pixels of the long row only
  EXPECT_GT(shot.count(ox + 640 - 8, row_top(1), 8, lh, 0xffffff), 10);
  EXPECT_EQ(shot.count(ox + 640 - 8, row_top(0), 8, lh, 0xffffff), 0);
  // the selection's fill around "words"
  EXPECT_GT(shot.count(char_x(st, 9), row_top(2), 40, lh, 0x323c64), 20);
  EXPECT_EQ(shot.count(left, row_top(0), 200, lh, 0x323c64), 0);
  // the cursor, in the clicked word: a magenta line
  st = state();
  ASSERT_EQ(st.get("cursor", 0), 1);
  int cx = ox + (int)st.get("cursor", 1), cy = oy + (int)st.get("cursor", 2);
  EXPECT_GT(shot.count(cx, cy, 1, lh, 0xff00ff), lh / 2);
}

}  // namespace

namespace {

// A cell's pixels that are not the black background, as a bitmap.
std::vector<bool> lit_pixels(Shot& shot, int x, int y, int w, int h) {
  std::vector<bool> lit;
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) lit.push_back(shot.count(i, j, 1, 1, 0x000000, 0x40) == 0);
  return lit;
}

int count_lit(const std::vector<bool>& v) {
  int n = 0;
  for (bool b : v) n += b;
  return n;
}

}  // namespace

// Characters the pane's font lacks are drawn from another font: each differs from what the pane's
// font draws for a character no font has (its missing-glyph box), in the same place.
TEST_F(PaneTest, CharactersThePanesFontLacksAreNotBoxes) {
  // U+10FFFD is in no font; then a CJK ideograph, a Devanagari letter, a Hebrew letter
  start("\xF4\x8F\xBF\xBD\n\xE4\xB8\xAD\n\xE0\xA4\x95\n\xD7\x90\n");
  PaneState st = state();
  std::string png = s.path("scripts.png");
  ASSERT_TRUE(s.screenshot(png));
  Shot shot(png);
  ASSERT_TRUE(shot.ok());
  int lh = (int)st.get("line_height"), blank = (int)st.get("blank_width");
  int left = (int)(st.get("window", 0) + st.get("text_left"));
  auto cell = [&](int row) {
    return lit_pixels(shot, left, (int)st.get("window", 1) + 4 + row * lh, 2 * blank, lh);
  };
  std::vector<bool> box = cell(0);
  const char* names[] = {"", "CJK", "Devanagari", "Hebrew"};
  for (int row = 1; row <= 3; row++) {
    std::vector<bool> c = cell(row);
    int differ = 0;
    for (size_t i = 0; i < c.size(); i++) differ += c[i] != box[i];
    EXPECT_GT(count_lit(c), 10) << names[row] << ": drawn";
    EXPECT_GT(differ, 20) << names[row] << ": not the missing-glyph box";
  }
  // the ideograph is wide: it is drawn over both of its columns
  std::vector<bool> second =
      lit_pixels(shot, left + blank, (int)st.get("window", 1) + 4 + lh, blank, lh);
  EXPECT_GT(count_lit(second), 5);
}

// Two wide characters take four columns: the cursor at the end of "中文x" stands after the x,
// right of every pixel of the text.
TEST_F(PaneTest, TheCursorAfterWideCharactersStandsAfterThem) {
  start("\xE4\xB8\xAD\xE6\x96\x87x\nnext\n");
  PaneState st = state();
  ASSERT_TRUE(click(char_x(st, 30), row_y(st, 0), 1));
  st = wait_state([](const PaneState& p) { return p.get("point") == 7; });
  ASSERT_EQ(st.get("point"), 7);
  int blank = (int)st.get("blank_width"), lh = (int)st.get("line_height");
  EXPECT_EQ(st.get("cursor", 1), st.get("text_left") + 5 * blank);
  std::string png = s.path("cursor.png");
  ASSERT_TRUE(s.screenshot(png));
  Shot shot(png);
  ASSERT_TRUE(shot.ok());
  int ox = (int)st.get("window", 0), oy = (int)st.get("window", 1);
  int cx = ox + (int)st.get("cursor", 1), top = oy + (int)st.get("cursor", 2);
  EXPECT_GT(shot.count(cx, top, 1, lh, 0xff00ff), lh / 2);
  // the x just left of the cursor, nothing of the text right of it
  EXPECT_GT(shot.count(cx - blank, top, blank, lh, 0xffeedd, 60), 3);
  int right_lit = 0;
  for (int x = cx + 1; x < cx + 40; x++)
    right_lit += count_lit(lit_pixels(shot, x, top, 1, lh));
  EXPECT_EQ(right_lit, 0);
}

// An emoji is as high as the line at every font size, and stands on its bottom.
TEST_F(PaneTest, EmojiFillTheLineHeightAtEverySize) {
  for (int size : {10, 14, 18, 24}) {
    SCOPED_TRACE("size " + std::to_string(size));
    if (host > 0) {   // one window at a time
      kill(host, SIGTERM);
      ASSERT_EQ(s.wait_exit(host, 10), 128 + SIGTERM);
      unlink(state_path.c_str());
    }
    start("\xF0\x9F\x98\x80 \xF0\x9F\x98\x80\n", {"--size", std::to_string(size)});
    PaneState st = wait_state([&](const PaneState& p) { return p.get("font_size") == size; });
    int lh = (int)st.get("line_height"), e = (int)st.get("emoji_size");
    EXPECT_EQ(e, lh);
    std::string png = s.path("emoji" + std::to_string(size) + ".png");
    ASSERT_TRUE(s.screenshot(png));
    Shot shot(png);
    ASSERT_TRUE(shot.ok());
    int left = (int)(st.get("window", 0) + st.get("text_left"));
    int top = (int)st.get("window", 1) + 4;
    // the rows of the line the picture covers: nearly all of them, down to the bottom
    int first = -1, last = -1;
    for (int j = 0; j < lh + 4; j++)
      if (count_lit(lit_pixels(shot, left + 1, top + j, e - 2, 1)) > 0) {
        if (first < 0) first = j;
        last = j;
      }
    EXPECT_LE(first, 2);
    EXPECT_GE(last, lh - 3);
    EXPECT_LT(last, lh);
    // the second emoji starts one emoji and one blank further
    int blank = (int)st.get("blank_width");
    EXPECT_GT(count_lit(lit_pixels(shot, left + e + blank, top, e, lh)), e * e / 3);
  }
}

namespace {

// Where `box` (a lit mask box_w wide) is found in row `y` of the shot, from x0 to x1, exactly:
// the outline drawn for a character no font has is the same wherever it stands.
int count_boxes(Shot& shot, const std::vector<bool>& box, int box_w, int y, int h, int x0, int x1) {
  int found = 0;
  for (int x = x0; x + box_w <= x1; x++)
    if (lit_pixels(shot, x, y, box_w, h) == box) {
      found++;
      x += box_w - 1;
    }
  return found;
}

// A line of scripts and one of emoji: together they are too wide for the window.
const char* const kSampleLines =
    "Latin caf\xC3\xA9 e\xCC\x81t\xC3\xA9 "
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 "                                  // Greek
    "\xD0\xA0\xD1\x83\xD1\x81\xD1\x8C "                                                  // Cyrillic
    "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9 "                          // Arabic
    "\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA "                                          // Hebrew
    "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 "          // Devanagari
    "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 "          // Thai
    "\xE4\xB8\xAD\xE6\x96\x87 \xED\x95\x9C\xEA\xB5\xAD\n"                                // CJK, Hangul
    "\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89\xF0\x9F\x90\x8D\xF0\x9F\x9A\x80\xF0\x9F\x8D\x95"   // emoji
    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"                                       // ZWJ
    "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"                                                   // flag
    "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"                                                   // skin tone
    "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x9C\x85\xF0\x9F\x98\x80.\n";                           // VS16, two more

}  // namespace

// The line of every script and emoji: no box where the installed fonts have the glyphs (the
// colour emoji font draws the emoji, sequences and flags whole), while a character no font has
// is a box; Right steps over clusters, as the marks typed after each step show in the file saved.
TEST_F(PaneTest, TheLineOfEveryScriptShowsNoBoxAndRightStepsOverClusters) {
  start(std::string(kSampleLines) + "\xF4\x8F\xBF\xBD \xF0\xA0\x80\x80.\n", {"--dispatch", "--size", "16"});
  PaneState st = state();
  std::string png = s.path("sample.png");
  ASSERT_TRUE(s.screenshot(png));
  Shot shot(png);
  ASSERT_TRUE(shot.ok());
  int lh = (int)st.get("line_height"), blank = (int)st.get("blank_width");
  int left = (int)(st.get("window", 0) + st.get("text_left"));
  int top = (int)st.get("window", 1) + 4;
  // the third line: a box one column wide, a blank, a box two columns wide (a wide character)
  std::vector<bool> narrow = lit_pixels(shot, left, top + 2 * lh, blank, lh);
  std::vector<bool> wide = lit_pixels(shot, left + 2 * blank, top + 2 * lh, 2 * blank, lh);
  ASSERT_GT(count_lit(narrow), 6);
  ASSERT_GT(count_lit(wide), 6);
  int right = (int)st.get("window", 0) + 640 - 12;
  EXPECT_EQ(count_boxes(shot, narrow, blank, top + 2 * lh, lh, left, right), 1);
  EXPECT_EQ(count_boxes(shot, wide, 2 * blank, top + 2 * lh, lh, left, right), 1);
  EXPECT_EQ(st.get("long_line_rows"), 0);   // all of the sample shows
  for (int row = 0; row < 2 && emoji_font::available(); row++) {
    EXPECT_EQ(count_boxes(shot, narrow, blank, top + row * lh, lh, left, right), 0) << row;
    EXPECT_EQ(count_boxes(shot, wide, 2 * blank, top + row * lh, lh, left, right), 0) << row;
    // and nothing blank: every emoji picture is there, coloured
    if (row == 1) EXPECT_GT(shot.count(left, top + lh, 12 * 2 * blank, lh, 0xffcc33, 60), 50);
  }

  // A mark after each Right key over the first line and into the second, then the file saved.
  std::string expected =
      "L|a|t|i|n| |c|a|f|\xC3\xA9| |e\xCC\x81|t|\xC3\xA9| |"
      "\xCE\x95|\xCE\xBB|\xCE\xBB|\xCE\xAC|\xCE\xB4|\xCE\xB1| |"
      "\xD0\xA0|\xD1\x83|\xD1\x81|\xD1\x8C| |"
      "\xD8\xA7|\xD9\x84|\xD8\xB9|\xD8\xB1|\xD8\xA8|\xD9\x8A|\xD8\xA9| |"
      "\xD7\xA2|\xD7\x91|\xD7\xA8|\xD7\x99|\xD7\xAA| |"
      "\xE0\xA4\xA8|\xE0\xA4\xAE|\xE0\xA4\xB8\xE0\xA5\x8D|\xE0\xA4\xA4\xE0\xA5\x87| |"
      "\xE0\xB8\xAA|\xE0\xB8\xA7\xE0\xB8\xB1|\xE0\xB8\xAA|\xE0\xB8\x94\xE0\xB8\xB5| |"
      "\xE4\xB8\xAD|\xE6\x96\x87| |\xED\x95\x9C|\xEA\xB5\xAD|\n|"
      "\xF0\x9F\x91\x8D|\xF0\x9F\x8E\x89|\xF0\x9F\x90\x8D|\xF0\x9F\x9A\x80|\xF0\x9F\x8D\x95|"
      "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB|\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7|"
      "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD|\xE2\x9D\xA4\xEF\xB8\x8F|\xE2\x9C\x85|\xF0\x9F\x98\x80|.|\n|"
      "\xF4\x8F\xBF\xBD \xF0\xA0\x80\x80.\n";
  std::vector<std::string> keys;
  for (char c : expected)
    if (c == '|') keys.insert(keys.end(), {"Right", "bar"});
  keys.insert(keys.end(), {"ctrl+x", "ctrl+s"});
  ASSERT_TRUE(s.send_keys("pane_host", keys));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("text.txt"), expected, 10))
      << E2eSession::read_file(s.path("text.txt"));
}
