#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The editor module that the executable loads: beside the real executable.
std::string module_of(const std::string& executable) {
  return executable.substr(0, executable.rfind('/') + 1) + "nuvk-editor.so";
}

bool copy(const std::string& from, const std::string& to) {
  return system(("cp '" + from + "' '" + to + "'").c_str()) == 0;
}

struct Ended {
  int status;
  std::string err;
};

Ended run(E2eSession& s, const std::vector<std::string>& argv) {
  std::string err_path;
  pid_t pid = s.spawn(argv, &err_path);
  Ended e{s.wait_exit(pid, 10), ""};
  e.err = E2eSession::read_file(err_path);
  return e;
}

}  // namespace

// The executable alone is a whole client: it hands files to a running server without its
// module. Every role that needs the editor says what is missing instead, and no server starts.
TEST(EditorModule, ClientRunsWithoutItAndTheOtherRolesSayItIsMissing) {
  E2eSession s;
  const std::string bin = s.path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string lone = bin + "/nuvk";
  ASSERT_TRUE(copy(NUVK_BINARY, lone));
  const std::string missing = "the editor module '" + bin + "/nuvk-editor.so': No such file or directory";

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-daemon"}, "nuvk: " + missing + "\n"},
      {{"-o"}, "nuvk: " + missing + "\n"},
      {{"-i"}, "nuvk: " + missing + "\n"},
      {{"a.txt"}, lone + ": cannot start the server: " + missing + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {lone};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Ended e = run(s, argv);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(s.server_pid(), -1);
  }

  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(E2eSession::wait_for(s.socket_path(), 5));
  const pid_t server = s.server_pid();
  Ended e = run(s, {lone, "b.txt"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(s.server_pid(), server);
  EXPECT_TRUE(s.wait_window("b.txt"));
}

// Only the module beside the real executable is loaded, and only one that no other user can
// have changed; a module of another build is refused, not called.
TEST(EditorModule, LoadsOnlyTheTrustedModuleBesideTheRealExecutable) {
  E2eSession s;
  const std::string bin = s.path("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  const std::string copy_exe = bin + "/nuvk";
  const std::string copy_module = bin + "/nuvk-editor.so";
  ASSERT_TRUE(copy(NUVK_BINARY, copy_exe));

  const std::string unsafe = "nuvk: the editor module '" + copy_module +
                             "' is not safe to load (owned by another user or writable by others)\n";
  ASSERT_TRUE(copy(module_of(NUVK_BINARY), copy_module));
  ASSERT_EQ(chmod(copy_module.c_str(), 0757), 0);
  Ended open = run(s, {copy_exe, "-daemon"});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err, unsafe);
  if (geteuid() == 0) {  // only root can give the file to another user
    ASSERT_EQ(chmod(copy_module.c_str(), 0755), 0);
    ASSERT_EQ(chown(copy_module.c_str(), 65534, 65534), 0);
    Ended theirs = run(s, {copy_exe, "-daemon"});
    EXPECT_EQ(theirs.status, 1);
    EXPECT_EQ(theirs.err, unsafe);
    ASSERT_EQ(unlink(copy_module.c_str()), 0);
  }

  ASSERT_TRUE(copy("/lib/x86_64-linux-gnu/libz.so.1", copy_module));
  ASSERT_EQ(chmod(copy_module.c_str(), 0755), 0);
  Ended foreign = run(s, {copy_exe, "-daemon"});
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.err,
            "nuvk: the editor module '" + copy_module + "' belongs to another build of nuvk\n");
  EXPECT_EQ(s.server_pid(), -1);

  // Reached through a link from elsewhere, the executable finds the module beside itself, not
  // beside the link nor in the current directory.
  const std::string link_dir = s.path("links");
  ASSERT_EQ(mkdir(link_dir.c_str(), 0755), 0);
  ASSERT_EQ(symlink(NUVK_BINARY, (link_dir + "/nuvk").c_str()), 0);
  Ended linked = run(s, {link_dir + "/nuvk", "a.txt"});
  EXPECT_EQ(linked.status, 0);
  EXPECT_EQ(linked.err, "");
  EXPECT_TRUE(E2eSession::wait_for(s.socket_path(), 5));
  EXPECT_TRUE(s.wait_window("a.txt"));
}
