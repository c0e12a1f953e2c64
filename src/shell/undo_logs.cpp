/*
 * Sets up the undo-log directory at start-up and keeps a one-time notice about it in file statics
 * until a window can show it. prepare_undo_logs fills the notice and decides whether recovered
 * buffers are offered. show_startup_notice must run once a window with a current pane exists, and
 * it schedules the offer through a timer. remove_undo_logs acts only when a directory was
 * accepted.
 */
#include "shell/undo_logs.h"

#include <FL/Fl.H>

#include <cstdio>
#include <string>

#include "prompt/query.h"
#include "shell/nuv_edit.h"
#include "shell/process_state.h"
#include "shell/recovered_buffers.h"
#include "core/text/home_prefix.h"
#include "widget/nuv_widget.h"
#include "core/text/undo_files.h"
#include "widget/whole_text_timers.h"

static std::string notice;
static bool offer_at_start = false;

// The directory as the user knows it: "~/..." under the home directory.
static std::string shown_path(const char* dir) {
  // If home_prefix gives 7 for "/home/u/.undo", the result is "~/.undo"; zero keeps the path as it
  // is.
  const size_t n = home_prefix(dir);
  return n > 0 ? "~" + std::string(dir + n) : std::string(dir);
}

void prepare_undo_logs() {
  // An unset or empty home directory falls back to the current directory.
  const char* home = NuvWidget::home_dir && *NuvWidget::home_dir ? NuvWidget::home_dir : ".";
  char dir[sizeof NuvWidget::undo_dir];
  std::string why;
  if (!undo_dir_path(home, _debug_mode, dir, sizeof dir)) {
    notice = "Undo logs in temporary files: the home directory path is too long";
  } else if (!prepare_undo_dir(dir, why)) {
    notice = "Undo logs in temporary files: " + shown_path(dir) + " not used, " + why;
  } else {
    // undo_dir stays empty on either failure; remove_undo_logs and unclose_window test its first
    // byte.
    snprintf(NuvWidget::undo_dir, sizeof NuvWidget::undo_dir, "%s", dir);
    const int kept = count_foreign_undo_logs(dir);
    if (kept > 0) {
      notice = "Undo logs of an earlier session kept in " + shown_path(dir) + " (" +
               std::to_string(kept) + (kept == 1 ? " file)" : " files)");
      // The list is offered only when the kept logs hold recovered buffers.
      offer_at_start = have_recovered_buffers();
      if (offer_at_start) notice += ": ^X^Y lists their text";
    }
  }
  if (!notice.empty()) fprintf(stderr, "nuvk: %s\n", notice.c_str());
}

// The list waits for the event loop, so that start-up ends first; a dialog already waiting in
// the window is let finish.
static int offer_window = -1;   // the window the notice went to

static void offer_cb(void*) {
  // The window is looked up by id because it may have closed meanwhile; the first window stands in
  // for it.
  NuvEdit* e = NuvEdit::of_id(offer_window);
  if (!e) e = NuvEdit::the_windows;
  if (!e) return;
  // A waiting prompt delays the offer, which is retried every half second.
  if (e->prompt() && e->prompt()->is_waiting()) {
    whole_text::repeat_timeout(0.5, offer_cb);
    return;
  }
  offer_recovered_buffers(e);
}

void show_startup_notice() {
  // The notice waits until a window with a current pane exists, and it is cleared once shown.
  if (notice.empty() || !NuvEdit::the_windows || !NuvEdit::the_windows->current) return;
  NuvEdit::the_windows->current->message("%s", notice.c_str());
  notice.clear();
  if (offer_at_start) {
    offer_window = NuvEdit::the_windows->id;
    whole_text::add_timeout(0.0, offer_cb);
  }
  offer_at_start = false;
}

void remove_undo_logs() {
  if (NuvWidget::undo_dir[0]) remove_own_undo_logs(NuvWidget::undo_dir);
}
