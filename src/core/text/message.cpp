#include <cstdarg>
#include <cstdio>

#include "core/text/message_log.h"
#include "core/text/buffer_view.h"

int BufferView::quiet_messages = 0;
char BufferView::quiet_text[256];

// Every message goes to the message log; whatever shows the view shows it too.
void BufferView::message(const char* fmt, ...) {
  if (!fmt) {
    if (!quiet_messages) show_message(nullptr);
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
  show_message(text);
}

