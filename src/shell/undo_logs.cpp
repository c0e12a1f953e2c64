#include "shell/undo_logs.h"

#include <cstdio>
#include <string>

#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "widget/home_prefix.h"
#include "widget/nuv_widget.h"
#include "widget/undo_files.h"

static std::string notice;

// The directory as the user knows it: "~/..." under the home directory.
static std::string shown_path(const char* dir) {
  const size_t n = home_prefix(dir);
  return n > 0 ? "~" + std::string(dir + n) : std::string(dir);
}

void prepare_undo_logs() {
  const char* home = NuvWidget::home_dir && *NuvWidget::home_dir ? NuvWidget::home_dir : ".";
  char dir[sizeof NuvWidget::undo_dir];
  std::string why;
  if (!undo_dir_path(home, _debug_mode, dir, sizeof dir)) {
    notice = "Undo logs in temporary files: the home directory path is too long";
  } else if (!prepare_undo_dir(dir, why)) {
    notice = "Undo logs in temporary files: " + shown_path(dir) + " not used, " + why;
  } else {
    snprintf(NuvWidget::undo_dir, sizeof NuvWidget::undo_dir, "%s", dir);
    const int kept = count_foreign_undo_logs(dir);
    if (kept > 0)
      notice = "Undo logs of an earlier session kept in " + shown_path(dir) + " (" +
               std::to_string(kept) + (kept == 1 ? " file)" : " files)");
  }
  if (!notice.empty()) fprintf(stderr, "nuvk: %s\n", notice.c_str());
}

void show_startup_notice() {
  if (notice.empty() || !NuvEdit::the_windows || !NuvEdit::the_windows->current) return;
  NuvEdit::the_windows->current->message("%s", notice.c_str());
  notice.clear();
}

void remove_undo_logs() {
  if (NuvWidget::undo_dir[0]) remove_own_undo_logs(NuvWidget::undo_dir);
}
