#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"

// Typing, deleting and moving about a file large enough that the keys go through the gap after
// the line typed in: the file saved holds exactly the edits, every other byte as it was, and
// undoing them all gives the file back.

namespace {

// About 3 MB of C-like lines with accented letters and CJK, every line starting in ASCII.
std::vector<std::string> big_lines() {
  std::vector<std::string> l;
  size_t size = 0;
  for (int i = 0; size < (3u << 20); i++) {
    char b[128];
    snprintf(b, sizeof b, "line %06d: int valeur_%d = %d; /* d\xC3\xA9j\xC3\xA0 \xE4\xB8\xAD */", i, i,
             i * 7);
    l.push_back(b);
    size += l.back().size() + 1;
  }
  l.push_back("");   // after the last newline
  return l;
}

std::string joined(const std::vector<std::string>& l) {
  std::string s;
  for (size_t i = 0; i < l.size(); i++) s += l[i] + (i + 1 < l.size() ? "\n" : "");
  return s;
}

// Where two texts part, with some of each around it.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t d = 0;
  while (d < got.size() && d < want.size() && got[d] == want[d]) d++;
  size_t from = d > 40 ? d - 40 : 0;
  return "at " + std::to_string(d) + " of " + std::to_string(got.size()) + "/" +
         std::to_string(want.size()) + ":\n got  " + got.substr(from, 100) + "\n want " +
         want.substr(from, 100);
}

std::vector<std::string> repeat(const std::string& key, int n) {
  return std::vector<std::string>((size_t)n, key);
}

}  // namespace

TEST(LargeFileTyping, EditsThroughTheGapSaveExactlyAndUndoWhole) {
  E2eSession s;
  std::vector<std::string> l = big_lines();
  const std::string original = joined(l);
  std::string p = s.path("big.c");
  E2eSession::write_file(p, original);
  ASSERT_EQ(s.run_nuvk({"big.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.c", 20));

  // Typed at the start, then two lines down, at that line's start and end.
  // (A character the keyboard lacks is typed through a key mapped for the moment: sent to a
  // server that is waiting, which reads it before the mapping is taken back.)
  ASSERT_TRUE(s.send_keys("big.c", {"a", "b", "ctrl+n", "ctrl+n", "ctrl+a", "Q", "ctrl+e"}));
  ASSERT_TRUE(s.wait_quiet(20));
  ASSERT_TRUE(s.send_keys("big.c", {"eacute"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("big.c", {"BackSpace", "Z"}));
  l[0] = "ab" + l[0];
  l[2] = "Q" + l[2] + "Z";
  // Thirty lines further: a CJK character, a line split, a line joined again.
  std::vector<std::string> k = repeat("ctrl+n", 30);
  k.push_back("ctrl+a");
  ASSERT_TRUE(s.send_keys("big.c", k));
  ASSERT_TRUE(s.wait_quiet(20));
  ASSERT_TRUE(s.send_keys("big.c", {"U4E2D"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("big.c", {"Return", "x", "ctrl+p", "ctrl+e", "y", "ctrl+d"}));
  l[32] = "\xE4\xB8\xAD" "y" "x" + l[32];
  // At the end of the file and back up three lines; a character typed there and deleted.
  ASSERT_TRUE(s.send_keys("big.c", {"Escape", "greater", "ctrl+p", "ctrl+p", "ctrl+p", "ctrl+a",
                                    "E", "N", "D", "BackSpace", "ctrl+f", "ctrl+d"}));
  size_t last = l.size() - 4;
  l[last] = "EN" + l[last].substr(0, 1) + l[last].substr(2);
  ASSERT_TRUE(s.send_keys("big.c", {"ctrl+x", "ctrl+s"}));
  std::string want = joined(l);
  ASSERT_TRUE(E2eSession::wait_file_text(p, want, 20))
      << first_difference(E2eSession::read_file(p), want);

  // Every edit undone: the file as it was.
  ASSERT_TRUE(s.send_keys("big.c", repeat("ctrl+minus", 40)));
  ASSERT_TRUE(s.send_keys("big.c", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, original, 20))
      << "undone: " << first_difference(E2eSession::read_file(p), original);
}

// A typed numeric argument reaches any line of the file, past a million as well: Esc and the
// digits then goto-line put the cursor at the start of that line, in a Text file (folded).
TEST(LargeFileTyping, GotoLineReachesALinePastAMillion) {
  E2eSession s;
  std::string p = s.path("numbers.txt");
  std::string text;
  for (int i = 1; i <= 1300000; i++) text += std::to_string(i) + "\n";
  E2eSession::write_file(p, text);
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "numbers.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("numbers.txt", 30));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("numbers.txt", {"Escape", "1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_TRUE(s.wait_message("Esc-1234567", 10, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("numbers.txt", {"ctrl+g", "X", "ctrl+x", "ctrl+s"}));
  std::string want = text;
  want.insert(want.find("\n1234567\n") + 1, "X");
  ASSERT_TRUE(E2eSession::wait_until("the X saved on line 1234567", [&] {
    return E2eSession::read_file(p).size() == want.size();
  }, 30));
  std::string got = E2eSession::read_file(p);
  EXPECT_TRUE(got == want) << first_difference(got, want);
}
