#include <cstdarg>
#include <cstdio>

#include "widget/message_log.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

int NuvWidget::quiet_messages = 0;
char NuvWidget::quiet_text[256];

// The status line of the owning editor window shows the text; one-line fields have none. Every
// message also goes to the message log.
void NuvWidget::message(const char* fmt, ...) {
  PaneWindow* window = !monoline && edit && edit->is_editor() ? edit : nullptr;
  if (!fmt) {
    if (window && !quiet_messages) window->status_message(nullptr);
    return;
  }
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  log_status_message(text);
  if (quiet_messages > 0) {
    snprintf(quiet_text, sizeof quiet_text, "%s", text);
    return;
  }
  if (window) window->status_message(text);
}
