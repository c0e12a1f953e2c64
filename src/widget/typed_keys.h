#pragma once

#include <FL/Fl.H>

class Fl_Window;

// Keys reach the window they were typed into, in the order typed. The toolkit hands a key to
// whatever widget has its focus, which a window opened or a prompt shown meanwhile may have
// taken: before a key (or the focus coming back) is handled, the focus goes back to the widget
// that had it last in the key's window. A key typed into a window whose work lets events
// through between its slices is held; it and every key typed into that window after it are
// handled once the work ends, one at a time, in order, as if typed then.
namespace typed_keys {

// Watches the events of the display; once per process, before the first window takes keys.
void install();

// What the work running on a window does with a key typed into it.
enum class Busy { kNo, kHold, kDrop, kStop };
struct Key {
  unsigned keysym;   // unshifted
  bool ctrl;
  bool modifier;     // a Shift, Ctrl, Alt ... key alone
};
// Set by the work that lets events through: key null asks only whether the window (a top
// window) is busy (kNo or not). kStop: the key stops the work, and the keys held go with it.
extern Busy (*busy)(Fl_Window* window, const Key* key);

// Whether an event of the toolkit for a window (any, or none) waits while its work runs:
// clicks, keys, pastes, drops and closing it. Every filter of events asks first.
bool waits(int event, Fl_Window* window);

// Work that lets events through begins and ends (nested in what runs): no key held for any
// window is handled meanwhile, the command it belongs to may not have ended; at its end the
// keys held are handled from the event loop.
void work_begins();
void work_ends();

// A nested loop that waits for keys (a prompt's): while `waiting` holds, the keys held are
// handed to it; once it is false, the next one waits until what ran the loop has ended.
class KeyLoop {
public:
  KeyLoop(Fl_Widget* owner, const bool& waiting);   // waiting is owner's
  ~KeyLoop();
  KeyLoop(const KeyLoop&) = delete;
  KeyLoop& operator=(const KeyLoop&) = delete;
  bool takes_keys() const { return owner_.exists() && waiting_; }

private:
  mutable Fl_Widget_Tracker owner_;
  const bool& waiting_;
};

}  // namespace typed_keys
