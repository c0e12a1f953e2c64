#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The xdotool key names that type `text` character by character.
std::vector<std::string> keys_of(const std::string& text);

// One end-to-end session: a temporary HOME holding the built-in startup file as ~/.nuvkrc, an
// X server of its own, and every process started under that HOME killed when the session ends.
class E2eSession {
public:
  E2eSession();
  ~E2eSession();
  E2eSession(const E2eSession&) = delete;
  E2eSession& operator=(const E2eSession&) = delete;

  struct Run {
    int status = -1;          // exit status, or -1 when it did not end in time (then killed)
    std::string out, err;     // what it wrote on stdout and stderr
    std::string err_path;     // its stderr file: a server it started keeps writing there
  };

  const std::string& home() const { return home_; }
  const std::string& display() const { return display_; }
  pid_t xvfb_pid() const { return xvfb_; }   // to take the display away from a server
  std::string path(const std::string& name) const { return home_ + "/" + name; }
  // The socket file of the server, for this user's (non-debug) port.
  std::string socket_path(bool debug = false) const;
  // The status-line messages the server logged so far, one a line.
  std::string messages() const;
  // What the status line of the window changed last shows now ("" when cleared).
  std::string status_line() const;
  bool wait_status_line(const std::string& text, double timeout_s) const;
  // Where the message log ends now: the waits given it look only at what is logged after.
  size_t message_mark() const;

  // Runs the editor's executable with these arguments in HOME, waiting at most timeout_s.
  Run run_nuvk(const std::vector<std::string>& args, double timeout_s = 10);
  // Starts a program in the background (first word: the program); its output goes to files.
  pid_t spawn(const std::vector<std::string>& argv, std::string* err_path = nullptr);
  pid_t spawn_nuvk(const std::vector<std::string>& args, std::string* err_path = nullptr);
  // Starts a client that waits for the window of its file to close (-w), and returns once the
  // window is up and the client sleeps in its read: it has heard all it hears for now.
  pid_t spawn_waiting_client(const std::string& file);
  // Waits for a spawned child; its exit status, or -1 when it is still running at the timeout.
  int wait_exit(pid_t pid, double timeout_s);
  bool running(pid_t pid) const;

  // The server process (started with -daemon) running under this HOME, or -1.
  pid_t server_pid() const;
  // Every process started under this HOME, and those among them that are zombies.
  std::vector<pid_t> processes() const;
  std::vector<pid_t> zombies() const;

  // Sends keys (xdotool key names) to the window whose title matches `name`.
  bool send_keys(const std::string& name, const std::vector<std::string>& keys);
  // Sends keys, then waits until a prompt opened or closed after them and all is quiet: a prompt
  // they open is waiting for keys, a prompt they end has left its loop, so the keys typed next
  // reach what follows.
  testing::AssertionResult send_keys_to_prompt(const std::string& name,
                                              const std::vector<std::string>& keys,
                                              double timeout_s = 5);
  // Asks a window to close as a window manager would (WM_DELETE_WINDOW): by its id, or the
  // first whose title matches `name`.
  bool close_window(unsigned long id);
  bool close_window(const std::string& name);
  // Runs xdotool with these arguments (mouse moves and clicks, in screen coordinates).
  bool xdotool(const std::vector<std::string>& args);
  // A screenshot of the whole screen as PNG.
  bool screenshot(const std::string& png_path);

  // The waits: each polls its condition until it holds or timeout_s passes; on failure the result
  // says what was awaited and what was seen last.
  static testing::AssertionResult wait_until(const std::string& what, const std::function<bool()>& ok,
                                             double timeout_s = 5,
                                             const std::function<std::string()>& seen = nullptr);
  testing::AssertionResult wait_window(const std::string& name, double timeout_s = 10);
  // A whole line among the messages logged after `mark`.
  testing::AssertionResult wait_message(const std::string& line, double timeout_s = 5,
                                        size_t mark = 0) const;
  // The prompt events of the windows (NUVK_PROMPT_LOG): "open LABEL" once a prompt takes keys,
  // "closed" once its loop has ended; a mark, and a wait for an event logged after it.
  std::string prompt_events() const;
  size_t prompt_mark() const;
  testing::AssertionResult wait_prompt_change(size_t mark, double timeout_s = 5) const;
  static testing::AssertionResult wait_file_text(const std::string& path, const std::string& text,
                                                 double timeout_s = 5);
  static testing::AssertionResult wait_for(const std::string& path, double timeout_s = 5);
  static testing::AssertionResult wait_gone(const std::string& path, double timeout_s = 5);
  // The process sleeps in a wait whose kernel function names one of `waits`, twice in a row,
  // and none of its other threads is at work: it has handled what reached it and waits for
  // more.
  static testing::AssertionResult wait_idle(pid_t pid, double timeout_s = 5,
                                            const std::vector<std::string>& waits = {"select", "poll"});
  // The X server and the editor's server both idle at once: every key or request sent so far
  // has been delivered and handled.
  testing::AssertionResult wait_quiet(double timeout_s = 5) const;
  static std::string read_file(const std::string& path);
  static void write_file(const std::string& path, const std::string& text);

private:
  static testing::AssertionResult wait_all_idle(const std::vector<pid_t>& pids, double timeout_s,
                                                const std::vector<std::string>& waits);
  int run_tool(const std::vector<std::string>& argv, double timeout_s, std::string* out = nullptr);
  std::vector<std::string> child_env() const;
  std::string home_, out_dir_, display_;
  pid_t xvfb_ = -1;
  int n_runs_ = 0;
};
