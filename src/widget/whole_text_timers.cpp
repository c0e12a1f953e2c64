/*
 * Wraps the toolkit's timeouts, idle callbacks and descriptor callbacks so that each one runs only
 * after TextBuffer::make_all_whole. Each registration is kept in a std::list, whose nodes never
 * move. The node's address is the data handed to the toolkit and passed back to the trampoline.
 * The trampoline looks that address up and returns without calling anything when the entry has
 * already been erased. Removal drops both the toolkit's registration and the list node.
 */
#include "widget/whole_text_timers.h"

#include <list>

#include "core/text/text_buffer.h"

namespace {

// What was asked of the toolkit; the toolkit holds the entry and calls the trampoline.
struct Timeout {
  Fl_Timeout_Handler cb;
  void* data;
};
struct Idle {
  Fl_Idle_Handler cb;
  void* data;
};
struct Fd {
  int fd;
  Fl_FD_Handler cb;
  void* data;
};
std::list<Timeout> timeouts;
std::list<Idle> idles;
std::list<Fd> fds;

// Matches by address only, in a linear scan.
template <class T>
typename std::list<T>::iterator find(std::list<T>& l, const void* entry) {
  for (auto i = l.begin(); i != l.end(); ++i)
    if (&*i == entry) return i;
  return l.end();
}

void run_timeout(void* entry) {
  auto i = find(timeouts, entry);
  if (i == timeouts.end()) return;
  // Copied first because erasing frees the node the callback data lives in.
  Timeout t = *i;
  timeouts.erase(i);   // the toolkit forgets a timeout before calling it
  TextBuffer::make_all_whole();
  t.cb(t.data);
}

void run_idle(void* entry) {
  auto i = find(idles, entry);
  if (i == idles.end()) return;
  Idle d = *i;   // the callback may remove itself
  TextBuffer::make_all_whole();
  d.cb(d.data);
}

void run_fd(int fd, void* entry) {
  auto i = find(fds, entry);
  if (i == fds.end()) return;
  Fd f = *i;
  TextBuffer::make_all_whole();
  f.cb(fd, f.data);
}

}  // namespace

namespace whole_text {

void add_timeout(double seconds, Fl_Timeout_Handler cb, void* data) {
  timeouts.push_back({cb, data});
  // &timeouts.back() stays valid after later push_backs, since list nodes keep their addresses.
  Fl::add_timeout(seconds, run_timeout, &timeouts.back());
}

void repeat_timeout(double seconds, Fl_Timeout_Handler cb, void* data) {
  timeouts.push_back({cb, data});
  Fl::repeat_timeout(seconds, run_timeout, &timeouts.back());
}

void remove_timeout(Fl_Timeout_Handler cb, void* data) {
  for (auto i = timeouts.begin(); i != timeouts.end();) {
    if (i->cb == cb && (!data || i->data == data)) {
      // The toolkit registration is removed while &*i still names it, and only then is the node
      // erased.
      Fl::remove_timeout(run_timeout, &*i);
      i = timeouts.erase(i);
    } else {
      ++i;
    }
  }
}

bool has_timeout(Fl_Timeout_Handler cb, void* data) {
  // Matches data exactly: a null data here finds only entries added with null, unlike
  // remove_timeout.
  for (const Timeout& t : timeouts)
    if (t.cb == cb && t.data == data) return true;
  return false;
}

void add_idle(Fl_Idle_Handler cb, void* data) {
  idles.push_back({cb, data});
  Fl::add_idle(run_idle, &idles.back());
}

// Removes only the first matching entry, so a pair added twice needs two calls.
void remove_idle(Fl_Idle_Handler cb, void* data) {
  for (auto i = idles.begin(); i != idles.end(); ++i)
    if (i->cb == cb && i->data == data) {
      Fl::remove_idle(run_idle, &*i);
      idles.erase(i);
      return;
    }
}

bool has_idle(Fl_Idle_Handler cb, void* data) {
  for (const Idle& d : idles)
    if (d.cb == cb && d.data == data) return true;
  return false;
}

void add_fd(int fd, int when, Fl_FD_Handler cb, void* data) {
  // The toolkit keeps one callback a descriptor: a new one replaces the old.
  for (auto i = fds.begin(); i != fds.end();)
    i = i->fd == fd ? fds.erase(i) : std::next(i);
  // Added after the old entries for fd are erased, so each descriptor has at most one entry.
  fds.push_back({fd, cb, data});
  Fl::add_fd(fd, when, run_fd, &fds.back());
}

void remove_fd(int fd) {
  // The toolkit forgets the descriptor first; a run_fd call for an erased entry then finds nothing
  // and does nothing.
  Fl::remove_fd(fd);
  for (auto i = fds.begin(); i != fds.end();)
    i = i->fd == fd ? fds.erase(i) : std::next(i);
}

}  // namespace whole_text
