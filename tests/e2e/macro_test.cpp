#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

bool start_with(E2eSession& s, const std::string& name, const std::string& text) {
  E2eSession::write_file(s.path(name), text);
  if (s.run_nuvk({name}).status != 0) return false;
  return static_cast<bool>(s.wait_window(name));
}

}  // namespace

// A macro learned from keys in the window, replayed four times with ^U, one repetition undone,
// the buffer saved; then the save itself undone and redone from the keys.
TEST(MacroProgram, LearnReplayUndoSaveAndUndoTheSave) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "m.txt", "x\n"));
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+x", "parenleft", "a", "b", "ctrl+x", "parenright"}));
  ASSERT_TRUE(s.wait_message("Stop Macro Collection"));
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+u", "ctrl+x", "ctrl+e", "ctrl+underscore"}));
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(s.path("m.txt"), "ababababx\n"));

  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+underscore"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("m.txt"), "x\n"));
  EXPECT_TRUE(s.wait_message("Retrieving: m.txt", 5, mark));
  ASSERT_TRUE(s.send_keys("m.txt", {"ctrl+equal"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("m.txt"), "ababababx\n"));
}

// Replay refused while learning, from the real keys.
TEST(MacroProgram, NoReplayWhileLearning) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "n.txt", "n\n"));
  ASSERT_TRUE(s.send_keys("n.txt", {"ctrl+x", "parenleft", "ctrl+x", "ctrl+e"}));
  EXPECT_TRUE(s.wait_message("No macro execution allowed while in collection phase!"));
}
