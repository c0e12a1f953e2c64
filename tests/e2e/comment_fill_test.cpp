#include <gtest/gtest.h>

#include <string>

#include "harness.h"

// adjust-paragraph in a C file, as its user meets it: the built-in startup file with the
// command bound to a key in the C mode.

namespace {

TEST(CommentFill, ALongCommentWrapsUnderItsMarkerAndTheCodeAfterItStays) {
  E2eSession s;
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  const std::string anchor = "    line_comment: \"//\" \"$\" true false true false\n";
  size_t at = rc.find(anchor);
  ASSERT_NE(at, std::string::npos) << "the C mode's line comments";
  rc.insert(at + anchor.size(), "    keytable: ^Xq  adjust-paragraph\n");
  E2eSession::write_file(s.path(".nuvkrc"), rc);

  std::string words;
  for (int i = 0; i < 30; i++) words += " word" + std::to_string(i);   // 208 columns
  const std::string path = s.path("fill.c");
  E2eSession::write_file(path, "    //" + words + "\n    int x = 1;\n");
  ASSERT_EQ(s.run_nuvk({"fill.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("fill.c", 10));
  ASSERT_TRUE(s.send_keys("fill.c", {"ctrl+x", "q", "ctrl+x", "ctrl+s"}));
  // Width 100: each line holds the words that end before column 100.
  std::string want, line = "    //";
  for (int i = 0; i < 30; i++) {
    std::string w = " word" + std::to_string(i);
    if (line.size() + w.size() >= 100) {
      want += line + "\n";
      line = "    //";
    }
    line += w;
  }
  want += line + "\n    int x = 1;\n";
  EXPECT_TRUE(E2eSession::wait_file_text(path, want)) << s.messages();
}

}  // namespace
