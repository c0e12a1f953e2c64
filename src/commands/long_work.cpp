#include "commands/long_work.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <FL/Fl_Widget.H>

#include <chrono>
#include <vector>

#include "core/text/long_load.h"
#include "core/text/long_save.h"
#include "platform/event_filters.h"
#include "widget/nuv_widget.h"
#include "widget/typed_keys.h"

namespace {

struct Running {
  Fl_Window* window;
  BufferView* view;
  LongWorkKind kind;
  unsigned char* buf_start;
  int edits;
  double started, last_events, last_shown;
  bool stop, shown;
  bool page_shown;   // a load: its first page is in the buffer, to be drawn
  bool page_drawn;   // and on screen
};
std::vector<Running> running;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The keys typed into the window of a search or a load wait for it (^G stops it, and them);
// during a save a key only says so.
typed_keys::Busy key_while_working(Fl_Window* win, const typed_keys::Key* key) {
  using typed_keys::Busy;
  for (Running& r : running) {
    if (win != r.window) continue;
    if (!key) return Busy::kHold;
    if (key->ctrl && (key->keysym == 'g' || key->keysym == 'G')) {
      r.stop = true;
      if (r.kind == LongWorkKind::kSave) LongSave::stop(*r.view);
      return Busy::kStop;
    }
    if (r.kind == LongWorkKind::kSave) {
      if (!key->modifier) r.view->message("Saving...");
      return Busy::kDrop;
    }
    if (r.stop) return Busy::kDrop;
    // Typed ahead into a file being opened: the text is not there yet, the key waits.
    if (r.kind == LongWorkKind::kLoad && !key->modifier) r.view->message("Loading...");
    return Busy::kHold;
  }
  return Busy::kNo;
}

int while_working(int event, Fl_Window* win) {
  if (typed_keys::waits(event, win)) return 1;
  return pass_event_on(event, win);
}

const double kShowAfter = 0.5, kShowEvery = 0.25, kEventsEvery = 0.02;

// The text a load has put in so far is shown from its first line: its cursor stands at the end
// of that text, where drawing would otherwise go.
void show_first_page(Running& r, NuvWidget& w) {
  if (r.page_shown || w.buf_end == w.buf_start) return;
  r.page_shown = true;
  w.top_line = 0;
  w.drawing.follow_cursor = false;
  w.redraw();
}

}  // namespace

bool long_work_step(BufferView& v, double done, LongWorkKind kind) {
  NuvWidget* w = dynamic_cast<NuvWidget*>(&v);
  if (!w || !Fl::first_window()) return true;
  if (done <= 0) {
    if (running.empty()) {
      typed_keys::install();
      typed_keys::busy = key_while_working;
      push_event_filter(while_working);
    }
    typed_keys::work_begins();
    double t = seconds_now();
    running.push_back({w->top_window(), &v, kind, v.buf_start, v.edit_count, t, t, 0, false,
                       false, false, false});
    return true;
  }
  Running* r = nullptr;
  for (Running& x : running)
    if (x.view == &v && x.kind == kind) r = &x;
  if (!r) return true;
  if (done >= 1) {
    if (r->shown) w->message(nullptr);
    if (kind == LongWorkKind::kLoad) w->drawing.follow_cursor = true;
    running.erase(running.begin() + (r - running.data()));
    typed_keys::work_ends();
    if (running.empty()) pop_event_filter(while_working);
    return true;
  }
  // A file inserted into a text shows where it goes in, as the cursor follows it.
  const bool load = kind == LongWorkKind::kLoad && !LongLoad::inserting(v);
  if (load) {
    // The text comes in at its end, but what shows meanwhile is its start, where the cursor
    // goes once it is in: on a very long line, the end is a place no one asked to see.
    w->drawing.follow_cursor = false;
    w->top_line = 0;
    w->h_scroll = 0;
  }
  double t = seconds_now();
  if (load) show_first_page(*r, *w);
  // Until the first page is drawn, events go through at every slice: a window just mapped
  // draws once the X server has exposed it, and a pause later the text may be too long to
  // draw in time.
  const bool page_waits = r->page_shown && !r->page_drawn && t - r->started < kShowAfter;
  if (t - r->last_events < kEventsEvery && !page_waits) return !r->stop;
  r->last_events = t;
  if (kind != LongWorkKind::kGap && t - r->started >= kShowAfter &&
      t - r->last_shown >= kShowEvery) {
    r->last_shown = t;
    r->shown = true;
    w->message(kind == LongWorkKind::kSave   ? "Saving... %d%%"
               : kind == LongWorkKind::kLoad ? "Loading... %d%%"
                                             : "Searching... %d%%",
               (int)(done * 100));
  }
  Fl::check();
  // From the end of the events: the idle work they ran (colouring, spelling) does not eat
  // the next slice.
  r = nullptr;
  for (Running& x : running)
    if (x.view == &v && x.kind == kind) r = &x;
  if (!r) return false;
  if (page_waits) {
    Fl::flush();   // the exposure that came with these events, while the text is its head
    r->page_drawn = !w->damage();
  }
  r->last_events = seconds_now();
  // Another window may have changed the text, which makes what was done so far no longer hold.
  // A load changes its own text, which nothing else may.
  if (kind != LongWorkKind::kLoad && (v.buf_start != r->buf_start || v.edit_count != r->edits))
    return false;
  return !r->stop;
}

void gap_slice_events(BufferView& v, double done) { long_work_step(v, done, LongWorkKind::kGap); }
