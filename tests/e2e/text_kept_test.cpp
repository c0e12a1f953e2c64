#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

// The user's text as a real window edits it: a word added to a personal list, a CR-LF line of a
// file of mixed endings split, characters swapped; long lines folded at the window's edge, as a
// Text file's are.

namespace {

// n words of seven letters, each followed by a blank but the last.
std::string seven_letter_words(int n) {
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += ' ';
    for (int k = 0; k < 7; k++) s += (char)('a' + (i + k) % 26);
  }
  return s;
}

}  // namespace

TEST(TextKept, WordAddedToAListWhoseLastLineHasNoNewlineIsALineOfItsOwn) {
  E2eSession s;
  const std::string list = s.path(".nuvk-words");
  E2eSession::write_file(list, "alpha\nxyzzyfoo");
  const std::string p = s.path("notes.txt");
  E2eSession::write_file(p, "zorblax\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  ASSERT_TRUE(s.wait_quiet());
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+d"}));
  EXPECT_TRUE(s.wait_message("'zorblax' added to the personal dictionary", 5, mark)) << s.messages();
  EXPECT_TRUE(E2eSession::wait_file_text(list, "alpha\nxyzzyfoo\nzorblax\n"))
      << E2eSession::read_file(list);
  // Both words are known now: adding either again says so.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("notes.txt", {"ctrl+x", "ctrl+d"}));
  EXPECT_TRUE(s.wait_message("'zorblax' is already in the Text mode personal dictionary", 5, mark))
      << s.messages();
  EXPECT_EQ(E2eSession::read_file(list), "alpha\nxyzzyfoo\nzorblax\n");
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// A long CR-LF line in a file whose other lines end in LF, folded on screen, split by Return at
// columns in its first and in a later screen line: every part ends in CR-LF.
TEST(TextKept, ReturnInAFoldedCrlfLineOfMixedEndingsKeepsCrlf) {
  E2eSession s;
  const std::string line = seven_letter_words(25);   // 199 characters
  const std::string p = s.path("mixed.txt");
  E2eSession::write_file(p, "short\n" + line + "\r\nlast\nmore\n");
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
  ASSERT_TRUE(s.wait_window("mixed.txt", 10));
  ASSERT_TRUE(s.wait_quiet());
  std::vector<std::string> keys = {"Down", "ctrl+f", "ctrl+f", "ctrl+f", "ctrl+f", "ctrl+f",
                                   "Return", "Escape", "1", "6", "0", "ctrl+f", "Return"};
  ASSERT_TRUE(s.send_keys("mixed.txt", keys));
  ASSERT_TRUE(s.send_keys("mixed.txt", {"ctrl+x", "ctrl+s"}));
  const std::string want = "short\n" + line.substr(0, 5) + "\r\n" + line.substr(5, 160) + "\r\n" +
                           line.substr(165) + "\r\nlast\nmore\n";
  EXPECT_TRUE(E2eSession::wait_file_text(p, want)) << E2eSession::read_file(p);
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}

// ^T at the first and the second column of a screen line made by folding swaps the two
// characters before the cursor, as it does anywhere else in the line: the fold's blank is one.
TEST(TextKept, TwiddleAtTheStartOfAFoldedScreenLineSwaps) {
  E2eSession s;
  const std::string line = seven_letter_words(43);   // 343 characters
  const struct {
    const char* file;
    std::vector<std::string> keys;   // from the file's start
    int after_fold;                  // the cursor's column in the second screen line
  } cases[] = {
      {"first.txt", {"Down", "ctrl+t"}, 0},
      {"second.txt", {"Down", "ctrl+f", "ctrl+t"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string p = s.path(c.file);
    E2eSession::write_file(p, line + "\n");
    ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", p}).status, 0);
    ASSERT_TRUE(s.wait_window(c.file, 10));
    ASSERT_TRUE(s.wait_quiet());
    std::vector<std::string> keys = c.keys;
    keys.insert(keys.end(), {"ctrl+x", "ctrl+s"});
    ASSERT_TRUE(s.send_keys(c.file, keys));
    // The first fold is at one of the blanks; the swap is just before the cursor.
    std::vector<std::string> swapped;
    for (size_t blank = 7; blank < line.size(); blank += 8) {
      size_t at = blank + 1 + (size_t)c.after_fold;
      std::string t = line;
      std::swap(t[at - 2], t[at - 1]);
      swapped.push_back(t + "\n");
    }
    std::string got;
    EXPECT_TRUE(E2eSession::wait_until("the file saved with two characters swapped", [&] {
      got = E2eSession::read_file(p);
      for (const std::string& t : swapped)
        if (got == t) return true;
      return false;
    }, 10)) << got;
  }
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
}
