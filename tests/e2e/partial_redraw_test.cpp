#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

// A key repaints only the rows it changed. Whatever it changed, the window must then show
// the very picture a whole repainting gives: after each step the pane is photographed, the
// window is made larger and back (which repaints everything), and the two pictures must match
// pixel for pixel.

namespace {

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

// The window's place and size, as xdotool reports them.
bool window_geometry(const E2eSession& s, const std::string& name, Geometry& g) {
  std::string cmd = "DISPLAY=" + s.display() + " /usr/bin/xdotool search --name '" + name +
                    "' getwindowgeometry --shell 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char line[256];
  int found = 0;
  while (fgets(line, sizeof line, p)) {
    found += sscanf(line, "X=%d", &g.x) + sscanf(line, "Y=%d", &g.y);
    found += sscanf(line, "WIDTH=%d", &g.w) + sscanf(line, "HEIGHT=%d", &g.h);
  }
  pclose(p);
  return found == 4 && g.w > 0 && g.h > 0;
}

// The pixels of a rectangle of the screen, 3 bytes each.
std::vector<unsigned char> pixels(const std::string& png, int x, int y, int w, int h) {
  std::vector<unsigned char> out;
  Fl_PNG_Image img(png.c_str());
  if (img.w() < x + w || img.h() < y + h || img.d() < 3) return out;
  const unsigned char* data = (const unsigned char*)img.data()[0];
  int ld = img.ld() ? img.ld() : img.w() * img.d();
  for (int r = y; r < y + h; r++)
    for (int c = x; c < x + w; c++)
      for (int k = 0; k < 3; k++) out.push_back(data[r * ld + c * img.d() + k]);
  return out;
}

class PartialRedraw : public ::testing::Test {
protected:
  E2eSession s;
  std::string name;
  Geometry g;
  int shots = 0;

  void open(const std::string& file, const std::string& text, const std::string& search,
            const std::vector<std::string>& more = {}) {
    name = file;
    E2eSession::write_file(s.path(name), text);
    std::vector<std::string> args = {"-g", "60x20+0+0", "-s", search, name};
    for (const std::string& m : more) {
      E2eSession::write_file(s.path(m), "int second;\n");
      args.push_back(m);
    }
    ASSERT_EQ(s.run_nuvk(args).status, 0);
    ASSERT_TRUE(s.wait_window(name, 10));
    ASSERT_TRUE(s.wait_quiet(10));
    ASSERT_TRUE(window_geometry(s, name, g));
  }

  // The pane, above the status line and the prompt.
  std::vector<unsigned char> pane_picture() {
    std::string png = s.path("shot" + std::to_string(shots++) + ".png");
    EXPECT_TRUE(s.wait_quiet(10));
    EXPECT_TRUE(s.screenshot(png));
    return pixels(png, g.x, g.y, g.w, g.h - 40);
  }

  // Larger, then back: the toolkit throws the window's back buffer away and paints all of it.
  void repaint_all() {
    std::string id = "%1";
    ASSERT_TRUE(s.xdotool({"search", "--name", name, "windowsize", id, std::to_string(g.w + 40),
                           std::to_string(g.h + 40)}));
    ASSERT_TRUE(s.wait_quiet(10));
    ASSERT_TRUE(s.xdotool({"search", "--name", name, "windowsize", id, std::to_string(g.w),
                           std::to_string(g.h)}));
    ASSERT_TRUE(s.wait_quiet(10));
  }

  void expect_same_as_repainted(const std::string& step) {
    // A step may change the window's size (the number column widens it).
    ASSERT_TRUE(s.wait_quiet(10));
    ASSERT_TRUE(window_geometry(s, name, g));
    std::vector<unsigned char> shown = pane_picture();
    repaint_all();
    std::vector<unsigned char> whole = pane_picture();
    ASSERT_FALSE(shown.empty()) << step;
    ASSERT_EQ(shown.size(), whole.size()) << step;
    int differ = 0, first = -1;
    for (size_t i = 0; i < shown.size(); i += 3)
      if (shown[i] != whole[i] || shown[i + 1] != whole[i + 1] || shown[i + 2] != whole[i + 2]) {
        if (first < 0) first = (int)(i / 3);
        differ++;
      }
    EXPECT_EQ(differ, 0) << step << ": first at x " << first % g.w << ", y " << first / g.w;
  }

  void keys(const std::vector<std::string>& k) { ASSERT_TRUE(s.send_keys(name, k)); }
};

TEST_F(PartialRedraw, EveryStepShowsWhatAWholeRepaintingShows) {
  std::ostringstream text;
  for (int i = 1; i <= 120; i++) {
    if (i % 4 == 1) text << "/* step " << i << ": a comment over the code below it */\n";
    else text << "static int value_" << i << " = " << i * 7 << "; int other_" << i << ";\n";
  }
  // A second file makes a tab bar, which must not be drawn again at every key either.
  open("rows.c", text.str(), "value_6", {"second.c"});
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  auto click = [&](int col, int row) {
    return std::vector<std::string>{"mousemove", std::to_string(g.x + 20 + col * 8),
                                    std::to_string(g.y + 10 + row * 17)};
  };
  const Step steps[] = {
      {"typing in code", [&] { keys({"x", "y", "BackSpace", "z"}); }},
      {"a new line", [&] { keys({"Return", "i", "n", "t"}); }},
      {"joining lines", [&] { keys({"BackSpace", "BackSpace", "BackSpace", "BackSpace"}); }},
      {"moving down and up", [&] { keys({"Down", "Down", "Up", "End"}); }},
      {"typing in a comment", [&] { keys({"Down", "Down", "Down", "a", "b"}); }},
      {"line numbers on", [&] { keys({"ctrl+x", "ctrl+l"}); }},
      {"typing with line numbers", [&] { keys({"Up", "q", "Return"}); }},
      {"scrolling a page", [&] { keys({"Next", "Down", "k"}); }},
      {"scrolling a row at the bottom",
       [&] {
         std::vector<std::string> k(22, "Down");
         k.push_back("w");
         keys(k);
       }},
      {"selecting with the mouse",
       [&] {
         std::vector<std::string> a = click(3, 2), b = click(12, 5);
         a.insert(a.begin() + 1, "--sync");
         ASSERT_TRUE(s.xdotool(a));
         ASSERT_TRUE(s.xdotool({"mousedown", "1"}));
         ASSERT_TRUE(s.xdotool(b));
         ASSERT_TRUE(s.xdotool({"mouseup", "1"}));
       }},
      {"the selection dropped by a key", [&] { keys({"Right"}); }},
      {"typing after a resize",
       [&] {
         ASSERT_TRUE(s.xdotool({"search", "--name", name, "windowsize", "%1",
                                std::to_string(g.w - 30), std::to_string(g.h)}));
         ASSERT_TRUE(s.wait_quiet(10));
         ASSERT_TRUE(s.xdotool({"search", "--name", name, "windowsize", "%1",
                                std::to_string(g.w), std::to_string(g.h)}));
         ASSERT_TRUE(s.wait_quiet(10));
         keys({"v", "Left", "Left"});
       }},
      {"undo", [&] { keys({"ctrl+underscore", "ctrl+underscore"}); }},
      // the wheel shows the overview strip over the rows for a moment; its pixels must go
      {"the overview gone after the wheel",
       [&] {
         std::vector<std::string> at = click(20, 8);
         ASSERT_TRUE(s.xdotool(at));
         ASSERT_TRUE(s.xdotool({"click", "5"}));
         ASSERT_TRUE(s.xdotool({"click", "5"}));
         std::vector<unsigned char> with_strip = pane_picture();
         EXPECT_TRUE(E2eSession::wait_until("the overview strip to go",
                                            [&] { return pane_picture() != with_strip; }, 10));
       }},
      // two views of one buffer: a key in one changes rows of the other
      {"the window split", [&] { keys({"ctrl+x", "ctrl+g"}); }},
      {"typing into both views", [&] { keys({"m", "n", "Return", "BackSpace"}); }},
      {"the split undone", [&] { keys({"ctrl+x", "ctrl+g", "o"}); }},
  };
  for (const Step& step : steps) {
    step.act();
    expect_same_as_repainted(step.what);
    if (HasFatalFailure()) return;
  }
}

// Glyphs of other fonts, taller accents, emoji images and the spelling's underlines stay
// within the rows they belong to, or are drawn again with them.
TEST_F(PartialRedraw, AccentsWideCharactersEmojiAndMisspellings) {
  open("mixed.txt",
       "Ärger über Öl, Ångström, façade, naïve, ÉCOLE, Ÿ and ǅ\n"
       "中文字符 和 日本語の文字 한국어 글자\n"
       "emoji \xF0\x9F\x98\x80 and \xE2\x9C\x94 beside text\n"
       "a wrongg wordd here, and anothr one\n"
       "combining e\xCC\x81 and a\xCC\x8A marks, tab\there\n"
       "the last line\n",
       "Ångström");
  const std::vector<std::string> typed[] = {
      {"x", "y", "BackSpace"},
      {"Down", "End", "Left", "Left", "z"},
      {"Down", "Home", "Right", "Right", "q", "BackSpace"},
      {"Down", "End", "space", "w", "r", "o", "n", "g", "g"},
      {"Up", "Up", "Up", "Return"},
      {"BackSpace", "Down", "Down", "Down", "Down"},
  };
  int n = 0;
  for (const std::vector<std::string>& k : typed) {
    keys(k);
    expect_same_as_repainted("keys " + std::to_string(++n));
    if (HasFatalFailure()) return;
  }
}

// Text folded at the window's edge: typing moves the breaks of the paragraph below the cursor,
// a narrower window folds every line again, and the picture is still a whole repainting's.
TEST_F(PartialRedraw, TypingInAFoldedParagraph) {
  std::string para;
  for (int i = 0; i < 9; i++) {
    for (int w = 0; w < 40; w++) para += w % 7 == 3 ? "naïve " : w % 5 == 1 ? "paragraph " : "word ";
    para += "end\n\n";
  }
  open("folded.txt", para, "end");
  const std::vector<std::string> typed[] = {
      {"Up", "Up", "Home", "a", "n", "o", "t", "h", "e", "r", "space", "w", "o", "r", "d", "space"},
      {"BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace"},
      {"Down", "Down", "Return", "x"},
      {"Next", "Up", "y"},
  };
  int n = 0;
  for (const std::vector<std::string>& k : typed) {
    keys(k);
    expect_same_as_repainted("keys " + std::to_string(++n));
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(s.xdotool({"search", "--name", name, "windowsize", "%1", std::to_string(g.w - 90),
                         std::to_string(g.h)}));
  ASSERT_TRUE(s.wait_quiet(10));
  keys({"z", "Down", "Down", "q"});
  expect_same_as_repainted("narrower");
}

}  // namespace

// Each key on its own, in the places where a key changes a few cells of a row: code, a comment,
// a misspelt word of a Text file, beside tabs, after a search, beside wide characters. After every one the picture is a whole
// repainting's, so that no cell a key changed is left unpainted, nor a neighbour's reach cut.
TEST_F(PartialRedraw, EachKeyShowsWhatAWholeRepaintingShows) {
  struct Case {
    const char* file;
    const char* text;
    const char* search;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"code.c",
       "#include <stdio.h>\n"
       "static int largest(const int *table, int n) {\n"
       "  int total = 0, largest = table[0];   /* keep the largest one */\n"
       "  for (int k = 0; k < n; k++) total += table[k];\n"
       "  return total + largest;\n"
       "}\n",
       "largest = table",
       {"x", "BackSpace", "Return", "BackSpace", "Tab", "Left", "End", "q", "Up", "Home", "z"}},
      {"comment.c",
       "/* a comment over the code,\n"
       "   in a slanted font where the mode says so, about the largest value */\n"
       "int value = 1;\n",
       "largest value",
       {"y", "BackSpace", "space", "Down", "w", "Up", "End", "BackSpace"}},
      {"spelt.txt",
       "Words before the mistake, then a wrongg word and anothr one after it.\n"
       "A second line of ordinary words below the first.\n",
       "wrongg",
       {"Right", "Right", "Right", "x", "BackSpace", "BackSpace", "g", "Delete", "Down", "k"}},
      {"tabs.txt",
       "col\tsecond\tthird\tfourth\n"
       "a\tb\tc\td\n",
       "second",
       {"x", "x", "x", "x", "BackSpace", "Tab", "Down", "m", "BackSpace", "BackSpace"}},
      // the boxes of the found words, wider than their cells, go with the key after the search
      {"found.txt",
       "a needle,needle beside it, and needles\n"
       "needle at the start of a line\n",
       "needle",
       {"Right", "x"}},
      // wide characters, an emoji picture, a combining mark, CR-LF line ends
      {"wide.txt",
       "Ligne française, Zeile über Öl und Straße\r\n"
       "中文字符 和 日本語 emoji \xF0\x9F\x98\x80 here e\xCC\x81 and \xE2\x9C\x94 done\r\n"
       "the last line\r\n",
       "emoji",
       {"x", "Left", "Left", "BackSpace", "Up", "End", "z", "Down", "Home", "Delete"}},
  };
  for (const Case& c : cases) {
    open(c.file, c.text, c.search);
    if (HasFatalFailure()) return;
    for (const std::string& k : c.keys) {
      keys({k});
      expect_same_as_repainted(std::string(c.file) + ": " + k);
      if (HasFatalFailure()) return;
    }
  }
}
