/*
 * Checks that status messages are appended, one per line, to the file named by NUVK_MESSAGE_LOG,
 * and that nothing is written while that variable is unset.
 */
#include "core/text/message_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

TEST(MessageLog, AppendsEachMessageOnALineOnlyWhenAsked) {
  char path[] = "/tmp/nuvk-messages-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);

  unsetenv("NUVK_MESSAGE_LOG");
  log_status_message("not logged");
  setenv("NUVK_MESSAGE_LOG", path, 1);
  log_status_message("Mark Set");
  log_status_message("Wrote: /tmp/x (3 lines)");
  unsetenv("NUVK_MESSAGE_LOG");

  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "Mark Set\nWrote: /tmp/x (3 lines)\n");
  unlink(path);
}
