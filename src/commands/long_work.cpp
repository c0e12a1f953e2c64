#include "commands/long_work.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <FL/Fl_Widget.H>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "widget/nuv_widget.h"

namespace {

// A key typed into the window of a search while it ran: handled once it has ended.
struct TypedKey {
  int keysym, original, state;
  std::string text;
};

struct Running {
  Fl_Window* window;
  BufferView* view;
  LongWorkKind kind;
  unsigned char* buf_start;
  int edits;
  double started, last_events, last_shown;
  bool stop, shown;
  std::vector<TypedKey> typed;
};
std::vector<Running> running;
Fl_Event_Dispatch outer_dispatch = nullptr;

// The keys of an ended search, typed again into its window from the event loop (the search
// was itself started by a key, whose handling has to end first).
struct TypedAgain {
  std::unique_ptr<Fl_Widget_Tracker> window;
  std::vector<TypedKey> keys;
};

// One key at a time: the loop of a prompt that a key ends leaves it before the next one.
void type_again(void* data) {
  std::unique_ptr<TypedAgain> again(static_cast<TypedAgain*>(data));
  if (again->window->deleted() || again->keys.empty()) return;
  TypedKey k = again->keys.front();
  again->keys.erase(again->keys.begin());
  Fl_Window* win = static_cast<Fl_Window*>(again->window->widget());
  if (!again->keys.empty()) Fl::add_timeout(0, type_again, again.release());
  static char none[] = "";
  Fl::e_keysym = k.keysym;
  Fl::e_original_keysym = k.original;
  Fl::e_state = k.state;
  Fl::e_text = &k.text[0];
  Fl::e_length = (int)k.text.size();
  Fl::handle(FL_KEYDOWN, win);
  Fl::e_text = none;
  Fl::e_length = 0;
}

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int while_working(int event, Fl_Window* win) {
  for (Running& r : running) {
    if (!win || win != r.window) continue;
    switch (event) {
      case FL_KEYDOWN:
      case FL_SHORTCUT:
        if (r.kind == LongWorkKind::kSave) {
          if (event == FL_KEYDOWN && !(Fl::event_key() >= FL_Shift_L && Fl::event_key() <= FL_Alt_R))
            r.view->message("Saving...");
        } else if ((Fl::event_state() & FL_CTRL) &&
                   (Fl::event_key() == 'g' || Fl::event_key() == 'G')) {
          r.stop = true;   // the keys typed before go with the search or load
          r.typed.clear();
        } else if (event == FL_KEYDOWN && !r.stop) {
          // Typed ahead into a file being opened: the text is not there yet, the key waits.
          if (r.kind == LongWorkKind::kLoad &&
              !(Fl::event_key() >= FL_Shift_L && Fl::event_key() <= FL_Alt_R))
            r.view->message("Loading...");
          r.typed.push_back({Fl::event_key(), Fl::event_original_key(), Fl::event_state(),
                             std::string(Fl::event_text(), (size_t)Fl::event_length())});
        }
        return 1;
      case FL_KEYUP:
      case FL_PUSH:
      case FL_RELEASE:
      case FL_DRAG:
      case FL_MOUSEWHEEL:
      case FL_CLOSE:   // the pane worked on must outlive its work
      case FL_DND_ENTER:
      case FL_PASTE:
        return 1;
      default:
        break;
    }
  }
  return outer_dispatch ? outer_dispatch(event, win) : Fl::handle_(event, win);
}

const double kShowAfter = 0.5, kShowEvery = 0.25, kEventsEvery = 0.02;

}  // namespace

bool long_work_step(BufferView& v, double done, LongWorkKind kind) {
  NuvWidget* w = dynamic_cast<NuvWidget*>(&v);
  if (!w || !Fl::first_window()) return true;
  if (done <= 0) {
    if (running.empty()) {
      outer_dispatch = Fl::event_dispatch();
      Fl::event_dispatch(while_working);
    }
    double t = seconds_now();
    running.push_back(
        {w->top_window(), &v, kind, v.buf_start, v.edit_count, t, t, 0, false, false, {}});
    return true;
  }
  Running* r = nullptr;
  for (Running& x : running)
    if (x.view == &v && x.kind == kind) r = &x;
  if (!r) return true;
  if (done >= 1) {
    if (r->shown) w->message(nullptr);
    if (!r->typed.empty() && r->window) {
      TypedAgain* again = new TypedAgain{std::make_unique<Fl_Widget_Tracker>(r->window),
                                         std::move(r->typed)};
      Fl::add_timeout(0, type_again, again);
    }
    running.erase(running.begin() + (r - running.data()));
    if (running.empty()) {
      Fl::event_dispatch(outer_dispatch);
      outer_dispatch = nullptr;
    }
    return true;
  }
  double t = seconds_now();
  if (t - r->last_events < kEventsEvery) return !r->stop;
  r->last_events = t;
  if (t - r->started >= kShowAfter && t - r->last_shown >= kShowEvery) {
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
  r->last_events = seconds_now();
  // Another window may have changed the text, which makes what was done so far no longer hold.
  // A load changes its own text, which nothing else may.
  if (kind != LongWorkKind::kLoad && (v.buf_start != r->buf_start || v.edit_count != r->edits))
    return false;
  return !r->stop;
}
