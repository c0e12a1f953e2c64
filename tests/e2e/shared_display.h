#pragma once
// Tests that build editor windows in this process: one X server kept for the whole run, since
// the toolkit opens its display once.

#include <FL/Fl.H>
#include <FL/x.H>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "harness.h"
#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

// Ended at exit by the process that made it only: a forked child (a death test) that exits
// must not take the X server away from its parent.
inline E2eSession& shared_session() {
  static E2eSession* session = nullptr;
  static pid_t owner = 0;
  if (!session) {
    session = new E2eSession();
    owner = getpid();
    atexit([] {
      if (getpid() == owner) delete session;
    });
  }
  return *session;
}

// Opens the display of the shared session (its HOME becomes the editor's home directory).
inline void open_shared_display() {
  static bool opened = false;
  if (opened) return;
  E2eSession& s = shared_session();
  setenv("DISPLAY", s.display().c_str(), 1);
  setenv("HOME", s.home().c_str(), 1);
  static std::string home = s.home();
  NuvWidget::home_dir = &home[0];
  fl_open_display();
  int sx, sy;
  Fl::screen_xywh(sx, sy, NuvEdit::scr_w, NuvEdit::scr_h, 0);
  opened = true;
}

// Closes every editor window without questions; the toolkit windows go at once.
inline void close_all_windows() {
  while (NuvEdit::the_windows) NuvEdit::the_windows->close(2);
  Fl::wait(0);
}

// Runs `step` from the event loop once the prompt waits for an answer (at the latest after a few
// seconds, when the step's own checks say what went wrong).
inline void when_asked(Query* q, std::function<void()> step) {
  struct Pending {
    Query* q;
    std::function<void()> step;
    int ticks_left;
  };
  static void (*tick)(void*) = [](void* data) {
    Pending* p = static_cast<Pending*>(data);
    if (!p->q->is_waiting() && --p->ticks_left > 0) {
      Fl::repeat_timeout(0.01, tick, data);
      return;
    }
    p->step();
    delete p;
  };
  Fl::add_timeout(0.01, tick, new Pending{q, std::move(step), 500});
}
