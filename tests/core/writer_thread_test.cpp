#include "core/text/writer_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text/safe_write.h"
#include "../support/byte_files.h"

// Texts handed to a writer thread reach the disk in the order given, the latest last, and a
// write made here and now waits for them; the rename of each write is slowed so that a write
// landing out of order would show.

namespace {

std::mutex renamed_lock;
std::vector<std::string> renamed;   // the texts in the order their renames ran

int slow_rename(const char* from, const char* to) {
  std::string text = read_bytes(from);
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  std::lock_guard<std::mutex> hold(renamed_lock);
  renamed.push_back(text);
  return ::rename(from, to);
}

class WriterThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    char t[] = "/tmp/writer-thread-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    path = dir + "/state";
    renamed.clear();
    safe_write_rename = slow_rename;
  }
  void TearDown() override {
    safe_write_rename = ::rename;
    unlink(path.c_str());
    rmdir(dir.c_str());
  }
  // The numbers of the texts renamed, which must only grow.
  void expect_in_order(const std::string& last) {
    std::lock_guard<std::mutex> hold(renamed_lock);
    ASSERT_FALSE(renamed.empty());
    EXPECT_EQ(renamed.back(), last);
    for (size_t i = 1; i < renamed.size(); i++)
      EXPECT_LT(std::stol(renamed[i - 1]), std::stol(renamed[i])) << "written after a later text";
  }
  std::string dir, path;
};

}  // namespace

TEST_F(WriterThreadTest, PostedTextsLandInOrderAndTheLastStays) {
  WriterThread w;
  for (int i = 1; i <= 30; i++) w.post(path, std::to_string(i), 0600);
  w.wait();
  EXPECT_EQ(read_bytes(path), "30");
  expect_in_order("30");
  // Texts posted while one is being written are not all written: only the latest counts.
  EXPECT_LT(renamed.size(), 30u);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriterThreadTest, AWriteHereWaitsForThoseStillPosted) {
  WriterThread w;
  for (int i = 1; i <= 10; i++) w.post(path, std::to_string(i), 0600);
  ASSERT_TRUE(w.write_now(path, "99", 0600));
  EXPECT_EQ(read_bytes(path), "99");
  // Nothing posted before lands afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(read_bytes(path), "99");
  expect_in_order("99");
}

TEST_F(WriterThreadTest, FailuresLeaveNoTemporaryAndTheThreadGoesOn) {
  WriterThread w;
  const std::string missing = dir + "/no/such/dir/state";
  EXPECT_FALSE(w.write_now(missing, "1", 0600));
  w.post(missing, "2", 0600);
  w.post(path, "3", 0600);
  w.wait();
  EXPECT_EQ(read_bytes(path), "3");
  // A rename that fails leaves the old file and removes the temporary.
  safe_write_rename = [](const char*, const char*) { return errno = EIO, -1; };
  EXPECT_FALSE(w.write_now(path, "4", 0600));
  w.post(path, "5", 0600);
  w.wait();
  EXPECT_EQ(read_bytes(path), "3");
  EXPECT_EQ(command_output("ls -A " + dir), "state\n");
}
