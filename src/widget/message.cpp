#include <cstdarg>
#include <cstdio>

#include "widget/message_log.h"
#include "widget/nuv_widget.h"

// The status line of the owning window shows the text; one-line fields have none. Until the
// editor window exists, the text only reaches the message log.
void NuvWidget::message(const char* fmt, ...) {
  if (!fmt) return;
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  log_status_message(text);
}
