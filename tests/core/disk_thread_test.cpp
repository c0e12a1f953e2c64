#include "core/text/disk_thread.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

char state_of(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return '?';
  char s = '?';
  if (fscanf(f, "%*d (%*[^)]) %c", &s) != 1) s = '?';
  fclose(f);
  return s;
}

}  // namespace

// The thread sees the standard descriptors and those handed to it, nothing else the process
// holds; the starter's copies of those handed are closed; no signal reaches the thread.
TEST(DiskThread, HoldsOnlyWhatItIsHandedAndTakesNoSignal) {
  int held[2], handed[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(handed), 0);
  struct Seen {
    bool held_open = true, handed_open = false, stderr_open = false, term_blocked = false,
         int_blocked = false;
    std::string read;
  };
  auto seen = std::make_shared<std::promise<Seen>>();
  ASSERT_EQ(write(handed[1], "ok", 2), 2);
  const int r = handed[0], h = held[0];
  ASSERT_TRUE(start_disk_thread([seen, r, h] {
    Seen s;
    s.held_open = is_open(h);
    s.handed_open = is_open(r);
    s.stderr_open = is_open(2);
    char buf[2];
    if (read(r, buf, 2) == 2) s.read.assign(buf, 2);
    close(r);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    s.term_blocked = sigismember(&mask, SIGTERM) == 1;
    s.int_blocked = sigismember(&mask, SIGINT) == 1;
    seen->set_value(s);
  }, {r}));
  EXPECT_FALSE(is_open(r)) << "the starter kept the descriptor it handed over";
  Seen s = seen->get_future().get();
  EXPECT_FALSE(s.held_open);
  EXPECT_TRUE(s.handed_open);
  EXPECT_TRUE(s.stderr_open);
  EXPECT_EQ(s.read, "ok");
  EXPECT_TRUE(s.term_blocked);
  EXPECT_TRUE(s.int_blocked);
  // The starter's own descriptors and signal mask are as they were.
  EXPECT_TRUE(is_open(held[0]));
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0);
  for (int fd : {held[0], held[1], handed[1]}) close(fd);
}

// A process whose main thread is gone while a disk thread still waits no longer listens: a
// client is refused at once rather than queued on a socket nobody will accept from.
TEST(DiskThread, AProcessWhoseMainThreadEndedListensNoMore) {
  char dir[] = "/tmp/disk-thread-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/socket", dir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 8) != 0) _exit(2);
    // Stands for an fsync that does not return.
    if (!start_disk_thread([] {
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        }))
      _exit(3);
    if (write(ready[1], "r", 1) != 1) _exit(4);
    syscall(SYS_exit, 0);   // this thread only
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  for (int i = 0; i < 500 && state_of(child) != 'Z'; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state_of(child), 'Z');
  int probe = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  errno = 0;
  EXPECT_NE(connect(probe, (sockaddr*)&addr, sizeof addr), 0);
  EXPECT_EQ(errno, ECONNREFUSED) << strerror(errno);
  close(probe);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  unlink(addr.sun_path);
  rmdir(dir);
}

// The caller's events go on while the disk thread waits: `between` is called until the work
// ends, and the work runs on a thread of its own.
TEST(DiskThread, TheWaitLetsEventsThroughUntilTheWorkEnds) {
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  std::thread::id ran_on;
  wait_for_disk_thread(
      [&] {
        ran_on = std::this_thread::get_id();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] {
        if (++calls == 3) release = true;
      });
  EXPECT_GE(calls, 3);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}
