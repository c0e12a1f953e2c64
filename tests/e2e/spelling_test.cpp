#include <gtest/gtest.h>

#include <FL/Fl_PNG_Image.H>

#include <cstdio>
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

// The misspelt words of a file are underlined as it opens, as a whole-buffer check would: the
// mode's check runs before the text is read in, or, while the word lists are still being read
// by their thread, as soon as they are in, without a key.
TEST(SpellingE2e, MisspeltWordsOfAFileAreUnderlinedAsItOpens) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty())
    GTEST_SKIP() << "no word list installed (scripts/install-deps.sh installs it)";
  E2eSession s;
  std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "the recieve qwzx\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  std::string png = s.path("opened.png");
  int opened = 0;
  EXPECT_TRUE(E2eSession::wait_until("the misspelt words underlined", [&] {
    if (!s.wait_quiet() || !s.screenshot(png)) return false;
    opened = count_near(png, kMisspellColour, 40);
    return opened > 10;
  }, 20)) << "red pixels " << opened;
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+q"}));
  ASSERT_TRUE(s.wait_message("3 words, 2 not found", 10, mark)) << s.messages();
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.screenshot(png));
  int checked = count_near(png, kMisspellColour, 40);
  EXPECT_GE(opened + 5, checked) << "red pixels as opened " << opened << ", after a check " << checked;
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A large text file shows its page marked at once, the rest of its words being marked between
// events: another window takes keys meanwhile, and the last page is marked when shown.
TEST(SpellingE2e, ALargeFileIsMarkedBetweenEventsAndOtherWindowsAnswer) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty())
    GTEST_SKIP() << "no word list installed (scripts/install-deps.sh installs it)";
  E2eSession s;
  std::string big = s.path("big.txt"), small = s.path("small.txt");
  {
    std::string text;
    while (text.size() < (40u << 20)) text += "the house qwzx is red\n";
    E2eSession::write_file(big, text);
  }
  E2eSession::write_file(small, "hello\n");
  ASSERT_EQ(s.run_nuvk({small}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", big}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt", 60));
  ASSERT_TRUE(s.send_keys("small.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "Xhello\n", 30)) << s.messages();
  std::string png = s.path("end.png");
  ASSERT_TRUE(s.send_keys("big.txt", {"Escape", "greater"}));
  ASSERT_TRUE(s.wait_quiet(120));
  ASSERT_TRUE(s.screenshot(png));
  EXPECT_GT(count_near(png, kMisspellColour, 40), 20) << "the last page is not marked";
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// The status bar shows the flag of the list being checked: cycling to the alternate list of a
// text file shows the French flag, and cycling on (spelling off) takes it away.
TEST(SpellingE2e, StatusBarShowsTheFlagOfTheCheckedLanguage) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty() ||
      E2eSession::read_file("/usr/share/dict/french").empty())
    GTEST_SKIP() << "no word lists installed (scripts/install-deps.sh installs them)";
  E2eSession s;
  std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  const unsigned kFranceBlue = 0x0055a4;
  std::string png = s.path("flag.png");
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.screenshot(png));
  EXPECT_EQ(count_near(png, kFranceBlue, 8), 0);
  int blue = 0;
  for (bool shown : {true, false}) {
    ASSERT_TRUE(s.send_keys("notes.txt", {"Escape", "ctrl+c"}));
    EXPECT_TRUE(E2eSession::wait_until(shown ? "the French flag" : "no flag", [&] {
      if (!s.screenshot(png)) return false;
      blue = count_near(png, kFranceBlue, 8);
      return shown ? blue > 10 : blue == 0;
    }, 10)) << "blue pixels " << blue << "; " << s.messages();
  }
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A word completed from the main list counts one use, written when its window closes.
TEST(SpellingE2e, ACompletedWordCountsItsUseWhenTheWindowCloses) {
  if (E2eSession::read_file("/usr/share/dict/american-english").empty())
    GTEST_SKIP() << "no word list installed (scripts/install-deps.sh installs it)";
  E2eSession s;
  std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  std::vector<std::string> keys = keys_of("thoroughf");
  for (const char* k : {"Tab", "space", "ctrl+x", "ctrl+s"}) keys.push_back(k);
  ASSERT_TRUE(s.send_keys("notes.txt", keys));
  ASSERT_TRUE(E2eSession::wait_file_text(p, "thoroughfare ", 10)) << s.messages();
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+c"}));
  // The list is the system's: its counts go under the home directory.
  std::string counts;
  EXPECT_TRUE(E2eSession::wait_until("the use count written", [&] {
    std::string cmd = "gzip -dc '" + s.home() + "'/.nuvk-dict/*-fq.gz 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    char buf[256];
    counts.clear();
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) counts.append(buf, n);
    pclose(f);
    return counts == "1\tthoroughfare\n";
  }, 10)) << counts;
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

}  // namespace
