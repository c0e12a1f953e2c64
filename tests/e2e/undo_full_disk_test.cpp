#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const char kReset[] = "Undo buffer overflow. The undo system has been reset";
const char kFull[] = "the disk holding ~/.nuvk-undo is full";

// A session whose ~/.nuvk-undo is a file system of its own, 64 KiB large, that a filler file
// fills up; skipped where this user may not mount one.
class UndoFullDisk : public testing::Test {
protected:
  void SetUp() override {
    undo_ = s_.path(".nuvk-undo");
    ASSERT_EQ(mkdir(undo_.c_str(), 0700), 0);
    if (mount("tmpfs", undo_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
      GTEST_SKIP() << "a small file system cannot be mounted here: " << strerror(errno);
    mounted_ = true;
  }
  // Lazily: the server, killed only after this, may still hold its logs open.
  void TearDown() override {
    if (mounted_) umount2(undo_.c_str(), MNT_DETACH);
  }

  int64_t free_bytes() const {
    struct statvfs v;
    return statvfs(undo_.c_str(), &v) == 0 ? (int64_t)v.f_bavail * (int64_t)v.f_frsize : -1;
  }
  // Fills the file system but `leave` bytes with the file "filler".
  void fill(int64_t leave) {
    int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (free_bytes() > leave)
      if (write(fd, block.data(), block.size()) <= 0) break;
    close(fd);
  }
  std::string filler() const { return undo_ + "/filler"; }

  E2eSession s_;
  std::string undo_;
  bool mounted_ = false;
};

}  // namespace

// A load whose text the full log cannot take says so without a box that would hold the load,
// and with it every client after it.
TEST_F(UndoFullDisk, LoadIntoAFullLogHoldsNoClient) {
  std::string text;
  for (int i = 0; text.size() < 12 * 1000 * 1000; i++) text += "line " + std::to_string(i) + "\n";
  E2eSession::write_file(s_.path("big.txt"), text);
  fill(0);
  // A window wide enough for the whole reason on its status line.
  pid_t client = s_.spawn_nuvk({"-g", "150x20", "big.txt"});
  ASSERT_TRUE(s_.wait_window("big\\.txt", 20)) << s_.messages();
  EXPECT_EQ(s_.wait_exit(client, 10), 0);
  EXPECT_TRUE(E2eSession::wait_until("the reset said on the status line", [&] {
    const std::string line = s_.status_line();
    return line.find(kReset) != std::string::npos && line.find(kFull) != std::string::npos;
  }, 5, [&] { return s_.status_line(); }));

  E2eSession::Run probe = s_.run_nuvk({"probe.txt"}, 3);
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_TRUE(s_.wait_window("probe\\.txt", 3)) << s_.messages();
  EXPECT_NE(s_.messages().find(std::string(kReset) + ": " + kFull), std::string::npos)
      << s_.messages();

  // The text is whole: an edit saved over it leaves every loaded byte as it was.
  ASSERT_TRUE(s_.send_keys("big.txt", {"Z", "ctrl+x", "ctrl+s"}));
  const std::string saved = "Z" + text;
  EXPECT_TRUE(E2eSession::wait_until(
      "the edit saved", [&] { return E2eSession::read_file(s_.path("big.txt")) == saved; }, 10,
      [&] { return std::to_string(E2eSession::read_file(s_.path("big.txt")).size()) + " bytes"; }));
}

// Typing while the log's file system fills up: every key reaches the text, the reset is said
// on the status line, and once there is room again undo works.
TEST_F(UndoFullDisk, TypingWhileTheLogFillsLosesNoKey) {
  E2eSession::write_file(s_.path("small.txt"), "start\n");
  ASSERT_EQ(s_.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s_.wait_window("small\\.txt", 10));
  ASSERT_TRUE(s_.wait_quiet());
  // Room for some dozens of keys' records: the log fills up part way through the typing.
  fill(4096);
  std::string typed;
  for (int i = 0; i < 150; i++) typed += (char)('a' + i % 26);
  const size_t mark = s_.message_mark();
  ASSERT_TRUE(s_.send_keys("small.txt", keys_of(typed)));
  ASSERT_TRUE(s_.send_keys("small.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s_.path("small.txt"), typed + "start\n", 10))
      << E2eSession::read_file(s_.path("small.txt"));
  const std::string said = s_.messages().substr(mark);
  EXPECT_NE(said.find(std::string(kReset) + ": " + kFull), std::string::npos) << said;

  // Room again: the log takes the next edits, and undo takes back the last one.
  ASSERT_EQ(unlink(filler().c_str()), 0);
  ASSERT_TRUE(s_.send_keys("small.txt", {"Q", "ctrl+underscore", "R", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s_.path("small.txt"), typed + "Rstart\n", 10))
      << E2eSession::read_file(s_.path("small.txt")) << s_.messages().substr(mark);
}

// A recovered log reopened in place of its file, on a disk without room for the old text and
// the new in the log: refused, said and nothing changed; with room again it is reopened.
TEST_F(UndoFullDisk, ARecoveredLogReopenedInPlaceSaysWhenTheDiskLacksRoom) {
  std::string text;
  for (int i = 0; text.size() < 8000; i++) text += "line " + std::to_string(i) + "\n";
  E2eSession::write_file(s_.path("a.txt"), text);
  ASSERT_EQ(s_.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s_.wait_window("a\\.txt", 10));
  pid_t first = s_.server_pid();
  ASSERT_TRUE(s_.send_keys("a.txt", {"X"}));
  ASSERT_TRUE(s_.wait_quiet());
  kill(first, SIGKILL);
  ASSERT_EQ(s_.wait_exit(first, 5), 128 + SIGKILL);

  ASSERT_EQ(s_.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s_.wait_window("g\\.txt", 10));
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s_.prompt_events().find("open Text to recover") != std::string::npos;
  })) << s_.prompt_events();
  ASSERT_TRUE(s_.wait_quiet());
  fill(12000);   // less than the text going and the text coming
  size_t mark = s_.message_mark();
  ASSERT_TRUE(s_.send_keys_to_prompt("a\\.txt", {"Return"})) << s_.prompt_events();
  EXPECT_TRUE(E2eSession::wait_until("the refusal", [&] {
    return s_.messages().substr(mark).find("Not reopened: the disk of the undo logs has") !=
           std::string::npos;
  })) << s_.messages().substr(mark);
  EXPECT_EQ(s_.messages().substr(mark).find(kReset), std::string::npos) << s_.messages();
  EXPECT_EQ(E2eSession::read_file(s_.path("a.txt")), text);

  ASSERT_EQ(unlink(filler().c_str()), 0);
  ASSERT_TRUE(s_.send_keys_to_prompt("a\\.txt", {"ctrl+x", "ctrl+y"}));
  mark = s_.message_mark();
  ASSERT_TRUE(s_.send_keys_to_prompt("a\\.txt", {"Return"}));
  EXPECT_TRUE(E2eSession::wait_until("reopened", [&] {
    return s_.messages().substr(mark).find("reopened from its undo log") != std::string::npos;
  })) << s_.messages().substr(mark);
  ASSERT_TRUE(s_.send_keys("a\\.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s_.path("a.txt"), "X" + text)) << s_.messages();
}
