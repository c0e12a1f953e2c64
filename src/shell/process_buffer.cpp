#include "shell/process_buffer.h"

#include <FL/Fl.H>
#include <sys/wait.h>
#include <cstring>

#include "core/modes/nuv_mode.h"
#include "core/projects/spawn.h"
#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "widget/whole_text_timers.h"


namespace {

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A command under way: its window is asked for by id when it ends (it may be gone by then).
struct Running {
  pid_t pid;
  int window_id;
};

void poll_cb(void* data) {
  Running* r = static_cast<Running*>(data);
  int status;
  pid_t done = waitpid(r->pid, &status, WNOHANG);
  if (done == 0) {
    // The keys typed meanwhile keep the gap after their line open.
    whole_text::repeat_timeout(0.1, poll_cb, data);
    return;
  }
  const bool ok = done == r->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (NuvEdit* w = NuvEdit::of_id(r->window_id))
    if (w->current) w->current->message("Processing buffer ... %s", ok ? "success" : "error");
  delete r;
}

}  // namespace

bool process_command_line(const char* command, const char* abs_file, std::string& line) {
  const std::string file = abs_file;
  const size_t slash = file.rfind('/');
  const std::string dir = slash == 0 ? "/" : file.substr(0, slash);
  // Only the base name's extension: a dot in a directory name stays.
  const size_t dot = file.rfind('.');
  const std::string stem = dot != std::string::npos && dot > slash + 1 ? file.substr(0, dot) : file;
  std::string body;
  for (const char* c = command; *c; c++) {
    if (c[0] == '%' && (c[1] == 'b' || c[1] == 'f')) {
      body += shell_quoted(c[1] == 'b' ? stem : file);
      c++;
    } else {
      body += *c;
    }
  }
  line = "cd " + shell_quoted(dir) + "; " + body + " </dev/null >/dev/null 2>&1";
  return line.size() <= 1024;
}

bool NuvWidget::process_buffer(int, void*) {
  NuvEdit* w = dynamic_cast<NuvEdit*>(edit);
  if (!w || !w->is_editor() || !mode || !mode->process_command || !*mode->process_command)
    return false;
  if (!file_name || !*file_name) {
    message("No file name");
    return false;
  }
  // A modified buffer is saved first; the save says why when it fails, and then nothing runs.
  if (modified) {
    save_same_file(0, nullptr);
    if (modified) return false;
  }
  const char* abs = Query::abspath(nullptr, file_name);
  std::string line;
  if (!*abs || !process_command_line(mode->process_command, abs, line)) {
    message("Processing buffer ... command too long");
    return false;
  }
  message("Processing buffer ...");
  Fl::flush();
  Fl::wait(0);
  Fl::flush();
  // Run beside the event loop: a long build does not freeze the windows.
  pid_t pid;
  if (!spawn_shell(line, &pid)) {
    message("Processing buffer ... error");
    return false;
  }
  whole_text::add_timeout(0.1, poll_cb, new Running{pid, w->id});
  return false;
}
