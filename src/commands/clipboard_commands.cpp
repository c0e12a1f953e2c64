#include <FL/Fl.H>
#include <FL/x.H>

#include "commands/text_scan.h"

// The system clipboard. It exists only with a display: without one these commands say so.

namespace {

bool have_clipboard(NuvWidget& w) {
  if (fl_display) return true;
  w.message("There is no clipboard without a display");
  return false;
}

}  // namespace

bool NuvWidget::copy_cmd(int, void*) {
  unsigned char* lo = sel_start < sel_end ? sel_start : sel_end;
  unsigned char* hi = sel_start < sel_end ? sel_end : sel_start;
  if (!sel_start || !sel_end || lo == hi || lo < buf_start || hi > buf_end) {
    message("No selection.");
    return false;
  }
  if (!have_clipboard(*this)) return false;
  copy_to_clipboard(lo, (int)(hi - lo));
  return true;
}

// The text comes back as a paste event, which inserts it.
bool NuvWidget::paste_cmd(int, void*) {
  if (!can_edit_here() || !have_clipboard(*this)) return false;
  Fl::paste(*this, 1, Fl::clipboard_plain_text);
  return true;
}

// Its result is false even when the text was copied, like the toggles'.
bool NuvWidget::copy_buffer(int, void*) {
  if (!have_clipboard(*this)) return false;
  copy_to_clipboard(buf_start, (int)length());
  message("Buffer copied to the clipboard");
  return false;
}
