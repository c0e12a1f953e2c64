/*
 * Gets a path for a command from a text argument (made absolute), from the native file selector
 * when enabled, or from the pane's prompt, and returns it in a static buffer that the next call
 * overwrites; null means cancelled or too long.
 */
#include <cstring>
#include <string>

#include "core/text/files.h"
#include "prompt/query.h"
#include "widget/command_args.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

const char* NuvWidget::choose_path(void* arg, const char* prompt, const char* title) {
  static char chosen[Query::kAnswerSize];
  std::string path;
  if (is_text_arg(arg)) {
    if (!clean_arg((const char*)arg, path)) return nullptr;
    // A relative name is taken from the current directory, so that the buffer's name is
    // absolute like those the prompt gives.
    const char* abs = Query::abspath(nullptr, path.c_str());
    // An empty result from abspath is taken to mean the name did not fit.
    if (!*abs) {
      message("File name too long: %.200s", path.c_str());
      return nullptr;
    }
    path = abs;
  } else if (file_options.use_native_fsel) {
    const char* p = native_fsel(title, "*", 0, nullptr);
    if (!p) return nullptr;
    path = p;
  } else {
    if (!edit || !edit->prompt()) return nullptr;
    Query* q = edit->prompt();
    q->set_list_font(Query::list_font_size);
    const char* p = q->show(prompt, kQueryFileName, "*", "", false, false, cur_dir, nullptr, false);
    if (!p) return nullptr;
    path = p;
  }
  // The path and its terminating zero must fit into chosen.
  if (path.size() >= sizeof chosen) {
    message("File name too long: %.200s", path.c_str());
    return nullptr;
  }
  memcpy(chosen, path.c_str(), path.size() + 1);
  return chosen;
}
