/*
 * Checks the file-name helpers of Query and two free functions. abspath folds ".", "..", repeated
 * slashes and a leading "~" against a directory, the current directory or HOME, and returns one
 * static buffer holding at most 255 bytes. filename_match and match_suffixes test glob patterns,
 * and shortname gives a malloc'd copy with the home prefix replaced by "~". list_files and
 * clean_dir run in a fresh temporary directory that FileNamesDirTest makes and removes, while
 * HomeGuard pins HOME for the tests that read it.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <cstdlib>
#include <string>
#include <vector>

#include "prompt/query.h"

namespace {

// Sets HOME (null: unsets it) for one test and puts the old value back.
class HomeGuard {
public:
  // Records whether HOME was set at all, so the destructor can unset it again rather than leave an
  // empty value.
  explicit HomeGuard(const char* home) {
    const char* old = getenv("HOME");
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (home) setenv("HOME", home, 1);
    else unsetenv("HOME");
  }
  ~HomeGuard() {
    if (had_) setenv("HOME", old_.c_str(), 1);
    else unsetenv("HOME");
  }

private:
  bool had_ = false;
  std::string old_;
};

// Returns empty when getcwd fails, for instance on a path longer than the buffer, and the caller
// then skips.
std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

struct Case {
  const char* dir;    // null: the current directory
  const char* name;
  std::string want;
};

// HOME is pinned so the "~" cases are fixed. ".." at the root stays at the root, trailing slashes
// go, and "~" expands only as a whole first component; an unknown "~user" is kept as a name under
// "/", not under the current directory.
TEST(Abspath, Table) {
  HomeGuard home("/home/tester");
  const std::vector<Case> cases = {
      {nullptr, "~/a/./b/../c//d/", "/home/tester/a/c/d"},
      {nullptr, "/a/b/../../c", "/c"},
      {nullptr, "/..", "/"},
      {nullptr, "/../../x", "/x"},
      {nullptr, "//", "/"},
      {nullptr, "/", "/"},
      {nullptr, "/a/b/.", "/a/b"},
      {nullptr, "/a/b/..", "/a"},
      {nullptr, "/a//b///c/", "/a/b/c"},
      {nullptr, "~", "/home/tester"},
      {nullptr, "~/", "/home/tester"},
      {nullptr, "~/..", "/home"},
      {"/usr/lib", "../bin", "/usr/bin"},
      {"/usr/lib", "x", "/usr/lib/x"},
      {"/usr/lib", "", "/usr/lib"},
      {"/usr/lib/", "./y/", "/usr/lib/y"},
      {"/usr", "/etc//passwd", "/etc/passwd"},
      {"/usr", "~/f", "/home/tester/f"},
      // Only '/' makes a name absolute.
      {"/usr", "[buffer]", "/usr/[buffer]"},
      {"/usr", "[a]/../b", "/usr/b"},
      {nullptr, "~no_such_user_nuvk/x", "/~no_such_user_nuvk/x"},
      {nullptr, "~no_such_user_nuvk", "/~no_such_user_nuvk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(Query::abspath(c.dir, c.name)), c.want)
        << "dir " << (c.dir ? c.dir : "(null)") << ", name " << c.name;
  }
}

// The expected home comes from the password database while HOME points elsewhere, so "~root" is
// shown to be looked up, not taken from HOME.
TEST(Abspath, OtherUsersHome) {
  const struct passwd* pw = getpwnam("root");
  ASSERT_NE(pw, nullptr);
  std::string root_home = pw->pw_dir;
  HomeGuard home("/home/tester");
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root/x/../y")), root_home + "/y");
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root")), root_home);
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root/")), root_home);
}

// With HOME unset the base is empty: "~/a" becomes "/a", and "~" alone normalises to "/".
TEST(Abspath, HomeUnsetIsAnEmptyBase) {
  HomeGuard home(nullptr);
  EXPECT_STREQ(Query::abspath(nullptr, "~/a"), "/a");
  EXPECT_STREQ(Query::abspath(nullptr, "~"), "/");
}

TEST(Abspath, CurrentDirectory) {
  std::string here = cwd();
  // Over 200 bytes, the joined results could pass the 255-byte limit, so the test skips rather
  // than fail.
  if (here.empty() || here.size() > 200) GTEST_SKIP() << "working directory unusable here";
  EXPECT_EQ(std::string(Query::abspath(nullptr, nullptr)), here);
  std::string base = here == "/" ? "" : here;
  EXPECT_EQ(std::string(Query::abspath(nullptr, "rel/./f")), base + "/rel/f");
  EXPECT_EQ(std::string(Query::abspath(nullptr, ".")), here);
}

TEST(Abspath, ResultThatDoesNotFitIsEmpty) {
  std::string fits = "/" + std::string(254, 'a');   // 255 bytes and the NUL
  EXPECT_EQ(std::string(Query::abspath(nullptr, fits.c_str())), fits);
  std::string too_long = "/" + std::string(255, 'a');
  EXPECT_STREQ(Query::abspath(nullptr, too_long.c_str()), "");
  std::string much_longer = "/" + std::string(1000, 'b') + "/c";
  EXPECT_STREQ(Query::abspath(nullptr, much_longer.c_str()), "");
  // Only the result must fit: a long name that normalises to a short path is fine.
  std::string folded = "/";
  for (int i = 0; i < 100; i++) folded += "abc/../";
  folded += "end";
  EXPECT_STREQ(Query::abspath(nullptr, folded.c_str()), "/end");
  // A long base counts too.
  std::string long_dir = "/" + std::string(250, 'd');
  // 251 bytes of directory plus "/file" make 256, one over the limit.
  EXPECT_STREQ(Query::abspath(long_dir.c_str(), "file"), "");
}

TEST(Abspath, ResultIsOneStaticBuffer) {
  char* first = Query::abspath(nullptr, "/one");
  char* second = Query::abspath(nullptr, "/two");
  // Both calls return the same pointer and the second overwrote the first, so a result must be
  // copied before calling again.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "/two");
}

// A pattern must match the whole name: "*" takes any run, even an empty one, "?" exactly one byte,
// and "[...]" one byte of a set with ranges, where "-" at either edge is literal.
TEST(FilenameMatch, Table) {
  struct Glob {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Glob cases[] = {
      {"*.[ch]", "x.c", true},
      {"*.[ch]", "x.h", true},
      {"*.[ch]", "x.o", false},
      {"*.[ch]", "x.cc", false},
      {"*", "", true},
      {"*", "anything", true},
      {"a*", "a", true},
      {"*c", "abc", true},
      {"*c", "abd", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"**x", "abx", true},
      {"?", "", false},
      {"?", "a", true},
      {"??", "a", false},
      {"a?c", "abc", true},
      {"x[]", "x", false},        // an empty set matches nothing
      {"x[]", "x]", false},
      {"[", "[", true},           // no ']' after it: an ordinary byte
      {"a[", "a[", true},
      {"a[", "ab", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[xa-cz]", "z", true},
      {"[xa-cz]", "-", false},
      {"[-a]", "-", true},
      {"[a-]", "-", true},
      {"abc", "abc", true},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"", "", true},
      {"", "a", false},
      {"Makefile", "makefile", false},   // case-sensitive
  };
  for (const Glob& c : cases)
    EXPECT_EQ(Query::filename_match(c.pattern, c.name), c.match)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
}

// Patterns are separated by blanks and any one of them may match; leading, trailing or repeated
// blanks are ignored, and an empty or all-blank list matches nothing.
TEST(MatchSuffixes, Table) {
  struct Suffixes {
    const char* patterns;
    const char* name;
    bool match;
  };
  const Suffixes cases[] = {
      {"*.c *.h", "a.h", true},
      {"*.c *.h", "a.cpp", false},
      {"*.c    *.h", "a.h", true},   // blanks may repeat
      {"  *.c", "x.c", true},
      {"*.c  ", "x.c", true},
      {"Makefile *.mk", "Makefile", true},
      {"", "x", false},
      {"   ", "x", false},
      {"*.[ch] *.txt", "notes.txt", true},
  };
  for (const Suffixes& c : cases)
    EXPECT_EQ(Query::match_suffixes(c.patterns, c.name), c.match)
        << "patterns \"" << c.patterns << "\", name \"" << c.name << "\"";
}

// Each result is a malloc'd copy the caller frees. The home prefix is replaced only where a '/' or
// the end of the path follows it, so "/home/anna" keeps its name.
TEST(Shortname, Table) {
  HomeGuard home("/home/ann");
  struct Short {
    const char* path;
    const char* want;
  };
  const Short cases[] = {
      {"/home/ann/src/a.c", "~/src/a.c"},
      {"/home/ann", "~"},
      {"/home/ann/", "~/"},
      {"/home/anna/x", "/home/anna/x"},   // the home directory ends at a '/'
      {"/home/annex", "/home/annex"},
      {"/etc/hosts", "/etc/hosts"},
      {"relative/name", "relative/name"},
      {"", ""},
  };
  for (const Short& c : cases) {
    char* s = shortname(c.path);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, c.want) << c.path;
    free(s);
  }
  EXPECT_EQ(shortname(nullptr), nullptr);
  // A long path is shown whole.
  std::string longer = "/home/ann/" + std::string(400, 'x');
  char* s = shortname(longer.c_str());
  EXPECT_EQ(std::string(s), "~/" + std::string(400, 'x'));
  free(s);
}

// A trailing slash on HOME still matches; an unset or empty HOME replaces nothing, so every path
// stays as given.
TEST(Shortname, HomeWithTrailingSlashOrUnset) {
  {
    HomeGuard home("/home/ann/");
    char* s = shortname("/home/ann/f");
    EXPECT_STREQ(s, "~/f");
    free(s);
  }
  {
    HomeGuard home(nullptr);
    char* s = shortname("/home/ann/f");
    EXPECT_STREQ(s, "/home/ann/f");
    free(s);
  }
  {
    HomeGuard home("");
    char* s = shortname("/x");
    EXPECT_STREQ(s, "/x");
    free(s);
  }
}

class FileNamesDirTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuvk-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // Writes one byte each, so every name is a regular, non-empty file.
  void touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  std::string dir;
};

// Only regular files and links to one are listed; the directory, the fifo, ".hidden" and "b.o" are
// all left out.
TEST_F(FileNamesDirTest, ListsRegularFilesForGrepAndProjects) {
  touch("a.c");
  touch("b.o");
  touch(".hidden");
  std::string long_name(100, 'L');
  touch(long_name);
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("a.c", (dir + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);

  char* names[512];
  char* buffer = new char[32768];
  int inodes[512];
  int n = Query::list_files(dir.c_str(), names, buffer, inodes);
  std::vector<std::string> got(names, names + (n > 0 ? n : 0));
  std::sort(got.begin(), got.end());
  // The link names a regular file; the long name is cut to 64 bytes.
  EXPECT_EQ(got, (std::vector<std::string>{std::string(64, 'L'), "a.c", "link"}));
  for (int i = 0; i < n; i++) {
    struct stat st;
    std::string full = dir + "/" + names[i];
    // The listed name is cut short, so the file is found again by its full name.
    if (strlen(names[i]) == 64) full = dir + "/" + long_name;
    ASSERT_EQ(stat(full.c_str(), &st), 0);
    // Compared as 32 bits, since the listing keeps inodes in int.
    EXPECT_EQ((uint32_t)inodes[i], (uint32_t)st.st_ino) << names[i];
  }
  EXPECT_EQ(Query::list_files((dir + "/nothing").c_str(), names, buffer, nullptr), -1);
  delete[] buffer;
}

TEST_F(FileNamesDirTest, ListingStopsAt512Names) {
  for (int i = 0; i < 600; i++) touch("f" + std::to_string(i));
  char* names[512];
  char* buffer = new char[32768];
  // The count stops at 512, the size of the names array, even though 600 files exist.
  EXPECT_EQ(Query::list_files(dir.c_str(), names, buffer, nullptr), 512);
  delete[] buffer;
}

TEST_F(FileNamesDirTest, CleanDirRemovesUndoFilesThenTheDirectory) {
  std::string undo = dir + "/undo";
  ASSERT_EQ(mkdir(undo.c_str(), 0700), 0);
  std::ofstream(undo + "/U-1") << "x";
  std::ofstream(undo + "/U-2") << "x";
  clean_dir(undo.c_str());
  EXPECT_NE(access(undo.c_str(), F_OK), 0);

  // Another entry keeps the directory, and that entry.
  ASSERT_EQ(mkdir(undo.c_str(), 0700), 0);
  std::ofstream(undo + "/U-3") << "x";
  std::ofstream(undo + "/keep") << "x";
  // Any other entry keeps the directory, but the U- files in it are still removed.
  clean_dir(undo.c_str());
  EXPECT_EQ(access((undo + "/keep").c_str(), F_OK), 0);
  EXPECT_NE(access((undo + "/U-3").c_str(), F_OK), 0);
  clean_dir((dir + "/missing").c_str());   // nothing to do, nothing breaks
}

}  // namespace
