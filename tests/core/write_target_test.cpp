/*
 * Builds a temporary tree of files and symbolic links, then checks that write_target turns each
 * path into the file a write would replace or create.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/safe_write.h"

namespace fs = std::filesystem;

// What a write through a path replaces or creates, links followed however they point.
TEST(WriteTarget, LinksNameTheirFileEvenOneNotMadeYet) {
  char tmpl[] = "/tmp/nuvk-write-target-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  // canonical resolves any link in the temporary directory's own path, so expected targets can be
  // compared as plain strings.
  std::string dir = fs::canonical(tmpl).string();
  fs::create_directory(dir + "/sub");
  std::ofstream(dir + "/file") << "x";
  fs::create_symlink("file", dir + "/to-file");
  fs::create_symlink("to-file", dir + "/chain");
  // A relative target is read from the link's own directory: sub/up leads through ../file to
  // dir/file.
  fs::create_symlink("../file", dir + "/sub/up");
  fs::create_symlink("absent.pdf", dir + "/dangling");
  fs::create_symlink("sub/absent.pdf", dir + "/dangling-below");
  // Two absolute hops: to-abs leads to sub/dangling-abs, then to dir/nowhere/x.pdf, whose
  // directory does not exist.
  fs::create_symlink(dir + "/sub/dangling-abs", dir + "/to-abs");
  fs::create_symlink(dir + "/nowhere/x.pdf", dir + "/sub/dangling-abs");
  // loop-a and loop-b name each other, so following them never ends.
  fs::create_symlink("loop-b", dir + "/loop-a");
  fs::create_symlink("loop-a", dir + "/loop-b");
  struct Case {
    const char* path;
    std::string target;
  } cases[] = {
      {"/file", dir + "/file"},
      {"/new", dir + "/new"},
      {"/to-file", dir + "/file"},
      {"/chain", dir + "/file"},
      {"/sub/up", dir + "/file"},
      {"/dangling", dir + "/absent.pdf"},
      {"/dangling-below", dir + "/sub/absent.pdf"},
      {"/to-abs", dir + "/nowhere/x.pdf"},
      {"/loop-a", dir + "/loop-a"},   // left as it is: the write then fails or replaces it
  };
  for (const Case& c : cases) EXPECT_EQ(write_target((dir + c.path).c_str()), c.target) << c.path;
  fs::remove_all(dir);
}
