#include <cstdlib>
#include <cstring>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/pointer_warp.h"
#include "widget/events.h"
#include "widget/key_translation.h"
#include "widget/key_codes.h"
#include "widget/menu_nuv.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"
#include "core/text/line_ends.h"
#include "core/text/raw_ranges.h"
#include "widget/uri_list.h"
#include "widget/gap_guard.h"
#include "widget/whole_text_timers.h"

bool NuvWidget::multiple_click = false;
bool NuvWidget::word_select = false;
bool NuvWidget::line_select = false;
char* NuvWidget::clipboard_buffer = nullptr;
int NuvWidget::clipboard_buffer_len = 0;

namespace {

void hand_to_dispatcher(NuvWidget* w, int code) { w->key_to_command(code); }

// One pointer exists, so one click run, drag or lift grab is in progress at a time.
uint64_t bpress_time = 0;
int nb_pushes = 0;
int active_button = 0;
int the_button_pressed = -1;
int64_t position_when_pressed = 0;   // from the cursor to where a release puts it
bool in_sbar = false;                // the press was in the lift column
bool in_lift = false;                // ... and grabbed the thumb
int lift_offset = 0;
int vsh = 0, hsh = 0;                // first line and horizontal scroll at a right press

bool is_delimiter(const char* delims, unsigned char c) {
  return c == 0 || strchr(delims, (char)c) != nullptr;
}

}  // namespace

void (*NuvWidget::key_handler)(NuvWidget*, int) = hand_to_dispatcher;

// --- keys ------------------------------------------------------------------------------------

void NuvWidget::key_pressed(int key, int c) {
  int code = translate_key(key, mod_state, c);
  if (code < 0) {
    // explain-key answers every key, also one that runs nothing.
    if (explaining_keys() && !is_modifier_key(key)) {
      char name[32];
      codeless_key_name(key, mod_state, name, (int)sizeof name);
      explain_typed_key(name, &NuvWidget::unbound_command);
    }
    return;
  }
  if (key_handler) key_handler(this, code);
  redraw();
}

void NuvWidget::key_press(int key, int event_state, const char* text, int len) {
  int m = key_modifiers(event_state);
  // A pop-up key is a modifier pressed alone: it has no text, and translation drops it.
  if (pop_key(key, m)) return;
  if (key_types_text(key, m, text, len)) {
    mod_state = m;
    clipboard_request = false;
    if (!explaining_keys()) {
      // a character of any script is a typed key like a Latin-1 letter, its text aside
      type_text(text, len);
    } else if (len == 1) {
      key_to_command((unsigned char)text[0]);   // a typed character is explained as its key
    } else {
      explain_typed_text(text, len);
    }
    return;
  }
  int c = key_char(key, m, text, len);
  if (c == keys::kTab) m &= ~kKeyCtrl;
  mod_state = m;
  clipboard_request = false;
  key_pressed(key, c);
}

// Enough editing to try a pane without the key dispatcher and its keymaps (a test host uses
// it): printable and Latin-1 codes insert themselves; Return, Tab, BackSpace, Delete and the
// arrows do what they say.
bool NuvWidget::interim_self_insert(int code) {
  drawing.follow_cursor = true;
  auto vertical = [this](bool down) {
    if (col_stale) {
      cur_col = get_column(cursor_line_start(), point);
      col_stale = 0;
    }
    return down ? next_line(1) : previous_line(1);
  };
  switch (code) {
    case keys::kLeft: return backward_char(1) && (col_stale = 1);
    case keys::kRight: return forward_char(1) && (col_stale = 1);
    case keys::kUp: return vertical(false);
    case keys::kDown: return vertical(true);
  }
  if (read_only) return false;
  unsigned char b = (unsigned char)code;
  switch (code) {
    case keys::kBackSpace:
      if (point <= buf_start) return false;
      move_point_to(point - 1);
      return delete_char(1);
    case keys::kDelete:
      return delete_char(1);
    case keys::kReturn:
      if (no_newline) return false;
      b = '\n';
      return insert_string(&b, 1);
    case keys::kTab:
      return insert_string(&b, 1);
  }
  if ((code >= keys::kSpace && code < keys::kDelete) ||
      (code >= keys::kFirstLatin1 && code <= keys::kLastLatin1))
    return insert_string(&b, 1);
  return false;
}

// --- the wheel and panning -------------------------------------------------------------------

// n > 0: the text moves up n lines and the cursor down with it, as far as it can; n <= 0: the
// text moves down -n lines. False when the view cannot move that way.
bool NuvWidget::interim_scroll(int n) {
  if (!table_current()) make_lines(false);
  if (cur_line < 0) set_cur_line();
  if (col_stale) {
    cur_col = get_column(cursor_line_start(), point);
    col_stale = 0;
  }
  if (n > 0) {
    if (top_line >= n_lines - 1) return false;
    int k = n < n_lines - cur_line - 1 ? n : n_lines - cur_line - 1;
    if (k > 0 && !next_line(k)) return false;
    top_line += n;
    if (top_line > n_lines - 1) top_line = n_lines - 1;
    return true;
  }
  n = -n;
  if (top_line == 0) return false;
  int old = top_line;
  top_line = top_line > n ? top_line - n : 0;
  int k = n < old ? n : old;
  if (k > cur_line) k = cur_line;
  if (k > 0) previous_line(k);
  return true;
}

void NuvWidget::shape_handler(void* widget) {
  NuvWidget* w = (NuvWidget*)widget;
  if (!w->drawing.show_overview) return;
  w->drawing.show_overview = false;
  w->redraw();
}

// --- the mouse -------------------------------------------------------------------------------

void NuvWidget::button_pressed(int button, int x, int y) {
  if (button == 1) {
    if (x < w() - draw_options.lift_width) {
      unsigned char* p = coords2pos(x, y);
      sel_start = sel_end = p;
      sel_shown = 1;                       // what a drag selects shows as it grows
      position_when_pressed = p - point;   // nothing moves until the release
      return;
    }
    position_when_pressed = 0;
    in_sbar = true;
    double td, sd;
    lift_geometry(td, sd);
    int t = (int)td, s = (int)sd;
    in_lift = true;
    if (y >= t - 30 && y <= t + s + 30) {
      drawing.lift_pointer = 2;
      lift_offset = y - t - 1;
      mouse_drag(1, x, y);
      redraw();
    } else {
      // a page towards the press
      lift_offset = (y - t - 1) + (t > y ? s : -s);
      mouse_drag(1, x, y);
      in_lift = false;
    }
    return;
  }
  if (button == 2) {
    // X11 keeps the middle-button text in the primary selection, the toolkit's source 0
    Fl::paste(*this, 0, Fl::clipboard_plain_text);
    return;
  }
  if (button == 3 && !monoline) {
    if (sel_start == sel_end) {
      between_events.press_x = x;
      between_events.press_y = y;
      vsh = top_line;
      hsh = h_scroll;
      position_when_pressed = 0;   // a right drag pans
      return;
    }
    unsigned char* p = coords2pos(x, y);
    if (sel_start < sel_end) {
      if (p > sel_end) sel_end = p;
      else if (p < sel_start) sel_start = p;
    } else {
      if (p < sel_end) sel_end = p;
      else if (p > sel_start) sel_start = p;
    }
    sel_shown = 1;
    position_when_pressed = p - point;
    redraw();
  }
}

void NuvWidget::mouse_drag(int button, int x, int y) {
  if (button == 3 && position_when_pressed == 0 && !monoline) {
    int lh = line_height > 0 ? line_height : 1;
    int target = vsh - (y - between_events.press_y) / lh;
    int hs = hsh - x + between_events.press_x;
    if (hs < 0) hs = 0;
    bool changed = false;
    if (hs < 2 * w() && hs != h_scroll) {
      h_scroll = hs;
      drawing.follow_cursor = false;
      changed = true;
    }
    if (target > top_line) {
      if (interim_scroll(1)) {
        redraw();
        return;
      }
    } else if (target < top_line) {
      if (interim_scroll(-1)) {
        redraw();
        return;
      }
    }
    if (changed) redraw();
    return;
  }
  if (button == 1 && in_lift) {
    double track = h() - 8;
    int L = n_lines;
    int target = track > 0 ? (int)((double)(y - lift_offset) * (L - 1) / track) : 0;
    if (target > L - 1) target = L - 1;
    if (target < 0) target = 0;
    if (target != top_line) interim_scroll(target - top_line);
    drawing.show_overview = true;
    redraw();
    return;
  }
  if (button != 1 || in_sbar || !sel_start) return;
  unsigned char* p = coords2pos(x, y);
  if (line_select) {
    if (p > sel_start) {
      if (*sel_start == '\n' && sel_start < buf_end) sel_start = beginning_of_line(sel_start);
      unsigned char* e = (unsigned char*)memchr(p, '\n', (size_t)(buf_end - p));
      sel_end = e ? e + 1 : buf_end;
      if (sel_end > buf_end) sel_end = buf_end;
    } else {
      sel_start = end_of_line(sel_start);
      sel_end = beginning_of_line(p);
    }
  } else if (word_select) {
    const char* d = word_delimiters();
    unsigned char* s = sel_start;
    unsigned char* e = p;
    if (p > sel_start) {
      if (is_delimiter(d, *s))
        while (s > buf_start && is_delimiter(d, s[-1])) s--;
      while (s > buf_start && !is_delimiter(d, s[-1])) s--;
      while (e < buf_end && is_delimiter(d, *e) && *e != '\n') e++;
      if (e < buf_end && *e != '\n')
        while (e < buf_end && !is_delimiter(d, *e)) e++;
    } else {
      while (s < buf_end && !is_delimiter(d, *s)) s++;
      while (e > buf_start && is_delimiter(d, e[-1]) && e[-1] != '\n') e--;
      if (e > buf_start && e[-1] != '\n')
        while (e > buf_start && !is_delimiter(d, e[-1])) e--;
    }
    sel_start = s;
    sel_end = e;
  } else {
    sel_end = p;
  }
  position_when_pressed = sel_end - point;
  redraw();
}

bool NuvWidget::select_word(unsigned char* pos) {
  if (!pos || pos < buf_start || pos > buf_end) return false;
  const char* d = word_delimiters();
  if (pos == buf_end || is_delimiter(d, *pos)) return false;
  unsigned char* s = pos;
  while (s > buf_start && !is_delimiter(d, s[-1])) s--;
  unsigned char* e = pos;
  while (e < buf_end && !is_delimiter(d, *e)) e++;
  sel_start = s;
  sel_end = e;
  sel_shown = 1;
  redraw();
  return true;
}

void NuvWidget::select_line(unsigned char* pos) {
  if (!pos || pos < buf_start || pos > buf_end) return;
  sel_start = beginning_of_line(pos);
  sel_end = end_of_line(pos);
  sel_shown = 1;
  redraw();
}

void NuvWidget::double_click(int button, int x, int y) {
  if (button != 1) {
    multiple_click = true;
    return;
  }
  // The press position: after a run restarts (a fourth press) the selection start is no
  // longer where the pointer is.
  if (!select_word(coords2pos(x, y))) return;
  word_select = true;
  if (event_options.select_do_copy != (mod_state == kKeyShift))
    copy_to_clipboard(sel_start, (int)(sel_end - sel_start));
  position_when_pressed = sel_end - point;
}

void NuvWidget::triple_click(int button, int x, int y) {
  if (button != 1) {
    multiple_click = true;
    return;
  }
  line_select = true;
  select_line(coords2pos(x, y));
  if (event_options.select_do_copy != (mod_state == kKeyShift))
    copy_to_clipboard(sel_start, (int)(sel_end - sel_start));
  position_when_pressed = sel_end - point;
}

void NuvWidget::button_released(int button, int x, int y) {
  if (in_sbar) {
    in_sbar = false;
    in_lift = false;
    drawing.lift_pointer = 1;
    redraw();
    return;
  }
  if (button != 1) return;
  if (position_when_pressed == 0 && sel_start == sel_end) {
    sel_shown = 0;
    redraw();
    return;
  }
  move_point_to(point + position_when_pressed);
  col_stale = 1;
  drawing.follow_cursor = true;
  if (sel_start && sel_start != sel_end) {
    sel_shown = 1;
    if (event_options.select_do_copy != (mod_state == kKeyShift)) {
      unsigned char* lo = sel_start < sel_end ? sel_start : sel_end;
      unsigned char* hi = sel_start < sel_end ? sel_end : sel_start;
      copy_to_clipboard(lo, (int)(hi - lo));
    }
  } else {
    sel_shown = 0;
  }
  redraw();
}

// --- the clipboard ---------------------------------------------------------------------------

void NuvWidget::copy_to_clipboard(unsigned char* from, int len) {
  if (!from || len <= 0) return;
  NuvWidget* owner = selection_owner;
  if (owner && owner != this && owner->sel_start != owner->sel_end) {
    owner->sel_start = owner->sel_end = nullptr;
    owner->sel_shown = 0;
    owner->redraw();
  }
  selection_owner = this;
  // Soft breaks stand for blanks: the copy shows them as such. They are turned into blanks
  // for the conversion and back at once (nothing runs in between), since the raw bytes are
  // known only at their place in the buffer.
  unsigned char* out = (unsigned char*)malloc((size_t)len * 4 + 1);
  if (!out) {
    message("Cannot allocate %d bytes for the clipboard", len * 4 + 1);
    return;
  }
  int64_t n;
  if (from >= buf_start && from + len <= buf_end) {
    unsigned char* p = buf_start + (from - buf_start);
    const unsigned char* a = attr_start + (from - buf_start);
    for (int i = 0; i < len; i++)
      if (p[i] == '\n' && a[i] == kSoftBreak) p[i] = ' ';
    n = to_utf8(p, len, out, false);
    for (int i = 0; i < len; i++)
      if (p[i] == ' ' && a[i] == kSoftBreak) p[i] = '\n';
  } else {
    n = iso2utf8(from, out, len);
  }
  if (fl_display) {
    Fl::copy((const char*)out, (int)n, 0, Fl::clipboard_plain_text);
    Fl::copy((const char*)out, (int)n, 1, Fl::clipboard_plain_text);
  }
  free(out);
}

void NuvWidget::paste(const char* text, int len) {
  if (!text || len <= 0 || refused_read_only() || refused_busy()) return;
  insert_received(text, len);
  if (after_paste_cb) after_paste_cb(this, 1, 0, 0);
  drawing.follow_cursor = true;
  redraw();
}

bool NuvWidget::insert_received(const char* text, int len) {
  unsigned char* buf = (unsigned char*)malloc((size_t)len + 16);
  if (!buf) {
    message("Cannot allocate %d bytes for the text", len + 16);
    return false;
  }
  RawRanges found;   // the characters with no one-byte code, kept as their UTF-8
  int n = utf2iso((const unsigned char*)text, buf, len, &found);
  buf[n] = 0;
  // as the command insert-string: it replaces a selection
  bool ok = n > 0 && insert_string_cmd(n, buf);
  if (ok) {
    int64_t inserted = (int64_t)strnlen((const char*)buf, (size_t)n);
    // In a CR-LF line of a file that keeps its CR bytes the text went in with a CR before
    // each newline: its characters lie further on by the CRs before them.
    const std::string ended = crlf_ended(buf, (size_t)inserted);
    if ((int64_t)ended.size() != inserted && point - buf_start >= (int64_t)ended.size() &&
        !memcmp(point - ended.size(), ended.data(), ended.size())) {
      for (int64_t i = inserted - 1; i >= 0; i--)
        if (buf[i] == '\n' && (i == 0 || buf[i - 1] != '\r')) found.on_insert(i, 1);
      inserted = (int64_t)ended.size();
    }
    mark_raw(point - buf_start - inserted, inserted, found);
  }
  free(buf);
  return ok;
}

// In an editor window read-file opens a dropped file: into an empty pane, else into a new tab.
// A pane of no editor window has no tabs: only an empty one takes the file.
bool NuvWidget::open_dropped(const char* name) {
  if (edit && edit->is_editor()) return read_file(1, const_cast<char*>(name));
  if (file_name || buf_end != buf_start) {
    message("Cannot open %s here: this pane already holds a text", name);
    return false;
  }
  return load_file(name);
}

void NuvWidget::warp_pointer() {
  Fl::check();
  Fl_Window* win = top_window();
  if (!win) return;
  warp_pointer_to(win->x() + win->w() / 2, win->y() + win->h() / 2);
}

// --- the toolkit's events --------------------------------------------------------------------

int NuvWidget::handle(int event) {
  int prev_event = between_events.last_event;
  int ex = Fl::event_x() - x(), ey = Fl::event_y() - y();
  int result = 1;
  texts_for_event(event, buffer, menu != nullptr);
  if (menu && event != FL_FOCUS && event != FL_UNFOCUS) {
    // An open menu takes the keys it knows and the clicks on it; another key or a click
    // elsewhere closes it and then does what it does.
    mod_state = key_modifiers(Fl::event_state());
    int closing = 1;
    if (event == FL_KEYBOARD) {
      int key = Fl::event_key();
      if (!is_function_key(key) && Fl::event_length() > 0)
        key = (unsigned char)Fl::event_text()[0];
      closing = menu->keyboard(key);
    } else if (event == FL_PUSH) {
      const int item = menu->item_at(Fl::event_x(), Fl::event_y());
      if (item >= 0) {
        menu->current = item;
        if (menu->callback) menu->callback(item, menu);
        closing = 0;
        between_events.swallow_release = true;
      } else if (!menu->contains(Fl::event_x(), Fl::event_y())) {
        closing = 2;
      }
    } else {
      return Fl_Widget::handle(event);
    }
    if (closing == 1) return 1;
    delete menu;
    menu = nullptr;
    redraw();
    if (closing == 0) return 1;
  }
  if (explaining_keys() &&
      (event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_MOVE ||
       event == FL_MOUSEWHEEL || event == FL_PASTE))
    return 1;   // only keys are explained
  switch (event) {
    case FL_KEYBOARD:
      key_press(Fl::event_key(), Fl::event_state(), Fl::event_text(), Fl::event_length());
      break;
    case FL_KEYUP:
      mod_state = key_modifiers(Fl::event_state());
      break;
    case FL_PUSH: {
      mod_state = key_modifiers(Fl::event_state());
      cancel_pending_keys();
      int button = Fl::event_button();
      if (button == FL_LEFT_MOUSE && mod_state == kKeyMeta) button = 3;
      if (prev_event == FL_SHOW || prev_event == FL_FOCUS) {
        // the click that brought the window forward only gives the focus
        the_button_pressed = -1;
        between_events.swallow_release = true;
        take_focus();
        break;
      }
      if (Fl::focus() != this) take_focus();
      uint64_t now = current_time();
      bool run = sel_start && now != bpress_time &&
                 now - bpress_time < (uint64_t)event_options.click_interval * 1000 &&
                 button == active_button;
      bpress_time = now;
      if (run) {
        nb_pushes++;
        if (nb_pushes == 3) {
          message("Triple click");
          triple_click(button, ex, ey);
        } else if (nb_pushes == 2) {
          message("Double click");
          double_click(button, ex, ey);
        } else {
          nb_pushes = 1;
        }
      } else {
        nb_pushes = 1;
        active_button = the_button_pressed = button;
        clipboard_request = false;
        button_pressed(button, ex, ey);
      }
      break;
    }
    case FL_RELEASE: {
      mod_state = key_modifiers(Fl::event_state());
      cancel_pending_keys();
      if (between_events.swallow_release) {
        between_events.swallow_release = false;
        break;
      }
      int button = Fl::event_button();
      if (button == FL_LEFT_MOUSE && mod_state == kKeyMeta) button = 3;
      multiple_click = word_select = line_select = false;
      drawing.show_overview = false;
      if (button == the_button_pressed) {
        if (nb_pushes >= 2) message("%s", "");
        button_released(button, ex, ey);
      }
      the_button_pressed = -1;
      break;
    }
    case FL_DRAG: {
      mod_state = key_modifiers(Fl::event_state());
      if (between_events.swallow_release) break;
      int button = Fl::event_button();
      if (button == FL_LEFT_MOUSE && mod_state == kKeyMeta) button = 3;
      if (!multiple_click) mouse_drag(button, ex, ey);
      break;
    }
    case FL_ENTER:
      break;
    case FL_LEAVE:
      fl_cursor(FL_CURSOR_DEFAULT);
      if (!draw_options.lift_always_visible && drawing.lift_reveal) {
        drawing.lift_reveal = 0;
        drawing.lift_pointer = 0;
        redraw();
      }
      break;
    case FL_MOVE: {
      mod_state = key_modifiers(Fl::event_state());
      bool over_lift = ex >= w() - draw_options.lift_width;
      if (over_lift) fl_cursor(FL_CURSOR_DEFAULT);
      int pointer = over_lift ? 1 : 0;
      bool lift_changed = pointer != drawing.lift_pointer;
      drawing.lift_pointer = pointer;
      if (!draw_options.lift_always_visible) {
        int old = drawing.lift_reveal;
        drawing.lift_reveal =
            ex >= w() - 150 ? (ex - (w() - 150) < 150 ? ex - (w() - 150) : 150) : 0;
        if (ex >= w() - 150 || (old && !drawing.lift_reveal)) lift_changed = true;
      }
      if (lift_changed) {
        drawing.full_redraw = false;   // only the lift column
        damage(FL_DAMAGE_USER1);
      }
      break;
    }
    case FL_FOCUS:
      if (!focused) {
        focused = true;
        if (!monoline && edit && edit->is_editor()) edit->pane_focused();
      }
      redraw();
      break;
    case FL_UNFOCUS:
      focused = false;
      redraw();
      break;
    case FL_SHOW:
      forget_painting();
      Fl_Widget::handle(event);
      if (!edit || edit->focus_on_show()) take_focus();
      break;
    case FL_HIDE:
      forget_painting();
      result = Fl_Widget::handle(event);
      break;
    case FL_PASTE: {
      const char* text = Fl::event_text();
      int len = Fl::event_length();
      if (!text || len <= 0) break;
      if (between_events.drop_pending) {
        between_events.drop_pending = false;
        char name[256];
        int pos = 0;
        for (;;) {
          DroppedName r = next_dropped_name(text, len, &pos, name, (int)sizeof name);
          if (r == kNoMoreNames) break;
          if (r == kDroppedName) open_dropped(name);
          else message("Cannot open a dropped name: %.200s", name);
        }
        redraw();
      } else if (clipboard_request) {
        char* copy = (char*)malloc((size_t)len + 1);
        if (!copy) {
          message("Cannot allocate %d bytes for the clipboard", len + 1);
          break;
        }
        memcpy(copy, text, (size_t)len);
        copy[len] = 0;
        free(clipboard_buffer);
        clipboard_buffer = copy;
        clipboard_buffer_len = len;
      } else if (no_newline && memchr(text, '\n', (size_t)len)) {
        // a one-line field takes no line breaks: the text is dropped whole
      } else {
        paste(text, len);
      }
      break;
    }
    case FL_MOUSEWHEEL: {
      mod_state = key_modifiers(Fl::event_state());
      if (ex < 0) {
        result = 0;
        break;
      }
      cancel_pending_keys();
      int n = Fl::event_dy() *
              (mod_state & kKeyCtrl ? event_options.wheel_accel : event_options.wheel_normal);
      bool moved = interim_scroll(n);
      if (moved) {
        int hs = h_scroll + Fl::event_dx() * tab_width_px;
        if (hs >= 0 && hs < 2 * w()) h_scroll = hs;
        drawing.show_overview = true;
        whole_text::remove_timeout(shape_handler, this);
        whole_text::add_timeout(event_options.shape_timeout / 1000.0, shape_handler, this);
        drawing.follow_cursor = true;
        redraw();
      }
      break;
    }
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
      break;
    case FL_DND_RELEASE:
      between_events.drop_pending = true;
      break;
    default:
      result = Fl_Widget::handle(event);
      break;
  }
  between_events.last_event = event;
  return result;
}
