#include <FL/Fl.H>
#include <FL/x.H>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compare/diff_window.h"
#include "core/modes/builtin_variables.h"
#include "core/modes/global_options.h"
#include "platform/keyboard_layout.h"
#include "platform/stack_limit.h"
#include "help/about_window.h"
#include "shell/environment.h"
#include "shell/load_files.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/signals.h"
#include "shell/state_file.h"
#include "shell/file_info.h"
#include "shell/launch_icon.h"
#include "shell/socket.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/startup_file.h"
#include "shell/undo_logs.h"
#include "widget/gap_guard.h"
#include "widget/typed_keys.h"
#include "widget/nuv_widget.h"
#include "widget/whole_text_timers.h"

static void read_screens() {
  NuvEdit::n_screens = Fl::screen_count();
  int n = NuvEdit::n_screens < 16 ? NuvEdit::n_screens : 16;
  for (int i = 0; i < n; i++) {
    float h = 0, v = 0;
    Fl::screen_dpi(h, v, i);
    NuvEdit::screen_res[i] = static_cast<int>(h + 0.5f);
  }
  int mx, my, sx, sy;
  Fl::get_mouse(mx, my);
  Fl::screen_xywh(sx, sy, NuvEdit::scr_w, NuvEdit::scr_h, mx, my);
}

static void read_keyboard() {
  memset(NuvWidget::kbd_layout, 0, sizeof NuvWidget::kbd_layout);
  read_keyboard_layout(NuvWidget::kbd_layout, sizeof NuvWidget::kbd_layout);
  NuvWidget::us_keyboard = strcmp(NuvWidget::kbd_layout, "us") == 0;
}

// The launch-icon geometry of the startup file; a bad text keeps what was read.
static void read_launch_icon_geometry(int& width, int& height, int& x, int& y) {
  width = height = -1;
  x = y = 0;
  geometry_string[0] = 0;
  const char* text = NuvEdit::launch_icon_geometry;
  if (!text) return;
  if (!parse_geometry(text, width, height, x, y)) fprintf(stderr, "Bad geometry spec: '%s'\n", text);
  snprintf(geometry_string, sizeof geometry_string, "%s", text);
}

// The screen holding the launch icon's corner becomes the current one.
static void choose_screen(int icon_x, int icon_y) {
  int wx, wy, ww, wh;
  Fl::screen_work_area(wx, wy, ww, wh, 0);
  int px = icon_x >= 0 ? icon_x - 1 : wx + ww + icon_x;
  int py = icon_y >= 0 ? icon_y - 1 : wy + wh + icon_y;
  NuvEdit::screen_num = Fl::screen_num(px, py);
  int sx, sy;
  Fl::screen_xywh(sx, sy, NuvEdit::scr_w, NuvEdit::scr_h, NuvEdit::screen_num);
}

static void quit_on_scan_error(int status, const std::string& err) {
  fputs(err.c_str(), stderr);
  delete the_socket;  // a refused command line leaves no socket file behind
  the_socket = nullptr;
  exit(status);
}

// Only a live server holding the socket is "already running"; anything else says what failed.
static void say_why_no_socket(int err) {
  const unsigned port = nuvk_port(_debug_mode);
  if (err == EADDRINUSE) {
    fputs("NUVEK is already running...\n", stderr);
  } else if (err == ENAMETOOLONG) {
    fprintf(stderr, "nuvk: the socket path is too long: '%s/.nuvk-%u' (HOME too long)\n",
            getenv("HOME") ? getenv("HOME") : "", port);
  } else {
    char path[128];
    if (!socket_path(port, path, sizeof path)) path[0] = 0;
    fprintf(stderr, "nuvk: cannot listen on the socket '%s': %s\n", path, strerror(err));
  }
}

// A server that ends by exit() (a startup-file error among others) takes its socket file with
// it: a stale one would be taken for a live server. Children it forks keep the file alone.
static pid_t socket_owner = -1;
static void remove_socket_at_exit() {
  if (the_socket && getpid() == socket_owner && the_socket->path[0]) unlink(the_socket->path);
}

// The client that started this server waits to hear that the startup file was read: it
// reports the error itself when the server ends instead.
static void tell_client_ready() {
  const char* fd_text = getenv("NUVK_READY_FD");
  if (!fd_text) return;
  const int fd = atoi(fd_text);
  unsetenv("NUVK_READY_FD");
  if (fd <= 2) return;
  if (write(fd, "r", 1) < 0) {}
  close(fd);
}

// Start-up steps past the recovery point; a crash signal in one of them resumes at the next.
static volatile int resume_step;

int run_server(int argc, char** argv, StartupFlags& flags) {
  const bool dumping = flags.dump_options || flags.dump_variables;
  if (!dumping) {
    // The system's usual backlog: clients beyond the requests being read wait there.
    the_socket = new tcp_server_socket(nuvk_port(_debug_mode), SOMAXCONN, kLocalFamily);
    if (the_socket->error) {
      say_why_no_socket(the_socket->err_no);
      the_socket->path[0] = 0;  // the file belongs to the running server
      delete the_socket;
      the_socket = nullptr;
      return 1;
    }
    socket_owner = getpid();
    atexit(remove_socket_at_exit);
  }
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit must fail the write (EFBIG, reported where it happens), not end the
  // server with every unsaved buffer.
  signal(SIGXFSZ, SIG_IGN);

  setenv("SSH_ASKPASS_REQUIRE", "prefer", 1);
  setenv("SSH_ASKPASS", _app_nuvk, 1);

  fl_open_display();
  read_screens();
  read_environment();
  read_keyboard();

  if (flags.dump_variables) {
    read_machine_facts();
    dump_variables(stdout);
    exit(0);
  }

  char prefs_path[128];
  if (snprintf(prefs_path, sizeof prefs_path, _debug_mode ? "%s/.nuvkrc-debug" : "%s/.nuvkrc",
               NuvWidget::home_dir) >= static_cast<int>(sizeof prefs_path)) {
    fprintf(stderr, "nuvk: home directory path too long: '%s'\n", NuvWidget::home_dir);
    quit_on_scan_error(1, "");
  }
  max_stack_size = raise_stack_limit();
  const bool prefs_read = read_startup_file(NuvEdit::no_nuvkrc ? nullptr : prefs_path);
  if (flags.dump_options) {
    GlobalOptions::dump_options(stdout);
    exit(0);
  }

  int icon_w, icon_h, icon_x, icon_y;
  read_launch_icon_geometry(icon_w, icon_h, icon_x, icon_y);
  const uint32_t bg = NuvEdit::gui_background;
  Fl::background(bg >> 24, (bg >> 16) & 0xff, (bg >> 8) & 0xff);

  std::string err;
  int status = third_scan(argc, argv, flags, files, n_files, err);
  if (status != kScanGoOn) quit_on_scan_error(status, err);
  tell_client_ready();
  prepare_undo_logs();
  if (flags.no_launch_icon) NuvEdit::show_launch_icon = false;

  choose_screen(icon_x, icon_y);
  // The recovery points around the restored files need the crash handlers; a SIGTERM meanwhile
  // waits for the event loop.
  install_signal_handlers(the_socket ? the_socket->fd : -1);
  volatile bool restored = false;   // read after a trapped signal jumps back
  char state_path[512];
  struct stat st;
  snprintf(state_path, sizeof state_path, "%s%c.flstate", NuvWidget::home_dir, '/');
  if (prefs_read && stat(state_path, &st) == 0) restored = restore_state(state_path, flags.no_reopen);

  bool splash_shown = false;
  if (!prefs_read) {
    about_cb(nullptr, reinterpret_cast<void*>(1));   // centred
  } else if (!flags.no_splash) {
    show_splash();
    splash_shown = true;
  }
  if (NuvEdit::show_launch_icon) show_launch_icon_window(icon_w, icon_h, icon_x, icon_y);

  if (splash_shown) whole_text::add_timeout(3.0, splash_handler);

  resume_step = 19;
  if (sigsetjmp(jbuf, 1)) resume_step = resume_step + 1;
  jbuf_armed = 1;
  if (resume_step == 19) {
    purge_file_info();
    resume_step = 20;
  }
  if (resume_step == 20) {
    if (n_files > 0) load_files(files, n_files, flags.force_fundamental, -1, -1);
    resume_step = 21;
  }
  if (resume_step == 21) {
    if (flags.diff) open_diff_window(flags.diff_path1, flags.diff_path2);
    resume_step = 22;
  }
  NuvEdit::at_startup = false;
  if (resume_step == 22) {
    if (argc == 1 && !restored) open_empty_window(-1, false);
    resume_step = 23;
  }
  show_startup_notice();

  install_gap_guard();
  typed_keys::install();
  sigsetjmp(jbuf, 1);
  for (;;) Fl::wait(0.1);
}
