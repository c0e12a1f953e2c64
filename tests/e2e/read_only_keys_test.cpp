#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

// Keys refused in a read-only buffer say why and how to make it writable.

namespace {

const char kWhy[] = "Read-only buffer: Esc ` (toggle-read-only) makes it writable";

TEST(ReadOnlyKeys, EveryRefusedEditSaysWhyAndTheToggleMakesTheBufferWritable) {
  E2eSession s;
  const std::string path = s.path("ro.txt");
  E2eSession::write_file(path, "alpha beta\n");
  ASSERT_EQ(s.run_nuvk({"ro.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("ro.txt", 10));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("ro.txt", {"Escape", "grave"}));
  ASSERT_TRUE(s.wait_message("Read only buffer", 5, mark)) << s.messages();

  // Typing, killing, undoing, changing case, deleting: each refusal is said.
  const std::vector<std::vector<std::string>> refused = {
      {"x"}, {"ctrl+k"}, {"ctrl+d"}, {"BackSpace"}, {"Return"}, {"ctrl+underscore"},
      {"Escape", "u"}, {"ctrl+y"}};
  for (const std::vector<std::string>& keys : refused) {
    SCOPED_TRACE(keys.back());
    mark = s.message_mark();
    ASSERT_TRUE(s.send_keys("ro.txt", keys));
    EXPECT_TRUE(s.wait_message(kWhy, 5, mark)) << s.messages();
  }
  // Nothing changed, so a save has nothing to write.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("ro.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(s.wait_message("Read-only buffer without changes: nothing to save", 5, mark))
      << s.messages();
  EXPECT_EQ(E2eSession::read_file(path), "alpha beta\n");

  // The key the message names makes the buffer writable again.
  ASSERT_TRUE(s.send_keys("ro.txt", {"Escape", "grave", "x", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(path, "xalpha beta\n")) << s.messages();
}

}  // namespace
