#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

// The keys a new user types first, with the built-in startup file as it is written out.

namespace {

struct ReturnCase {
  const char* file;
  const char* before;   // the cursor goes to the end of its first line
  const char* typed;    // after Return
  const char* after;
};

// Return keeps the indentation in the code modes, adds a level after a brace or a block
// opener in the C family, and starts at column 0 in prose.
const ReturnCase kReturnCases[] = {
    {"brace.c", "int f() {\n}\n", "return 0;", "int f() {\n    return 0;\n}\n"},
    {"keep.c", "    x = 1;\n", "y = 2;", "    x = 1;\n    y = 2;\n"},
    {"if.cpp", "    if (a)\n", "b();", "    if (a)\n        b();\n"},
    {"closed.c", "  { a; }\n", "b;", "  { a; }\n  b;\n"},
    {"brace.php", "<?php function f() {\n}\n", "return 1;",
     "<?php function f() {\n    return 1;\n}\n"},
    {"keep.py", "    a = 1\n", "b = 2", "    a = 1\n    b = 2\n"},
    {"keep.sh", "  echo a\n", "echo b", "  echo a\n  echo b\n"},
    {"prose.txt", "    An indented line\n", "next", "    An indented line\nnext\n"},
};

TEST(FirstKeys, ReturnIndentsInCodeModesAndNotInProse) {
  E2eSession s;
  for (const ReturnCase& c : kReturnCases) {
    SCOPED_TRACE(c.file);
    const std::string path = s.path(c.file);
    E2eSession::write_file(path, c.before);
    ASSERT_EQ(s.run_nuvk({c.file}).status, 0);
    ASSERT_TRUE(s.wait_window(c.file, 10));
    std::vector<std::string> keys = {"ctrl+e", "Return"};
    for (const std::string& k : keys_of(c.typed)) keys.push_back(k);
    keys.push_back("ctrl+x");
    keys.push_back("ctrl+s");
    ASSERT_TRUE(s.send_keys(c.file, keys));
    EXPECT_TRUE(E2eSession::wait_file_text(path, c.after)) << s.messages();
    ASSERT_TRUE(s.send_keys(c.file, {"ctrl+x", "ctrl+c"}));
    ASSERT_TRUE(s.wait_quiet());
  }
}

}  // namespace
