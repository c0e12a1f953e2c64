#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "prompt/query.h"

namespace {

// Sets HOME (null: unsets it) for one test and puts the old value back.
class HomeGuard {
public:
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

std::string cwd() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? buf : "";
}

struct Case {
  const char* dir;    // null: the current directory
  const char* name;
  std::string want;
};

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
      {"/usr", "[buffer]", "[buffer]"},
      {nullptr, "~no_such_user_nuvk/x", "/~no_such_user_nuvk/x"},
      {nullptr, "~no_such_user_nuvk", "/~no_such_user_nuvk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(Query::abspath(c.dir, c.name)), c.want)
        << "dir " << (c.dir ? c.dir : "(null)") << ", name " << c.name;
  }
}

TEST(Abspath, OtherUsersHome) {
  const struct passwd* pw = getpwnam("root");
  ASSERT_NE(pw, nullptr);
  std::string root_home = pw->pw_dir;
  HomeGuard home("/home/tester");
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root/x/../y")), root_home + "/y");
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root")), root_home);
  EXPECT_EQ(std::string(Query::abspath(nullptr, "~root/")), root_home);
}

TEST(Abspath, HomeUnsetIsAnEmptyBase) {
  HomeGuard home(nullptr);
  EXPECT_STREQ(Query::abspath(nullptr, "~/a"), "/a");
  EXPECT_STREQ(Query::abspath(nullptr, "~"), "/");
}

TEST(Abspath, CurrentDirectory) {
  std::string here = cwd();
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
  EXPECT_STREQ(Query::abspath(long_dir.c_str(), "file"), "");
}

TEST(Abspath, ResultIsOneStaticBuffer) {
  char* first = Query::abspath(nullptr, "/one");
  char* second = Query::abspath(nullptr, "/two");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "/two");
}

}  // namespace
