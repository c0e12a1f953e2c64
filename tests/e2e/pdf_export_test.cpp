#include <gtest/gtest.h>

#include <string>

#include "harness.h"

// export-to-PDF through the real program: Esc x offers the file's name ending in ".pdf" and
// Return writes it.

namespace {

TEST(PdfExportProgram, EscXThenReturnWritesTheOfferedFile) {
  E2eSession s;
  E2eSession::write_file(s.path("notes.second.txt"), "printed text\n");
  ASSERT_EQ(s.run_nuvk({"notes.second.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.second.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.second.txt", {"Escape", "x"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.second.txt", {"Return"}));
  ASSERT_TRUE(E2eSession::wait_for(s.path("notes.pdf")));
  EXPECT_EQ(E2eSession::read_file(s.path("notes.pdf")).rfind("%PDF-1.", 0), 0u);
}

}  // namespace
