#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "harness.h"

// What the server shows when it starts: the About window on a first start (no startup file
// of the user's), the splash otherwise.

namespace {

TEST(FirstStart, WithoutAStartupFileShowsTheAboutWindow) {
  E2eSession s;
  unlink(s.path(".nuvkrc").c_str());
  ASSERT_EQ(s.run_nuvk({}).status, 0);
  EXPECT_TRUE(s.wait_window("About NUVEK", 10)) << s.messages();
}

TEST(FirstStart, WithAStartupFileShowsNoAboutWindow) {
  E2eSession s;
  E2eSession::write_file(s.path(".nuvkrc"), "");
  E2eSession::write_file(s.path("f.txt"), "text\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  // The file's window comes after the start-up's own windows.
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  EXPECT_FALSE(s.xdotool({"search", "--name", "About NUVEK"}));
}

}  // namespace
