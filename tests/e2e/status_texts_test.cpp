#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "harness.h"

// What the status line and the tab labels show when their text is wider than their room.

namespace {

const std::string kEllipsis = "\xe2\x80\xa6";

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

TEST(StatusTexts, AMessageShowsItsStartAndALongPathLosesItsMiddle) {
  E2eSession s;
  std::string dir;
  for (int i = 0; i < 6; i++) {
    dir += (dir.empty() ? "" : "/") + std::string("a-directory-with-a-long-name-") + std::to_string(i);
    ASSERT_EQ(mkdir(s.path(dir).c_str(), 0755), 0);
  }
  const std::string rel = dir + "/u3";
  E2eSession::write_file(s.path(rel), "one two one\n");
  ASSERT_EQ(s.run_nuvk({rel}).status, 0);
  ASSERT_TRUE(s.wait_window("u3", 10));

  // Undoing past the load names the file: the path is shortened, its start and end kept.
  ASSERT_TRUE(s.send_keys("u3", {"x", "ctrl+underscore", "ctrl+underscore"}));
  ASSERT_TRUE(s.wait_quiet());
  std::string shown = s.status_line();
  EXPECT_TRUE(starts_with(shown, "Undid: load of ~/a-dir")) << shown;
  EXPECT_TRUE(ends_with(shown, "/u3")) << shown;
  EXPECT_NE(shown.find(kEllipsis), std::string::npos) << shown;
  EXPECT_NE(s.messages().find("Undid: load of ~/" + rel), std::string::npos) << s.messages();
}

// A message wider than a narrow window's field keeps its start: the count of replacements.
TEST(StatusTexts, AMessageTooWideKeepsItsStart) {
  E2eSession s;
  std::string words;
  for (int i = 0; i < 12; i++) words += "one ";
  E2eSession::write_file(s.path("words.txt"), words + "\n");
  ASSERT_EQ(s.run_nuvk({"-g", "60x6", "words.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("words.txt", 10));
  std::vector<std::string> keys = {"Escape", "percent"};
  for (const std::string& k : keys_of("/one/a-much-longer-replacement/")) keys.push_back(k);
  keys.push_back("Return");
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("words.txt", keys));
  ASSERT_TRUE(s.wait_message(
      "Skip: SP   Change: CR   Repl-all: ^R   Undo: ^U, ^-   Exit: ^G   Repl-last: ^L", 5, mark));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("words.txt", {"ctrl+r"}));
  ASSERT_TRUE(s.wait_message("12 occurrences replaced", 5, mark)) << s.messages();
  std::string shown = s.status_line();
  EXPECT_TRUE(starts_with(shown, "12 occ")) << shown;
  EXPECT_TRUE(ends_with(shown, kEllipsis)) << shown;
}

}  // namespace
