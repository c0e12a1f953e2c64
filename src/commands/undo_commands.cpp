#include <FL/Fl.H>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "commands/dispatch_state.h"
#include "commands/text_scan.h"
#include "core/modes/colouring.h"
#include "modes/option_editors.h"
#include "prompt/query.h"
#include "widget/pane_window.h"

// undo and redo over the undo log, the line and word counters, insert-fontname and
// insert-colour.

bool NuvWidget::undo_redo(int n, bool redo) {
  // A held text may not change, and a load writes its log meanwhile.
  if (refused_read_only() || refused_busy()) return false;
  // An undone load empties the pane and takes the name away: the message says what went.
  const std::string loaded = short_name ? short_name : file_name ? file_name : "";
  bool file_event = false, any_file_event = false;
  bool first = redo ? redo_block(file_event) : undo_block(file_event);
  any_file_event = file_event;
  int done = first ? 1 : 0;
  while (first && done < n) {
    file_event = false;
    if (!(redo ? redo_block(file_event) : undo_block(file_event))) break;
    any_file_event |= file_event;
    done++;
  }
  if (done < n || !first) message(redo ? "Top of Undo Stack" : "Bottom of Undo Stack");
  else if (!redo && any_file_event && !loaded.empty()) message("Undid: load of %s", loaded.c_str());
  if (done > 0 && edit && edit->is_editor())
    filter_buffer(mode, this, buf_start, attr_start, buf_end);
  if (any_file_event && file_name && *file_name) {
    // The name may be another file's again: its permissions decide.
    read_only = access(file_name, F_OK) == 0 && access(file_name, W_OK) != 0;
    if (modified_cb) modified_cb(this, modified);
    if (first)
      for (BufferView* v : buffer->views) v->refresh();
  }
  col_stale = 1;
  return first;
}

bool NuvWidget::undo(int numarg, void*) { return undo_redo(numarg, false); }
bool NuvWidget::redo(int numarg, void*) { return undo_redo(numarg, true); }

bool NuvWidget::undo_history_cmd(int, void*) {
  undo_history();
  return false;
}

bool NuvWidget::line_counter(int, void*) {
  if (!table_current()) make_lines(false);
  set_cur_line();
  int here = 1, total = 1;
  if (!soft_wrap) {
    here = cur_line + 1;
    total = n_lines;
  } else {
    for (const unsigned char* p = buf_start; p < buf_end; p++)
      if (*p == '\n' && attr_start[p - buf_start] != kSoftBreak) {
        total++;
        if (p < point) here++;
      }
  }
  // A final line end opens no further line.
  if (buf_end > buf_start && buf_end[-1] == '\n' && !is_soft_break(buf_end - 1)) total--;
  // The lines are counted as a file's are (an empty buffer is one empty line); the place after
  // a final line end belongs to the last line.
  if (total < 1) total = 1;
  if (here > total) here = total;
  message("%d / %d", here, total);
  return false;
}

bool NuvWidget::word_counter(int, void*) {
  bool selection = sel_start && sel_end && sel_start != sel_end;
  const unsigned char *a, *b;
  if (selection) {
    a = sel_start;
    b = sel_end;
  } else {
    a = mark() ? mark() : point;
    b = point;
  }
  if (a > b) std::swap(a, b);
  // The byte at the upper end counts; the sentinel newline after the text may be it.
  auto white = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; };
  int count = 0;
  bool in_word = false, counted_start = false;
  for (const unsigned char* p = a; p <= b && p <= buf_end; p++) {
    if (white(*p)) {
      if (in_word && counted_start) count++;
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      counted_start = white(p[-1]);
    }
  }
  message("%d words in the %s", count, selection ? "selection" : "region");
  return false;
}

bool NuvWidget::insert_fontname(int, void*) {
  if (!edit || !edit->is_editor() || !edit->prompt() || refused_read_only()) return false;
  int n = Fl::set_fonts("*-");
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) {
    const char* f = Fl::get_font_name((Fl_Font)i);
    if (f && *f) names.push_back(std::string(f).substr(0, 63));
  }
  std::vector<char*> items;
  for (std::string& s : names) items.push_back(s.data());
  items.push_back(nullptr);
  Query* q = edit->prompt();
  q->set_list_font(Query::list_font_size);
  const char* chosen = q->show("Choose Font:", kQueryItems, "", "", false, false, nullptr,
                               items.data(), false);
  take_focus();
  if (!chosen || !*chosen) return false;
  std::string name = chosen;
  dispatch->last_step.set(&NuvWidget::insert_string_cmd, (int)name.size(), name.c_str());
  if (!editing_preamble(true)) return false;
  return insert_string((const unsigned char*)name.data(), (int)name.size());
}

namespace {
int hex_digits(const unsigned char* p) {
  int n = 0;
  while (isxdigit(p[n])) n++;
  return n;
}

// The colour written on the cursor's line: its first '#' followed by hexadecimal digits, and
// a second one after blanks; null when the line has none. len: the bytes replaced.
unsigned char* colour_on_line(unsigned char* point, unsigned char* buf_start, unsigned char* buf_end,
                              int& len, bool& two) {
  unsigned char* a = point;
  while (a > buf_start && a[-1] != '\n') a--;
  for (unsigned char* p = a; p < buf_end && *p != '\n'; p++) {
    if (*p != '#' || !hex_digits(p + 1)) continue;
    len = 1 + hex_digits(p + 1);
    unsigned char* q = p + len;
    while (*q == ' ' || *q == '\t') q++;
    two = *q == '#' && hex_digits(q + 1);
    // Two colours are replaced with the blanks between them; what follows them stays.
    if (two) len = (int)(q + 1 + hex_digits(q + 1) - p);
    return p;
  }
  return nullptr;
}
}  // namespace

bool NuvWidget::insert_colour(int, void*) {
  if (refused_read_only()) return false;
  uint32_t colour = 0x80808000, second = 0;
  bool two = false;
  int len = 0;
  std::string title = "Choose colour";
  if (const unsigned char* hash = colour_on_line(point, buf_start, buf_end, len, two)) {
    unsigned a = 0, b = 0;
    sscanf((const char*)hash + 1, "%x #%x", &a, &b);
    colour = a << 8;
    second = b << 8;
    const unsigned char* start = hash;
    while (start > buf_start && start[-1] != '\n') start--;
    char word[256];
    if (sscanf(std::string((const char*)start, (size_t)(hash - start)).c_str(), "%255s", word) == 1) title = word;
  }
  const char* text = edit_rgb_option(title.c_str(), &colour, two ? &second : nullptr);
  take_focus();
  if (!text) return false;
  std::string chosen = text;
  if (!editing_preamble(true)) return false;
  // Only the colours go: a '#' that starts no colour (a comment) stays with what follows it.
  if (unsigned char* hash = colour_on_line(point, buf_start, buf_end, len, two)) {
    move_point_to(hash);
    delete_char(len);
  }
  bool ok = insert_string((const unsigned char*)chosen.data(), (int)chosen.size());
  dispatch->last_step.clear();               // repeat-command does not open the chooser again
  return ok;
}
