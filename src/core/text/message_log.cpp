/*
 * Three test hooks, each opening its file on every call and closing it at once; an unset or empty
 * variable, or a file that will not open, makes the call do nothing.
 */
#include "core/text/message_log.h"

#include <cstdio>
#include <cstdlib>

void log_status_message(const char* text) {
  const char* path = getenv("NUVK_MESSAGE_LOG");
  if (!path || !*path || !text) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, "%s\n", text);
  fclose(f);
}

void log_status_line(const char* text) {
  const char* path = getenv("NUVK_STATUS_LINE");
  if (!path || !*path) return;
  // Mode "w" empties the file each time, so it holds only the latest line.
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%s\n", text ? text : "");
  fclose(f);
}

void log_prompt_event(const char* what, const char* label) {
  const char* path = getenv("NUVK_PROMPT_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  if (label) fprintf(f, "%s %s\n", what, label);
  else fprintf(f, "%s\n", what);
  fclose(f);
}
