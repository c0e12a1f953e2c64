#pragma once
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace search_test {

inline const unsigned char* U(const char* s) { return (const unsigned char*)s; }

// A pane over a text, without undo records; set replaces the text and puts the cursor first.
struct View {
  NuvWidget w{0, 0, 600, 400, false, nullptr};
  explicit View(const std::string& text = "") {
    w.undo_suspended = true;
    set(text);
  }
  void set(const std::string& text) {
    w.clear_buffer();
    w.insert_string(U(text.data()), (int)text.size());
    w.search_state.re_resume_tail = -1;
    go(0);
  }
  void go(int offset) { w.move_point_to(w.buf_start + offset); }
  int at() const { return (int)(w.point - w.buf_start); }
  unsigned char* p(int offset) { return w.buf_start + offset; }
  int off(const unsigned char* q) const { return q ? (int)(q - w.buf_start) : -1; }
  std::string text() const { return buffer_text(w.buffer); }
};

// The status-line messages said while it lives, one a line, through the message log.
struct Messages {
  char path[32] = "/tmp/nuvk-search-msg-XXXXXX";
  Messages() {
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    setenv("NUVK_MESSAGE_LOG", path, 1);
  }
  ~Messages() {
    unsetenv("NUVK_MESSAGE_LOG");
    unlink(path);
  }
  std::string text() const {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

}  // namespace search_test
