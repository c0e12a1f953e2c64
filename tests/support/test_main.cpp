// The unit tests' entry: every run gets a HOME of its own, so that undo logs, kill stacks and
// state files never land in the real home directory. The commands answered from above the
// command table are installed as the editor module's entry does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "pdf/pdf_commands.h"

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/nuvk-unit-XXXXXX";
  const char* home = mkdtemp(tmpl);
  if (home) setenv("HOME", home, 1);
  install_pdf_commands();
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  if (home) {
    std::string cmd = std::string("rm -rf '") + home + "'";
    if (system(cmd.c_str()) != 0) status = status ? status : 1;
  }
  return status;
}
