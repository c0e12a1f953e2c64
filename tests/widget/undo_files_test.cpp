/*
 * Tests the undo log directory helpers inside a temporary home. prepare_undo_dir makes or accepts
 * the directory, create_undo_log opens a new U-<n> file under the first free number,
 * count_foreign_undo_logs counts U- logs this process did not make, and remove_own_undo_logs
 * deletes this process's logs. Logs must be created after the directory is prepared and removed
 * before the test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../support/temp_home.h"
#include "core/text/undo_files.h"

namespace {

// The fixture gives each test a fresh home; TearDown leaves it even when a check has failed.
class UndoFilesTest : public testing::Test, public TempHome {
protected:
  void SetUp() override { ASSERT_TRUE(enter_home("nuvk-undo-files", false)); }
  void TearDown() override { leave_home(); }
};

// Logs left by another process are kept through a whole session: new logs take free names,
// the quit removes only what this process made, and the directory stays while they are there.
TEST_F(UndoFilesTest, LogsOfAnotherProcessSurviveTheSession) {
  std::string why;
  const std::string dir = home + "/.nuvk-undo";
  ASSERT_TRUE(prepare_undo_dir(dir.c_str(), why)) << why;
  // U-0 and U-2 stand for another process's logs; "notes" does not have a log's name, so the count
  // is 2.
  write_bytes(dir + "/U-0", "unsaved text of a killed server");
  write_bytes(dir + "/U-2", "more");
  write_bytes(dir + "/notes", "not a log");
  EXPECT_EQ(count_foreign_undo_logs(dir.c_str()), 2);

  // create_undo_log writes the number it picked into id; with 0 and 2 taken, the three logs get 1,
  // 3 and 4.
  uint32_t ids[3] = {0, 0, 0};
  for (uint32_t& id : ids) {
    int fd = create_undo_log(dir.c_str(), id);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
  }
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 3u);
  EXPECT_EQ(ids[2], 4u);
  // Logs this process made are not foreign, so the count stays 2.
  EXPECT_EQ(count_foreign_undo_logs(dir.c_str()), 2);

  remove_own_undo_logs(dir.c_str());
  EXPECT_EQ(read_bytes(dir + "/U-0"), "unsaved text of a killed server");
  EXPECT_EQ(read_bytes(dir + "/U-2"), "more");
  EXPECT_NE(access((dir + "/U-1").c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "/U-3").c_str(), F_OK), 0);
  EXPECT_NE(access((dir + "/U-4").c_str(), F_OK), 0);

  // Alone, our logs go with the directory.
  unlink((dir + "/U-0").c_str());
  unlink((dir + "/U-2").c_str());
  unlink((dir + "/notes").c_str());
  // With only this process's log left, removing it also removes the directory, so access fails.
  uint32_t id = 0;
  int fd = create_undo_log(dir.c_str(), id);
  ASSERT_GE(fd, 0);
  close(fd);
  remove_own_undo_logs(dir.c_str());
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

TEST_F(UndoFilesTest, DirectoryIsMadePrivateOrRefused) {
  struct Case {
    const char* name;
    std::string (*make)(const std::string& home);   // makes the entry, returns its path
    bool ok;
    const char* why;
  } cases[] = {
      {"made", [](const std::string& h) { return h + "/made"; }, true, ""},
      {"open directory of ours",
       [](const std::string& h) {
         std::string d = h + "/open";
         mkdir(d.c_str(), 0755);
         chmod(d.c_str(), 0755);
         return d;
       },
       true, ""},
      {"link to a directory",
       [](const std::string& h) {
         std::string t = h + "/target", d = h + "/link";
         mkdir(t.c_str(), 0755);
         chmod(t.c_str(), 0755);
         // An empty path from a failed symlink is caught by the ASSERT_FALSE below.
         if (symlink(t.c_str(), d.c_str()) != 0) return std::string();
         return d;
       },
       false, "it is a symbolic link"},
      {"file",
       [](const std::string& h) {
         std::string d = h + "/file";
         write_bytes(d, "x");
         return d;
       },
       false, "it is not a directory"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = c.make(home);
    ASSERT_FALSE(dir.empty());
    std::string why;
    EXPECT_EQ(prepare_undo_dir(dir.c_str(), why), c.ok);
    // why stays empty on success and holds the exact reason on refusal.
    EXPECT_EQ(why, c.why);
    struct stat st;
    if (c.ok) {
      ASSERT_EQ(lstat(dir.c_str(), &st), 0);
      // Every accepted directory ends at mode 0700, including the existing 0755 one.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  struct stat st;
  // stat follows no link here; the target itself must still be 0755, so the link was refused
  // without its target being changed.
  ASSERT_EQ(stat((home + "/target").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "a link's target is never changed";
}

}  // namespace
