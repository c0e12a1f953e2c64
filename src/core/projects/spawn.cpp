/*
 * Runs outside programs through posix_spawn, in two ways: a shell command started without waiting
 * for it, or a pipeline of argument vectors chained by pipes, fed from a string or from /dev/null,
 * and waited for. default_signals_in_child prepares the spawn attributes for both paths.
 * split_words and shell_quote build and quote the words of commands.
 */
#include "core/projects/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

bool default_signals_in_child(posix_spawnattr_t* attr) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  return posix_spawnattr_setsigmask(attr, &none) == 0 &&
         posix_spawnattr_setsigdefault(attr, &all) == 0 &&
         posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

bool spawn_shell(const std::string& command, pid_t* pid) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  // When the attributes cannot be set, nothing is spawned and pid is left as it was; the
  // attributes are destroyed on both paths.
  const bool ok = default_signals_in_child(&attr) &&
                  posix_spawn(pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv),
                              environ) == 0;
  posix_spawnattr_destroy(&attr);
  return ok;
}

std::vector<std::string> split_words(const std::string& command) {
  std::vector<std::string> words;
  size_t i = 0;
  // Only space and tab separate words, and a run of them yields no empty word. For example, "
  // a\tb  " gives {"a", "b"}, because the trailing blanks leave start equal to i, so nothing is
  // pushed.
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) i++;
    size_t start = i;
    while (i < command.size() && command[i] != ' ' && command[i] != '\t') i++;
    if (i > start) words.push_back(command.substr(start, i - start));
  }
  return words;
}

std::string shell_quote(const std::string& word) {
  // The empty word starts as not plain, so it comes back as '' and still counts as an argument.
  bool plain = !word.empty();
  for (unsigned char c : word)
    if (!isalnum(c) && !strchr("_./@%+=:,-", c)) plain = false;
  if (plain) return word;
  std::string out = "'";
  for (char c : word) {
    // Inside single quotes only the quote itself is special, so each quote closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

static bool wait_child(pid_t pid) {
  int status;
  // A wait cut short by a signal is retried; a stage killed by a signal counts as a failure.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_pipeline(const std::vector<SpawnStage>& stages, const std::string* input) {
  if (stages.empty()) return false;
  for (const SpawnStage& s : stages)
    if (s.argv.empty()) return false;
  // One read-write descriptor serves as the input of the first stage when no input is given, the
  // output of the last stage and every error stream. Close-on-exec here and on the pipes means
  // none of these descriptors reaches a child except as the 0, 1 or 2 its file actions duplicate.
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  int in_pipe[2] = {-1, -1};
  if (input && pipe2(in_pipe, O_CLOEXEC) != 0) {
    close(null_fd);
    return false;
  }
  std::vector<pid_t> pids;
  bool ok = true;
  int prev_read = input ? in_pipe[0] : null_fd;
  for (size_t k = 0; k < stages.size() && ok; k++) {
    int next[2] = {-1, -1};
    bool last = k + 1 == stages.size();
    if (!last && pipe2(next, O_CLOEXEC) != 0) {
      ok = false;
      break;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, prev_read, 0);
    posix_spawn_file_actions_adddup2(&fa, last ? null_fd : next[1], 1);
    posix_spawn_file_actions_adddup2(&fa, null_fd, 2);
    if (!stages[k].cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, stages[k].cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The editor ignores SIGPIPE; tar must die of it when its reader goes.
    default_signals_in_child(&attr);
    std::vector<char*> argv;
    for (const std::string& a : stages[k].argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ) == 0) pids.push_back(pid);
    else ok = false;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The parent drops its copies of the pipe ends right after each spawn, because a reader sees
    // end of file only when every write end is gone, and a writer gets SIGPIPE only when every
    // read end is.
    if (prev_read != null_fd) close(prev_read);
    if (!last) {
      close(next[1]);
      prev_read = next[0];
    } else {
      prev_read = null_fd;
    }
  }
  // After a failure, prev_read may still hold a read end that no stage took; the stages already
  // started keep running and are waited for below.
  if (!ok && prev_read != null_fd) close(prev_read);
  if (input) {
    if (ok) {
      // The reader may be gone (it failed): a broken pipe is its status to report, not ours.
      sigset_t pipe_set, old;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
      size_t done = 0;
      while (done < input->size()) {
        ssize_t n = write(in_pipe[1], input->data() + done, input->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
      }
      struct timespec zero = {0, 0};
      // A SIGPIPE raised by the writes stays pending while it is blocked; taking it here with a
      // zero timeout keeps it from being delivered when the old mask returns.
      while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
      }
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    close(in_pipe[1]);
  }
  // Every pid that was started is waited for, even after a failure, so none is left unreaped.
  for (pid_t pid : pids)
    if (!wait_child(pid)) ok = false;
  close(null_fd);
  return ok;
}

bool run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  return run_pipeline({SpawnStage{argv, cwd}});
}
