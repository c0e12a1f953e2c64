#include <cstdarg>
#include <cstdio>

#include "shell/nuv_edit.h"
#include "widget/message_log.h"
#include "widget/nuv_widget.h"

int NuvWidget::quiet_messages = 0;
char NuvWidget::quiet_text[256];

// The status line of the owning editor window shows the text; one-line fields have none. Every
// message also goes to the message log.
void NuvWidget::message(const char* fmt, ...) {
  NuvEdit* window = !monoline && edit && edit->kind == 1 ? edit : nullptr;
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

void NuvWidget::age_message() {
  NuvEdit* window = !monoline && edit && edit->kind == 1 ? edit : nullptr;
  if (window && ++window->message_age >= 3) window->status_message(nullptr);
}
