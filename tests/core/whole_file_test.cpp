#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/whole_file.h"

// Every file the server reads is opened through open_regular: what it lets through and what it
// refuses, without ever waiting on a FIFO that nobody writes.

namespace {

struct Dir {
  std::string path;
  Dir() {
    char tmpl[] = "/tmp/nuvk-whole-XXXXXX";
    EXPECT_TRUE(mkdtemp(tmpl));
    path = tmpl;
  }
  ~Dir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
  std::string at(const std::string& name) const { return path + "/" + name; }
};

// A Unix socket bound at path; its descriptor, kept open while the test runs.
int bind_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
  return fd;
}

TEST(WholeFile, OnlyRegularFilesOpenAndNothingBlocks) {
  Dir d;
  const std::string text = "one\ntwo\n";
  FILE* f = fopen(d.at("plain").c_str(), "wb");
  ASSERT_TRUE(f);
  fputs(text.c_str(), f);
  fclose(f);
  ASSERT_EQ(symlink(d.at("plain").c_str(), d.at("link").c_str()), 0);
  ASSERT_EQ(link(d.at("plain").c_str(), d.at("hard").c_str()), 0);
  ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(d.at("fifo").c_str(), d.at("to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", d.at("to-zero").c_str()), 0);
  ASSERT_EQ(mkdir(d.at("dir").c_str(), 0700), 0);
  const int sock = bind_socket(d.at("sock"));

  struct Case {
    std::string path;
    const char* why;   // null: opens, and reads the text
    int err;
  } cases[] = {
      {d.at("plain"), nullptr, 0},
      {d.at("link"), nullptr, 0},
      {d.at("hard"), nullptr, 0},
      {d.at("fifo"), kNotRegularFile, ENODEV},
      {d.at("to-fifo"), kNotRegularFile, ENODEV},
      {d.at("sock"), kNotRegularFile, ENODEV},
      {"/dev/zero", kNotRegularFile, ENODEV},
      {d.at("to-zero"), kNotRegularFile, ENODEV},
      {"/dev/null", kNotRegularFile, ENODEV},
      {d.at("dir"), "is a directory", EISDIR},
      {d.at("missing"), "No such file or directory", ENOENT},
  };
  alarm(20);   // a blocking open would hang the test: fail it instead
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const char* why = "unset";
    struct stat st;
    errno = 0;
    int fd = open_regular(c.path.c_str(), &why, &st);
    if (!c.why) {
      ASSERT_GE(fd, 0) << why;
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_size, (off_t)text.size());
      // The descriptor blocks again and is not handed to children.
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
      close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.err);
      EXPECT_STREQ(why, c.why);
    }
    std::string out = "old";
    errno = 0;
    EXPECT_EQ(read_whole_file(c.path, out, nullptr, &why), !c.why);
    if (!c.why) {
      EXPECT_EQ(out, text);
    } else {
      EXPECT_EQ(errno, c.err);
      EXPECT_STREQ(why, c.why);
    }
    FILE* fp = fopen_regular(c.path.c_str(), &why);
    EXPECT_EQ(fp != nullptr, !c.why);
    if (fp) fclose(fp);
    else EXPECT_STREQ(why, c.why);
  }
  alarm(0);
  close(sock);
}

// An unreadable file keeps the system's reason; checked as a user other than root.
TEST(WholeFile, AnUnreadableFileSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change users";
  Dir d;
  ASSERT_EQ(chmod(d.path.c_str(), 0755), 0);
  const std::string p = d.at("secret");
  FILE* f = fopen(p.c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  ASSERT_EQ(chmod(p.c_str(), 0600), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    const char* why = nullptr;
    int fd = open_regular(p.c_str(), &why);
    _exit(fd < 0 && errno == EACCES && strcmp(why, strerror(EACCES)) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
