#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "screen_shot.h"

// grep-file, explain-key and the setting toggles through the real program: keys typed into its
// windows, files checked on disk, messages read from the message log.

namespace {

// grep-file's prompt answered with the pattern.
testing::AssertionResult grep(E2eSession& s, const std::string& window, const std::string& pattern) {
  size_t mark = s.prompt_mark();
  if (!s.send_keys(window, {"Escape", "g"})) return testing::AssertionFailure() << "keys";
  testing::AssertionResult opened = s.wait_prompt_change(mark);
  if (!opened) return opened;
  std::vector<std::string> keys = keys_of(pattern);
  keys.push_back("Return");
  return s.send_keys_to_prompt(window, keys);
}

}  // namespace

TEST(GrepFile, OpensEachMatchingFileAtItsLine) {
  E2eSession s;
  mkdir(s.path("proj").c_str(), 0700);
  E2eSession::write_file(s.path("proj/a.c"), "one\nzz two\nthe needle\n");
  E2eSession::write_file(s.path("proj/b.c"), "zz\nnothing\n");
  ASSERT_EQ(s.run_nuvk({"proj/b.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("b.c"));
  const std::string win = "proj";

  size_t mark = s.message_mark();
  ASSERT_TRUE(grep(s, win, "absent"));
  EXPECT_TRUE(s.wait_message("No match found.", 5, mark)) << s.messages();
  mark = s.message_mark();
  ASSERT_TRUE(grep(s, win, "[a"));
  EXPECT_TRUE(s.wait_message("Error: missing ]", 5, mark)) << s.messages();

  mark = s.message_mark();
  ASSERT_TRUE(grep(s, win, "needle"));
  EXPECT_TRUE(s.wait_message("1 match found.", 5, mark)) << s.messages();
  // a.c is open in a new tab at line 3: what is typed goes there.
  ASSERT_TRUE(s.send_keys(win, {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("proj/a.c"), "one\nzz two\nXthe needle\n"))
      << s.messages();

  // Both files are open now: each moves to its line, neither is opened again.
  mark = s.message_mark();
  ASSERT_TRUE(grep(s, win, "zz"));
  EXPECT_TRUE(s.wait_message("2 matches found.", 5, mark)) << s.messages();
}

TEST(GrepFile, FileOpenInAnotherWindowMovesThere) {
  E2eSession s;
  mkdir(s.path("proj").c_str(), 0700);
  E2eSession::write_file(s.path("proj/a.c"), "one\ntwo\nthe needle\n");
  E2eSession::write_file(s.path("proj/b.c"), "nothing\n");
  ASSERT_EQ(s.run_nuvk({"proj/a.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.c"));
  ASSERT_EQ(s.run_nuvk({"proj/b.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("b.c"));
  size_t mark = s.message_mark();
  ASSERT_TRUE(grep(s, "b.c", "needle"));
  EXPECT_TRUE(s.wait_message("1 match found.", 5, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("a.c", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("proj/a.c"), "one\ntwo\nXthe needle\n"))
      << s.messages();
  // The b.c window kept its file: no second view of a.c was opened there.
  std::string ids = tool_output(s, {"/usr/bin/xdotool", "search", "--name", "a\\.c"});
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 1) << ids;
  EXPECT_FALSE(tool_output(s, {"/usr/bin/xdotool", "search", "--name", "b\\.c"}).empty());
}

TEST(ExplainKey, ShowsTheWindowAndClosesOnReturn) {
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  ASSERT_TRUE(s.send_keys("f.txt", {"Escape", "question"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.screenshot(s.path("banner.png")));
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+x", "ctrl+f"}));
  ASSERT_TRUE(s.wait_window("Key binding documentation"));
  EXPECT_GT(window_width(s, "Key binding documentation"), 100);
  ASSERT_TRUE(s.send_keys("Key binding documentation", {"Return"}));
  EXPECT_TRUE(E2eSession::wait_until("the window hidden", [&] {
    return tool_output(s, {"/usr/bin/xwininfo", "-name", "Key binding documentation"})
               .find("IsViewable") == std::string::npos;
  }));
  // Keys are run again once explained.
  ASSERT_TRUE(s.send_keys("f.txt", {"a", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "a")) << s.messages();
}

// A key without a key code of its own, a function key, is answered too: "not bound", and the
// keys after it are the user's own again.
TEST(ExplainKey, AFunctionKeyIsAnsweredNotBound) {
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  // A character with no key code (a-macron, a full-width colon) is answered too, typing nothing.
  for (const char* key : {"F7", "shift+F7", "U0101", "UFF1A"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(s.send_keys("f.txt", {"Escape", "question"}));
    ASSERT_TRUE(s.wait_quiet());
    ASSERT_TRUE(s.send_keys("f.txt", {key}));
    ASSERT_TRUE(s.wait_window("Key binding documentation"));
    ASSERT_TRUE(s.send_keys("Key binding documentation", {"Return"}));
    ASSERT_TRUE(E2eSession::wait_until("the window hidden", [&] {
      return tool_output(s, {"/usr/bin/xwininfo", "-name", "Key binding documentation"})
                 .find("IsViewable") == std::string::npos;
    }));
  }
  ASSERT_TRUE(s.send_keys("f.txt", {"a", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "a")) << s.messages();
}

TEST(Toggles, FontSizeLineNumbersAndAutoMode) {
  E2eSession s;
  E2eSession::write_file(s.path("f.c"), "int x;\n");
  ASSERT_EQ(s.run_nuvk({"f.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.c"));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("f.c", {"Escape", "plus"}));
  EXPECT_TRUE(s.wait_message("font size = 15", 5, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("f.c", {"Escape", "minus", "Escape", "minus"}));
  EXPECT_TRUE(s.wait_message("font size = 13", 5, mark)) << s.messages();

  ASSERT_TRUE(s.wait_quiet());
  int w0 = window_width(s, "~/f.c");
  ASSERT_TRUE(s.send_keys("f.c", {"ctrl+x", "ctrl+l"}));
  ASSERT_TRUE(s.wait_quiet());
  int w1 = window_width(s, "~/f.c");
  ASSERT_TRUE(s.send_keys("f.c", {"ctrl+x", "ctrl+l"}));
  ASSERT_TRUE(s.wait_quiet());
  int w2 = window_width(s, "~/f.c");
  // The column of "1234" + 10 comes or goes (C shows numbers from the start), then back.
  EXPECT_GT(std::abs(w1 - w0), 10) << w0 << " " << w1;
  EXPECT_EQ(w2, w0);

  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("f.c", {"Escape", "ctrl+t"}));
  EXPECT_TRUE(s.wait_message("Fundamental mode forced", 5, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("f.c", {"Escape", "ctrl+t"}));
  EXPECT_TRUE(s.wait_message("Auto mode enabled", 5, mark)) << s.messages();
}

TEST(Apropos, ChosenNameShowsItsHelp) {
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  size_t mark = s.prompt_mark();
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+s", "ctrl+c"}));
  ASSERT_TRUE(s.wait_prompt_change(mark));
  // The list narrows as the name is typed and confirms once one name is left.
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"g", "r", "e", "p", "minus", "f", "i", "l", "e"}));
  ASSERT_TRUE(s.wait_window("Key binding documentation")) << s.prompt_events();
}
