#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"

// The status line of the real program as the user sees it: what it shows after keys typed
// into the window, read from the status-line state and the message log.

namespace {

const std::regex kSizeText("[0-9]+x[0-9]+");

// The lines of the message log that give a window size.
std::vector<std::string> size_messages(const E2eSession& s) {
  std::vector<std::string> found;
  std::string log = s.messages();
  for (size_t at = 0; at < log.size();) {
    size_t nl = log.find('\n', at);
    if (nl == std::string::npos) nl = log.size();
    std::string line = log.substr(at, nl - at);
    if (std::regex_match(line, kSizeText)) found.push_back(line);
    at = nl + 1;
  }
  return found;
}

struct Editor {
  E2eSession s;
  bool open(const std::string& text = "one two three\n") {
    E2eSession::write_file(s.path("f.txt"), text);
    return s.run_nuvk({"f.txt"}).status == 0 && s.wait_window("f.txt", 10);
  }
  bool keys(const std::vector<std::string>& k) { return s.send_keys("f.txt", k); }
};

// The message a command leaves after its prompt stays: the pane growing back over the
// prompt's line is no resize by the user.
TEST(StatusLine, AMessageAfterAPromptStays) {
  Editor e;
  ASSERT_TRUE(e.open());
  ASSERT_TRUE(e.keys({"ctrl+x", "ctrl+f", "q", "q", "z", "z", "Return"}));
  ASSERT_TRUE(e.s.wait_message("File not found: qqzz", 5)) << e.s.messages();
  // A key handled after the prompt's line went away: whatever that did is done by then.
  ASSERT_TRUE(e.keys({"Right"}));
  ASSERT_TRUE(e.keys({"ctrl+x"}));
  ASSERT_TRUE(e.s.wait_status_line("^X", 5)) << e.s.status_line();
  EXPECT_EQ(size_messages(e.s), std::vector<std::string>()) << e.s.messages();
}

// The size shows while the user resizes the window, and a command's message replaces it.
TEST(StatusLine, TheSizeShowsWhileTheWindowIsResized) {
  Editor e;
  ASSERT_TRUE(e.open());
  ASSERT_TRUE(e.s.xdotool({"search", "--name", "f.txt", "windowsize", "%1", "500", "400"}));
  EXPECT_TRUE(E2eSession::wait_until(
      "the size in the status line", [&] { return std::regex_match(e.s.status_line(), kSizeText); },
      5, [&] { return e.s.status_line(); }));
  ASSERT_TRUE(e.keys({"ctrl+space"}));
  EXPECT_TRUE(e.s.wait_status_line("Mark Set", 5)) << e.s.status_line();
}

// A message goes at the third command after it; a prefix's text goes with the key after it.
TEST(StatusLine, StatusTextsClear) {
  Editor e;
  ASSERT_TRUE(e.open());
  ASSERT_TRUE(e.keys({"ctrl+space"}));
  ASSERT_TRUE(e.s.wait_status_line("Mark Set", 5)) << e.s.status_line();
  ASSERT_TRUE(e.keys({"Right", "Right", "Right"}));
  EXPECT_TRUE(e.s.wait_status_line("", 5)) << e.s.status_line();

  struct Case { std::string prefix, shown, then; } cases[] = {
      {"ctrl+x", "^X", "ctrl+x"},   // swap-point-mark: says nothing
      {"Escape", "Esc-", "f"},      // forward-word: says nothing
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(e.keys({c.prefix}));
    ASSERT_TRUE(e.s.wait_status_line(c.shown, 5)) << e.s.status_line();
    ASSERT_TRUE(e.keys({c.then}));
    EXPECT_TRUE(e.s.wait_status_line("", 5)) << c.shown << ": " << e.s.status_line();
  }
}

}  // namespace
