#pragma once
// A nuvk server of the benchmark's own, driven from outside as a user would: the client
// executable beside the benchmarks, a temporary home, and the X display the windows appear on.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

double now_seconds();

// Runs a program in `dir` with HOME set to it and the standard streams on /dev/null.
pid_t spawn_in(const std::string& dir, const std::vector<std::string>& args);
// Its exit status, or -1; `cpu_s`, when given, receives its user and system time.
int run_in(const std::string& dir, const std::vector<std::string>& args, double* cpu_s = nullptr);

class BenchServer {
 public:
  // Finds nuvk (../nuvk from the benchmark executable) and opens the display; the home is
  // made under /tmp and removed by stop_and_clean.
  bool init();
  void stop_and_clean();

  const std::string& home() const { return home_; }
  const std::string& nuvk() const { return nuvk_; }
  Display* display() const { return display_; }
  int run(const std::vector<std::string>& args) { return run_in(home_, args); }
  // Starts the server with a first window when none runs.
  bool ensure_running();
  // Starts a server of its own with no window (nor splash, icon or reopened windows) when none
  // runs, so that the first file it is given is the first it opens.
  bool start_bare();
  bool running();
  void stop();
  // Ends the server at once, unsaved buffers and open prompts notwithstanding (it must be a
  // child of this process, as start_bare makes it), and removes its socket.
  void kill_server();

  // Connects and says nothing: the server accepts once its event loop is free again, finds no
  // request and closes the connection. Returns the server's pid (0 when it did not answer).
  pid_t ping();

  // A viewable top-level window with this title, or 0.
  Window find_window(const char* title);
  Window wait_window(const char* title, double timeout_s);
  void close_window(Window w);

  // `nuvk path` until its window, titled `title`, is drawn: the window, or 0 on failure, and
  // the seconds it took.
  Window open_file(const std::string& path, const char* title, double* secs,
                   const std::vector<std::string>& flags = {});
  // Closes the window and waits until it is gone and the server idle.
  void close_and_wait(Window w, const char* title);
  // `nuvk path` until its window, titled `title`, is drawn (seconds, or -1); the window is
  // closed again and the server idle afterwards.
  double open_and_close(const std::string& path, const char* title,
                        const std::vector<std::string>& flags = {});

  // `nuvk [flags] path` again, in the background: answered once the server has ended the load
  // of path (it keeps requests while a load runs). The window is already there; it only comes
  // to the front.
  pid_t ask_again(const std::string& path, const std::vector<std::string>& flags = {});
  bool wait_loaded(const std::string& path, const std::vector<std::string>& flags = {});

  // The longest wait for an answer, pinging every 10 ms until `done` holds and for `after`
  // seconds more (at most timeout_s in all); -1 when the server stops answering. `done` is
  // asked every millisecond, so that it can time what it watches finer than the pings.
  // With `waits`, every ping is kept as (when it was sent, how long it waited).
  double longest_unanswered(const std::function<bool()>& done, double after, double timeout_s,
                            std::vector<std::pair<double, double>>* waits = nullptr);

 private:
  std::string nuvk_, home_, socket_path_;
  Display* display_ = nullptr;
};
