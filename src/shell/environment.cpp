/*
 * Reads the user's environment into process-wide values of NuvWidget and NuvEdit. HOME and USER
 * fall back to the password entry of the effective user, and LANG is split by parse_lang.
 */
#include "shell/environment.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

void parse_lang(const char* lang, char out_lang[3], char* charset, size_t charset_size) {
  // Examples: "fr_FR.UTF-8" gives "fr" and "UTF-8"; "de" gives "de" and ISO-8859-1; a one-letter
  // value counts as unset.
  if (!lang || !*lang || strcmp(lang, "C") == 0 || strcmp(lang, "POSIX") == 0 || !lang[1]) {
    strcpy(out_lang, "en");
    snprintf(charset, charset_size, "%s", "ISO-8859-1");
    return;
  }
  // "C.UTF-8" names no language but a character set: typed accents are then written in UTF-8.
  if (strncmp(lang, "C.", 2) == 0) {
    strcpy(out_lang, "en");
    snprintf(charset, charset_size, "%s", lang[2] ? lang + 2 : "ISO-8859-1");
    return;
  }
  out_lang[0] = lang[0];
  out_lang[1] = lang[1];
  out_lang[2] = 0;
  const char* dot = strchr(lang, '.');
  snprintf(charset, charset_size, "%s", dot ? dot + 1 : "ISO-8859-1");
}

static char* copy_text(const char* s) {
  char* copy = new char[strlen(s) + 1];
  strcpy(copy, s);
  return copy;
}

void read_environment() {
  const struct passwd* pw = getpwuid(geteuid());
  const char* home = getenv("HOME");
  if (!home || !*home) home = pw ? pw->pw_dir : "/";
  const char* user = getenv("USER");
  if (!user || !*user) user = pw ? pw->pw_name : "";
  // The previous copies are freed first, so a second call replaces them without leaking.
  delete[] NuvWidget::home_dir;
  delete[] NuvWidget::user_name;
  NuvWidget::home_dir = copy_text(home);
  NuvWidget::user_name = copy_text(user);
  parse_lang(getenv("LANG"), NuvWidget::user_lang, NuvWidget::user_charset,
             sizeof NuvWidget::user_charset);
  if (gethostname(NuvEdit::hostname, sizeof NuvEdit::hostname) != 0) NuvEdit::hostname[0] = 0;
  // gethostname may leave a truncated name unterminated, hence the forced final zero.
  NuvEdit::hostname[sizeof NuvEdit::hostname - 1] = 0;
  NuvWidget::user_admin = geteuid() == 0;
  NuvWidget::os_type = "Linux";
}
