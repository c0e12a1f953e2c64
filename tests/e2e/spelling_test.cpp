#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdlib>
#include <string>

#include "harness.h"

// A text file gets the Text mode, which checks spelling against the system's word list: a
// misspelt word typed is underlined in the misspelling colour, and fix-spelling corrects it.

namespace {

int count_near(const std::string& png, unsigned colour, int tolerance) {
  Fl_PNG_Image img(png.c_str());
  if (img.w() <= 0 || img.d() < 3) return -1;
  const unsigned char* data = (const unsigned char*)img.data()[0];
  int ld = img.ld() ? img.ld() : img.w() * img.d();
  int n = 0;
  for (int y = 0; y < img.h(); y++)
    for (int x = 0; x < img.w(); x++) {
      const unsigned char* p = data + y * ld + x * img.d();
      bool near = true;
      for (int k = 0; k < 3; k++)
        if (abs((int)p[k] - (int)((colour >> (16 - 8 * k)) & 0xff)) > tolerance) near = false;
      n += near;
    }
  return n;
}

const unsigned kMisspellColour = 0xff0000;   // the built-in startup file's misspell_colour

TEST(SpellingE2e, MisspeltWordIsUnderlinedAndFixSpellingCorrectsIt) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty())
    GTEST_SKIP() << "no word list installed (scripts/install-deps.sh installs it)";
  E2eSession s;
  std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  std::string png = s.path("before.png");
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.screenshot(png));
  int before = count_near(png, kMisspellColour, 40);

  ASSERT_TRUE(s.send_keys("notes.txt", {"t", "h", "e", "space", "r", "e", "c", "i", "e", "v", "e", "space"}));
  int red = 0;
  EXPECT_TRUE(E2eSession::wait_until("the misspelt word underlined", [&] {
    if (!s.screenshot(png)) return false;
    red = count_near(png, kMisspellColour, 40);
    return red > before + 10;
  }, 10)) << "red pixels " << red << " (before: " << before << ")";
  if (const char* dir = getenv("NUVK_SCREENSHOT_DIR"))
    E2eSession::write_file(std::string(dir) + "/misspelt.png", E2eSession::read_file(png));

  // "recieve" is one step from "receive" and "relieve": the menu offers both, sorted.
  ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "j"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("notes.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "the receive ", 10)) << s.messages();
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

}  // namespace
