#include "shell/signals.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "shell/process_state.h"
#include "shell/quit.h"
#include "shell/server_requests.h"
#include "core/text/text_buffer.h"
#include "widget/whole_text_timers.h"

static int sigterm_pipe[2] = {-1, -1};

static void set_handler(int sig, void (*handler)(int), int flags = 0) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Ends the process as SIGABRT does, from wherever it stands.
static void die_of_abort() {
  set_handler(SIGABRT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGABRT);
  _exit(128 + SIGABRT);
}

// The backups of an abort crashed or did not end in time (a lock held by the code that
// aborted).
static void abort_overdue(int) { die_of_abort(); }

// An abort leaves no event loop to come back to: the backups and the state are written as far
// as they can be, then the process ends with the abort's status. A second abort during the
// writing, or writing that hangs, ends it at once: the handler never runs twice.
void trap_sigabrt(int) {
  set_handler(SIGABRT, SIG_DFL);
  static const char text[] = "nuvk: aborted; writing backups of the modified buffers\n";
  if (write(2, text, sizeof text - 1) < 0) {}
  // A crash while writing ends the process as the abort does, never back in the event loop.
  jbuf_armed = 0;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) set_handler(sig, abort_overdue);
  alarm(10);
  keep_buffers_at_abort();
  die_of_abort();
}

void trap_sig(int sig) {
  set_handler(sig, trap_sig);
  if (!jbuf_armed) {
    // No recovery point yet: die as the signal means.
    set_handler(sig, SIG_DFL);
    raise(sig);
    return;
  }
  char text[64];
  int n = snprintf(text, sizeof text, "Signal: %d trapped...\n", sig);
  if (write(2, text, n) < 0) {}
  siglongjmp(jbuf, 1);
}

// Only async-signal-safe work here: the quit itself runs from the event loop.
void trap_sigterm(int) {
  int saved = errno;
  if (sigterm_pipe[1] >= 0 && write(sigterm_pipe[1], "T", 1) < 0) {}
  errno = saved;
}

static void sigterm_cb(int fd, void*) {
  char c;
  while (read(fd, &c, 1) > 0) {}
  quit_nuvkd(false, nullptr, true);
}

// The X server went away: the windows are lost but not the buffers, kept in backups as for
// SIGTERM before the server ends. Xlib ends the process if this returns.
static int x_connection_lost(Display*) {
  quit_at_once();
  _exit(1);   // a quit already under way
}

// Timer ticks of a profiler and notices of ready input: a process that set none of them up
// has no reason to end on one. A handler already there (a profiler's) keeps them.
static void ignore_unless_handled(int sig) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) set_handler(sig, SIG_IGN);
}

void install_signal_handlers(int listening_fd) {
  if (fl_display) XSetIOErrorHandler(x_connection_lost);
  signal(SIGPIPE, SIG_IGN);
  if (sigterm_pipe[0] < 0 && pipe(sigterm_pipe) == 0) {
    for (int fd : sigterm_pipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    whole_text::add_fd(sigterm_pipe[0], FL_READ, sigterm_cb);
  }
  if (listening_fd >= 0) Fl::add_fd(listening_fd, FL_READ, sock_cb);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) set_handler(sig, trap_sig);
  // Every other signal that would end the process by default ends it as a shutdown does, the
  // buffers kept in backups: a terminal closed, a Ctrl-C on a server run by hand, a stray kill,
  // a CPU limit reached, a power failure, an alarm nobody set here (the abort sets its own).
  // The real-time signals from SIGRTMIN up: those below it belong to the C library.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGTRAP,
                  SIGSYS,
#ifdef SIGPWR
                  SIGPWR,
#endif
#ifdef SIGSTKFLT
                  SIGSTKFLT,
#endif
#ifdef SIGLOST
                  SIGLOST,
#endif
#ifdef SIGEMT
                  SIGEMT,
#endif
       })
    set_handler(sig, trap_sigterm, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) set_handler(sig, trap_sigterm, SA_RESTART);
  for (int sig : {SIGVTALRM, SIGPROF, SIGIO}) ignore_unless_handled(sig);
  // Not blocked in its own handler, so that an abort while the backups are written ends at once.
  set_handler(SIGABRT, trap_sigabrt, SA_NODEFER);
}
