#include <gtest/gtest.h>

#include "harness.h"

// The keys later tests type must reach a window on the session's own display.
TEST(Harness, KeysReachAWindowOnTheSessionDisplay) {
  E2eSession s;
  std::string typed = s.path("typed");
  s.spawn({KEY_ECHO_BINARY, typed});
  ASSERT_TRUE(s.wait_window("key_echo", 10));
  ASSERT_TRUE(s.send_keys("key_echo", {"h", "e", "l", "l", "o", "space", "x"}));
  EXPECT_TRUE(E2eSession::wait_file_text(typed, "hello x"));
  EXPECT_TRUE(s.screenshot(s.path("screen.png")));
}
