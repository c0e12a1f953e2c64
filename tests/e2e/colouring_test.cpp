#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdlib>
#include <string>

#include "harness.h"

// A real C file opened by the real program gets the C mode: its comments and keywords are
// drawn in their styles' colours, which the same text as plain prose is not.

namespace {

// Pixels of the whole screen near a colour.
int count_near(const std::string& png, unsigned colour, int tolerance) {
  Fl_PNG_Image img(png.c_str());
  if (img.w() <= 0 || img.d() < 3) return -1;
  const unsigned char* data = (const unsigned char*)img.data()[0];
  int ld = img.ld() ? img.ld() : img.w() * img.d();
  int n = 0;
  for (int y = 0; y < img.h(); y++)
    for (int x = 0; x < img.w(); x++) {
      const unsigned char* p = data + y * ld + x * img.d();
      unsigned c[3] = {p[0], p[1], p[2]};
      bool near = true;
      for (int k = 0; k < 3; k++) {
        int want = (int)((colour >> (16 - 8 * k)) & 0xff);
        if (abs((int)c[k] - want) > tolerance) near = false;
      }
      n += near;
    }
  return n;
}

const unsigned kCommentColour = 0x8ca0b4;   // the built-in startup file's comment colour
const unsigned kKeywordColour = 0xf0b050;   // and its keyword colour

TEST(ColouringE2e, RealCFileShowsCommentAndKeywordColours) {
  E2eSession s;
  std::string text = E2eSession::read_file("/usr/include/alloca.h");
  ASSERT_NE(text.find("extern"), std::string::npos);
  ASSERT_EQ(text.find("/*"), 0u);
  E2eSession::write_file(s.path("alloca.h"), text);
  ASSERT_EQ(s.run_nuvk({"-g", "90x45+0+0", s.path("alloca.h")}).status, 0);
  ASSERT_TRUE(s.wait_window("alloca.h", 10));
  std::string png = s.path("c.png");
  int comment = 0, keyword = 0;
  EXPECT_TRUE(E2eSession::wait_until("comment and keyword colours on screen", [&] {
    if (!s.screenshot(png)) return false;
    comment = count_near(png, kCommentColour, 24);
    keyword = count_near(png, kKeywordColour, 24);
    return comment > 200 && keyword > 20;
  }, 10)) << "comment pixels " << comment << ", keyword pixels " << keyword;
  if (const char* dir = getenv("NUVK_SCREENSHOT_DIR"))
    E2eSession::write_file(std::string(dir) + "/c-mode.png", E2eSession::read_file(png));

  // The same text as prose: neither colour.
  E2eSession t;
  E2eSession::write_file(t.path("alloca.txt"), text);
  ASSERT_EQ(t.run_nuvk({"-g", "90x45+0+0", t.path("alloca.txt")}).status, 0);
  ASSERT_TRUE(t.wait_window("alloca.txt", 10));
  std::string plain = t.path("t.png");
  int plain_comment = -1;
  EXPECT_TRUE(E2eSession::wait_until("the prose drawn", [&] {
    if (!t.screenshot(plain)) return false;
    plain_comment = count_near(plain, kCommentColour, 24);
    return count_near(plain, 0xffeedd, 24) > 200;
  }, 10));
  EXPECT_LT(plain_comment, 20);
  EXPECT_LT(count_near(plain, kKeywordColour, 24), 20);

  // select-mode (Esc m) gives the prose the C mode: the colours come.
  ASSERT_TRUE(t.send_keys_to_prompt("alloca.txt", {"Escape", "m"}));
  ASSERT_TRUE(t.send_keys_to_prompt("alloca.txt", {"C", "Return"}));
  EXPECT_TRUE(E2eSession::wait_until("comment and keyword colours after select-mode", [&] {
    if (!t.screenshot(plain)) return false;
    comment = count_near(plain, kCommentColour, 24);
    keyword = count_near(plain, kKeywordColour, 24);
    return comment > 200 && keyword > 20;
  }, 10)) << "comment pixels " << comment << ", keyword pixels " << keyword;
}

// A mode derived from C that sets only its keyword colour, and its own child, draw C's
// keywords in that colour.
TEST(ColouringE2e, DerivedModesDrawTheirBaseKeywords) {
  E2eSession s;
  const std::string rc = s.path(".nuvkrc");
  E2eSession::write_file(rc, E2eSession::read_file(rc) +
                                 "defmode MyC : C {\n  suffix: *.myc\n  keyword_colour: #00ff00\n}\n"
                                 "defmode MyC2 : MyC {\n  suffix: *.myc2\n}\n");
  std::string text;
  for (int i = 0; i < 20; i++) text += "int f() { return 0; } while (1) return;\n";
  for (const char* name : {"a.myc", "b.myc2"}) {
    SCOPED_TRACE(name);
    E2eSession::write_file(s.path(name), text);
    ASSERT_EQ(s.run_nuvk({"-g", "90x45+0+0", s.path(name)}).status, 0);
    ASSERT_TRUE(s.wait_window(name, 10));
    const std::string png = s.path("k.png");
    int green = 0;
    EXPECT_TRUE(E2eSession::wait_until("keywords drawn green", [&] {
      if (!s.screenshot(png)) return false;
      green = count_near(png, 0x00ff00, 24);
      return green > 200;
    }, 10)) << "green pixels " << green;
    ASSERT_TRUE(s.send_keys(name, {"ctrl+x", "ctrl+c"}));
    ASSERT_TRUE(E2eSession::wait_until("the window closed", [&] {
      return !s.xdotool({"search", "--name", name});
    }));
  }
}

}  // namespace
