/*
 * Sits before the toolkit's dispatch and decides, for each event and each key, which texts are
 * made whole first. KeyTexts follows one key to its command's end, raising
 * TextBuffer::slice_events only when no other command runs and lowering it at most once;
 * run_begins saves TextBuffer::typing and run_ends restores it, so the two must pair around the
 * run.
 */
#include "widget/gap_guard.h"

#include <FL/Fl.H>

#include "core/text/text_buffer.h"
#include "platform/event_filters.h"
#include "widget/nuv_widget.h"

namespace {

int guard(int event, Fl_Window* window) {
  // A key for an editing pane: its own handler tells typing from commands.
  const NuvWidget* pane = event == FL_KEYBOARD ? dynamic_cast<NuvWidget*>(Fl::focus()) : nullptr;
  // Any event other than a key, or a key with no editing pane focused, passes a null pane.
  texts_for_event(event, pane ? pane->buffer : nullptr);
  // The filter only prepares the texts; the toolkit's own dispatch then handles the event, and its
  // result is returned.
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
    // Clicks, pastes, drags and every other event make all texts whole before they are handled.
    default:
      TextBuffer::make_all_whole();
  }
}

void texts_for_key(const TextBuffer* pane, bool typing) {
  if (typing) TextBuffer::make_whole_but(pane);
  else TextBuffer::make_all_whole();
}

KeyTexts::KeyTexts(const TextBuffer* pane, bool typing,
                   void (*between_slices)(BufferView&, double))
    : pane_(pane), slice_events_(NuvWidget::commands_running == 0) {
  TextBuffer::between_slices = between_slices;
  if (slice_events_) TextBuffer::slice_events++;
  texts_for_key(pane, typing);
}

void KeyTexts::command_is(bool typing) {
  typing_ = typing;
  texts_for_key(pane_, typing);
  slice_events_unless(typing);
}

void KeyTexts::run_begins() {
  was_typing_ = TextBuffer::typing;
  TextBuffer::typing = typing_;
}

void KeyTexts::run_ends() { TextBuffer::typing = was_typing_; }

// Lowers the counter once only: after the drop the flag is false, so command_is(false) followed by
// the destructor lowers it once, not twice.
void KeyTexts::slice_events_unless(bool keep) {
  if (slice_events_ && !keep) TextBuffer::slice_events--;
  slice_events_ = slice_events_ && keep;
}

bool texts_travelling() { return TextBuffer::gap_travelling(); }
