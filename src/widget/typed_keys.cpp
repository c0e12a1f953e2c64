#include "widget/typed_keys.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/keysym.h>

#include <deque>
#include <memory>
#include <vector>

namespace typed_keys {

Busy (*busy)(Fl_Window* window, const Key* key) = nullptr;

void deliver_soon();   // the keys held are handled from the event loop

namespace {

// A key held, as the display sent it: handled later, the toolkit reads it as it would have.
struct Held {
  std::unique_ptr<Fl_Widget_Tracker> window;
  XEvent event;
};
std::deque<Held> held;

// The widget that had the focus last in each top window.
struct Focused {
  std::unique_ptr<Fl_Widget_Tracker> window, widget;
};
std::vector<Focused> focused;

// What runs now, innermost last: a held key being handled (null) or a loop waiting for keys.
// A held key goes only where the innermost waits for keys: a key that ends a prompt's loop is
// done, and its command with it, before the next key comes.
std::vector<const KeyLoop*> running;

Fl_Window* top_of(Window xid) {
  Fl_Window* w = fl_find(xid);
  return w ? w->top_window() : nullptr;
}

void remember_focus() {
  Fl_Widget* f = Fl::focus();
  Fl_Window* top = f ? f->top_window() : nullptr;
  for (size_t i = 0; i < focused.size();) {
    Focused& r = focused[i];
    if (!r.window->exists() || !r.widget->exists()) {
      focused.erase(focused.begin() + (long)i);
      continue;
    }
    if (top && r.window->widget() == top) {
      if (r.widget->widget() != f) r.widget = std::make_unique<Fl_Widget_Tracker>(f);
      top = nullptr;
    }
    i++;
  }
  if (top)
    focused.push_back({std::make_unique<Fl_Widget_Tracker>(top),
                       std::make_unique<Fl_Widget_Tracker>(f)});
}

// The focus back in the window typed into, where it was last.
void focus_into(Fl_Window* top, bool held = false) {
  // No focus at all as a key comes (a prompt just hidden, its command not yet ended) is left
  // to the toolkit: only a focus another window took is moved. A held key comes when what ran
  // before it has ended.
  if (!top || Fl::grab() || Fl::modal() || (!Fl::focus() && !held)) return;
  if (Fl::focus() && top->contains(Fl::focus())) return;
  for (Focused& r : focused) {
    if (r.window->widget() != top || !r.widget->exists()) continue;
    Fl_Widget* w = r.widget->widget();
    if (top->contains(w) && w->visible_r()) {
      if (!w->take_focus()) Fl::focus(w);
      return;
    }
  }
  top->take_focus();
}

bool has_held(const Fl_Window* top) {
  for (const Held& h : held)
    if (h.window->widget() == top) return true;
  return false;
}

void drop(const Fl_Window* top) {
  for (auto it = held.begin(); it != held.end();)
    it = it->window->widget() == top ? held.erase(it) : it + 1;
}

bool is_busy(Fl_Window* top) { return busy && busy(top, nullptr) != Busy::kNo; }

bool may_deliver() { return running.empty() || (running.back() && running.back()->takes_keys()); }

void deliver(void*) {
  if (!may_deliver()) return;   // asked again when what runs now ends
  auto it = held.begin();
  while (it != held.end()) {
    Fl_Window* top = static_cast<Fl_Window*>(it->window->widget());
    if (!top) {
      it = held.erase(it);
      continue;
    }
    // The first key held for a window not busy is the first typed into it.
    if (!is_busy(top)) break;
    ++it;
  }
  if (it == held.end()) return;
  XEvent event = it->event;
  held.erase(it);
  // Asked for now: a prompt the key opens takes the next keys in its own loop.
  deliver_soon();
  running.push_back(nullptr);
  // The toolkit hands the key to its focus: first back where it was in the key's window. The
  // key does not come through on_event again, and the keys the loops of its command see
  // meanwhile are new ones, held or let through as any other.
  if (event.type == KeyPress) focus_into(top_of(event.xkey.window), true);
  fl_handle(event);
  running.pop_back();
  deliver_soon();
}

int on_event(void* native, void*) {
  XEvent* xe = static_cast<XEvent*>(native);
  remember_focus();
  if (xe->type == FocusIn) {
    focus_into(top_of(xe->xfocus.window));
    return 0;
  }
  if (xe->type != KeyPress && xe->type != KeyRelease) return 0;
  Fl_Window* top = top_of(xe->xkey.window);
  if (!top) return 0;
  {
    Busy b = Busy::kNo;
    if (xe->type == KeyPress && busy) {
      KeySym sym = XLookupKeysym(&xe->xkey, 0);
      Key key = {(unsigned)sym, (xe->xkey.state & ControlMask) != 0, IsModifierKey(sym) != 0};
      b = busy(top, &key);
    } else if (is_busy(top)) {
      b = Busy::kHold;   // a release goes with its press
    }
    if (b == Busy::kStop) {
      drop(top);
      return 1;
    }
    if (b == Busy::kDrop) return 1;
    if (b == Busy::kHold || has_held(top)) {
      held.push_back({std::make_unique<Fl_Widget_Tracker>(top), *xe});
      return 1;
    }
  }
  focus_into(top);
  return 0;
}

}  // namespace

bool waits(int event, Fl_Window* window) {
  Fl_Window* top = window ? window->top_window() : nullptr;
  if (!top) top = window;
  if (!top || !is_busy(top)) return false;
  switch (event) {
    case FL_KEYDOWN:   // made by no display: the others are held before this
    case FL_SHORTCUT:
    case FL_KEYUP:
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_CLOSE:   // the pane worked on must outlive its work
    case FL_DND_ENTER:
    case FL_PASTE:
      return true;
    default:
      return false;
  }
}

void install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  Fl::add_system_handler(on_event, nullptr);
}

void work_begins() { running.push_back(nullptr); }

void work_ends() {
  if (!running.empty() && !running.back()) running.pop_back();
  deliver_soon();
}

void deliver_soon() {
  // Not whole_text's: the keys' own handling decides what they keep of the text.
  if (!held.empty() && !Fl::has_timeout(deliver)) Fl::add_timeout(0, deliver);
}

KeyLoop::KeyLoop(Fl_Widget* owner, const bool& waiting) : owner_(owner), waiting_(waiting) {
  running.push_back(this);
  deliver_soon();
}

KeyLoop::~KeyLoop() {
  for (size_t i = running.size(); i-- > 0;) {
    if (running[i] == this) {
      running.erase(running.begin() + (long)i);
      break;
    }
  }
  deliver_soon();
}

}  // namespace typed_keys
