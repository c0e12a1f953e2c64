#include "widget/gap_guard.h"

#include <FL/Fl.H>

#include "platform/event_filters.h"
#include "widget/nuv_widget.h"

namespace {

int guard(int event, Fl_Window* window) {
  // A key for an editing pane: its own handler tells typing from commands.
  const NuvWidget* pane = event == FL_KEYBOARD ? dynamic_cast<NuvWidget*>(Fl::focus()) : nullptr;
  texts_for_event(event, pane ? pane->buffer : nullptr);
  return Fl::handle_(event, window);
}

}  // namespace

void install_gap_guard() { push_event_filter(guard); }

void texts_for_event(int event, const TextBuffer* pane, bool menu) {
  if (menu) {
    TextBuffer::make_all_whole();
    return;
  }
  switch (event) {
    case FL_NO_EVENT:
    case FL_MOVE:
    case FL_ENTER:
    case FL_LEAVE:
    case FL_FOCUS:
    case FL_UNFOCUS:
    case FL_KEYUP:
      if (pane) TextBuffer::make_whole_but(pane);
      break;
    case FL_KEYBOARD:
      TextBuffer::make_whole_but(pane);   // every text, when no editing pane takes the key
      break;
    default:
      TextBuffer::make_all_whole();
  }
}

void texts_for_key(const TextBuffer* pane, bool typing) {
  if (typing) TextBuffer::make_whole_but(pane);
  else TextBuffer::make_all_whole();
}
