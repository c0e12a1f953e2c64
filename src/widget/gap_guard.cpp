#include "widget/gap_guard.h"

#include <FL/Fl.H>

#include "platform/event_filters.h"
#include "widget/nuv_widget.h"

namespace {

int guard(int event, Fl_Window* window) {
  if (TextBuffer::gap_owner()) {
    switch (event) {
      case FL_NO_EVENT:
      case FL_MOVE:
      case FL_ENTER:
      case FL_LEAVE:
      case FL_FOCUS:
      case FL_UNFOCUS:
      case FL_KEYUP:
        break;
      case FL_KEYBOARD:
        // A key for an editing pane: its own handler tells typing from commands.
        if (dynamic_cast<NuvWidget*>(Fl::focus())) break;
        TextBuffer::close_open_gap();
        break;
      default:
        TextBuffer::close_open_gap();
    }
  }
  return Fl::handle_(event, window);
}

}  // namespace

void install_gap_guard() { push_event_filter(guard); }
