/*
 * A scrollable HTML viewer widget that shows a parsed HtmlPage with a fading scroll bar, in-page
 * search and two kinds of links. Page links scroll within the page on release. Setting links,
 * those starting with "$@" for a global option or "$%" for a mode key, are passed to
 * setting_link_hook, which may regenerate the page through set_html. For mode-key links
 * choose_mode first finds the modes setting the key. With one such mode the hook runs on release;
 * with several, a popup chosen on press runs it at once. The drag state and the pending mode link
 * are file-level, so they are shared by every viewer.
 */
#include "help/nuv_html.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cstring>
#include <vector>

#include "help/html_measure_fl.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "widget/drawing.h"
#include "widget/whole_text_timers.h"

// These static references are bound to the fields of html_colours, so a write through either name
// changes the same value.
uint32_t& NuvHTML::select_colour = html_colours.select_colour;
uint32_t& NuvHTML::select_colour_cur = html_colours.select_colour_cur;
uint32_t& NuvHTML::foreground = html_colours.foreground;
double& NuvHTML::bg_lum = html_colours.bg_lum;
// follow_link calls this only when it is non-null; without it, setting links do nothing.
void (*NuvHTML::setting_link_hook)(NuvHTML*, const char*, void*) = nullptr;
void* NuvHTML::setting_link_data = nullptr;
NuvHTML::ModeOptionChoice NuvHTML::mode_option_choice;
// When false, element_at skips "$@" and "$%" links, so they neither show the hand cursor nor
// respond to clicks.
bool NuvHTML::allow_setting_links = true;
// 0 while the pointer is near the bar or the bar is always shown, 1 when the pointer is away from
// it, 2 during a thumb drag. It is static, so all viewers share it.
int NuvHTML::thumb_state = 0;

namespace {

// fade rises from 0 to kFadeMax as the pointer comes within kFadeZone pixels of the right edge;
// the bar stays shown kBarSeconds after the last scroll.
const int kFadeMax = 150;
const int kFadeZone = 150;
const double kBarSeconds = 0.5;

bool dragging = false;
// Distance from the thumb's top to the pointer at the press, kept during the drag so that the
// thumb does not jump under the pointer.
int grab = 0;
const NuvHTML* pending_mode_link = nullptr;   // "$%" link with one mode, followed on release

// Only "$@" or "$%" prefixes count. For example, "$@fontsize" gives true, while "$x" and a lone
// "$" give false.
bool edits_options(const std::string& link) {
  return link.size() >= 2 && link[0] == '$' && (link[1] == '@' || link[1] == '%');
}

}  // namespace

NuvHTML::NuvHTML(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
  box(FL_NO_BOX);
  set_lift_visibility();
}

NuvHTML::~NuvHTML() {
  // Removing the timer keeps bar_timeout from running on a destroyed widget. Clearing the pending
  // link keeps a later release from comparing against a stale pointer.
  whole_text::remove_timeout(bar_timeout, this);
  if (pending_mode_link == this) pending_mode_link = nullptr;
}

void NuvHTML::set_html(char* text) {
  // A mark left by follow_link wins over the current first visible element. It is kept across the
  // parse, which resets scroll, so that gomark can return to it.
  int keep = mark_element >= 0 ? mark_element : first_visible();
  // The font size is text_size if positive, else the help_font_size option, else 14.
  int size = text_size > 0 ? text_size : pending_options.help_font_size;
  page_.parse(text, size > 0 ? size : 14);
  scroll = 0;
  hover = pressed = -1;
  mark_element = keep;
  layout();
  redraw();
}

void NuvHTML::layout() {
  page_.layout(w(), FlHtmlMeasure::shared());
  // The scroll is clamped again because a new width changes the page's total height.
  scroll = page_.clamp_scroll(scroll, h());
}

int NuvHTML::first_visible() const {
  int i = page_.first_below(scroll);
  while (i < page_.count() && page_.elements[i].page_off < 0) i++;
  return i < page_.count() ? i : 0;
}

void NuvHTML::scroll_to(int y) {
  int s = page_.clamp_scroll(y, h());
  show_bar();
  // The bar is shown even when the scroll cannot move, for example Up at the top, but a redraw
  // happens only on a change.
  if (s != scroll) {
    scroll = s;
    redraw();
  }
}

void NuvHTML::topline(int y) {
  scroll_to(y);
  redraw();
}

void NuvHTML::gomark() {
  // An element kept from the previous page goes back to its scroll position; with none, or one
  // past the new page's end, the view returns to the top.
  if (mark_element >= 0 && mark_element < page_.count()) topline(page_.element_scroll(mark_element, h()));
  else topline(0);
  mark_element = -1;                        // the next page keeps its first visible element
}

void NuvHTML::show_bar() {
  bar_shown = true;
  // The timer restarts on each scroll, so the bar hides kBarSeconds after the last one.
  whole_text::remove_timeout(bar_timeout, this);
  whole_text::add_timeout(kBarSeconds, bar_timeout, this);
}

void NuvHTML::bar_timeout(void* data) {
  NuvHTML* v = (NuvHTML*)data;
  v->bar_shown = false;
  v->redraw();
}

void NuvHTML::set_lift_visibility() {
  bar_always = draw_options.lift_always_visible;
  // An always-visible bar is drawn at full fade in the near state, whatever the pointer does.
  if (bar_always) {
    fade = kFadeMax;
    thumb_state = 0;
  }
  redraw();
}

int NuvHTML::search_forward(char* pattern) {
  // The search starts at the first visible element. n is the number of matches, and the view moves
  // only when there is at least one.
  int n = page_.search(pattern, first_visible());
  if (n > 0) bring_match_into_view();
  redraw();
  return n;
}

void NuvHTML::navigate(bool forward) {
  if (page_.match_count() == 0) return;
  page_.navigate(forward);
  bring_match_into_view();
  redraw();
}

void NuvHTML::bring_match_into_view() {
  int s = page_.match_scroll(scroll, h());
  if (s != scroll) scroll = s;
  show_bar();
}

// The element with a link whose box holds the pointer, or -1.
int NuvHTML::element_at(int ex, int ey) const {
  // Window coordinates become page coordinates. For example, with the widget at y 100, scroll 300
  // and an event at y 150, py is 350. first_below and end_above limit the scan to elements around
  // that row.
  int py = ey - y() + scroll, px = ex - x();
  int from = page_.first_below(py);
  int to = page_.end_above(from, py + 1);
  for (int i = from; i < to; i++) {
    const HtmlBlock& b = page_.elements[i];
    if (b.link_kind == kNoLink || !b.is_text()) continue;
    if (px >= b.x && px < b.x + b.width && py >= b.top() && py < b.bottom()) {
      if (b.link_kind == kSettingLink && !allow_setting_links && edits_options(page_.settings[b.link]))
        continue;
      return i;
    }
  }
  return -1;
}

// "$%KEY": the modes that set the key; one is taken on release, several are offered at once.
static int choose_mode(const char* key, bool& now) {
  NuvHTML::ModeOptionChoice& c = NuvHTML::mode_option_choice;
  // The shared choice is reset, so a key set by no mode leaves zero candidates. With one
  // candidate, the fields keep the only mode that sets the key.
  c = NuvHTML::ModeOptionChoice();
  std::vector<Fl_Menu_Item> items;
  std::vector<int> lines;
  std::vector<const char*> files;
  int option_row = -1;
  for (int i = 0; i < NuvMode::n_modes; i++) {
    NuvMode* m = NuvMode::the_modes[i];
    const char* path = nullptr;
    int row = -1;
    int line = ModeKeys::get_mode_option_ln(key, path, row, i);
    bool sets = line > 0 && m;
    lines.push_back(sets ? line : 0);
    files.push_back(path);
    if (sets) {
      c.candidates++;
      c.mode = m;
      c.option = row;
      c.file = path;
      c.line = line;
    }
    Fl_Menu_Item it = {m && m->name ? m->name : "?", 0, nullptr, (void*)(intptr_t)i,
                       sets ? 0 : FL_MENU_INACTIVE, 0, 0, 0, 0};
    items.push_back(it);
    option_row = row;
  }
  now = false;
  if (c.candidates < 2) return c.candidates;
  // The popup needs a null item at the end of the array. Modes that do not set the key appear
  // greyed out.
  items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0});
  const Fl_Menu_Item* chosen = items[0].popup(Fl::event_x(), Fl::event_y());
  // A dismissed popup returns 0, and follow_link then does nothing.
  if (!chosen) return 0;
  int i = (int)(intptr_t)chosen->user_data();
  c.mode = NuvMode::the_modes[i];
  c.option = option_row;
  c.file = files[i];
  c.line = lines[i];
  now = true;
  return c.candidates;
}

void NuvHTML::follow_link(int element, bool on_press) {
  if (element < 0 || element >= page_.count()) return;
  const HtmlBlock& b = page_.elements[element];
  if (b.link_kind == kPageLink) {
    // Page links act only on release; on press they do nothing.
    if (!on_press) topline(page_.link_scroll(b.link, h()));
    return;
  }
  if (b.link_kind != kSettingLink) return;
  const std::string& link = page_.settings[b.link];
  if (edits_options(link) && !allow_setting_links) return;
  // The mark lets set_html keep this element when the hook regenerates the page, and lets gomark
  // return to it.
  mark_element = element;
  if (link[1] == '%') {
    // On press, no candidate ends here, one candidate waits for the release in this viewer, and a
    // popup choice falls through to the hook at once. A release only follows a link that this
    // viewer left pending on press.
    if (on_press) {
      bool now = false;
      pending_mode_link = nullptr;
      if (choose_mode(link.c_str() + 2, now) == 0) return;
      if (!now) {
        pending_mode_link = this;
        return;
      }
    } else if (pending_mode_link != this) {
      return;
    }
    pending_mode_link = nullptr;
  } else if (on_press) {
    return;
  }
  // The hook may replace the page: the link text is copied first.
  std::string text = link;
  if (setting_link_hook) setting_link_hook(this, text.c_str(), setting_link_data);
}

// The bar's trough and thumb, in window coordinates; thumb length 0 when the page is empty.
void NuvHTML::bar_geometry(int& bx, int& by, int& bh, int& ty, int& tl) const {
  // The trough is inset 3 px from the right edge and 4 px top and bottom. Example: h 408 gives bh
  // 400; with total 4000 and scroll 1000, ty is by+100 and tl is max(6, min(400, 408*400/4000)) =
  // 40. long long keeps the products from overflowing int.
  bx = x() + w() - 3 - HtmlPage::kBarWidth;
  by = y() + 4;
  bh = h() - 8;
  int total = page_.total_height;
  if (total <= 0 || bh <= 0) {
    ty = by;
    tl = 0;
    return;
  }
  ty = by + (int)((long long)scroll * bh / total);
  tl = std::max(6, (int)std::min<long long>(bh, (long long)h() * bh / total));
}

void NuvHTML::drag_to(int ey) {
  int bx, by, bh, ty, tl;
  bar_geometry(bx, by, bh, ty, tl);
  if (bh <= 0) return;
  // The inverse of bar_geometry: the thumb top, pointer minus grab, is scaled to the page.
  // Example: 100 px into a 400 px trough with total 4000 gives scroll 1000, which scroll_to
  // clamps.
  scroll_to((int)((long long)(ey - by - grab) * page_.total_height / bh));
}

void NuvHTML::button_pressed(int button, int ex, int ey) {
  if (button != 1) return;
  int bx, by, bh, ty, tl;
  bar_geometry(bx, by, bh, ty, tl);
  // A press in the bar column, with 2 px of slack, takes over when the page is not empty. Within
  // 30 px of the thumb the press grabs it where pressed; elsewhere the thumb is centred on the
  // pointer and the page jumps there.
  if (ex >= bx - 2 && tl > 0) {
    if (ey >= ty - 30 && ey <= ty + tl + 30) {
      grab = ey - ty;
    } else {
      grab = tl / 2;
      drag_to(ey);
    }
    dragging = true;
    thumb_state = 2;
    show_bar();
    redraw();
    return;
  }
  // The pressed element is kept so that the release follows the link only over that same element.
  pressed = element_at(ex, ey);
  follow_link(pressed, true);
}

void NuvHTML::mouse_drag(int button, int ex, int ey) {
  if (dragging) drag_to(ey);
}

void NuvHTML::button_released(int button, int ex, int ey) {
  // The release that ends a thumb drag never follows a link.
  if (dragging) {
    dragging = false;
    thumb_state = 0;
    redraw();
    return;
  }
  int was = pressed;
  pressed = -1;
  if (button == 1 && was >= 0 && element_at(ex, ey) == was) follow_link(was, false);
}

int NuvHTML::handle(int event) {
  // In key_window mode the viewer is a dialog: Return, keypad Enter, ^G or a BEL character hide
  // its window, and there are no scrolling keys.
  if (key_window) {
    if (event == FL_FOCUS || event == FL_UNFOCUS) return 1;
    if (event == FL_KEYBOARD) {
      const char* t = Fl::event_text();
      bool ctrl_g = (Fl::event_state() & FL_CTRL) && (Fl::event_key() == 'g');
      if ((t && (t[0] == '\r' || t[0] == 7)) || ctrl_g || Fl::event_key() == FL_KP_Enter) {
        if (Fl_Window* win = top_window()) win->hide();
        return 1;
      }
    }
    return Fl_Widget::handle(event);
  }
  // Holding Shift makes a step four times longer, 80 px instead of 20.
  const int step = Fl::event_state(FL_SHIFT) ? 80 : 20;
  switch (event) {
  case FL_FOCUS:
  case FL_UNFOCUS:
  case FL_ENTER:
    return 1;
  case FL_KEYBOARD:
    switch (Fl::event_key()) {
    case FL_Home: scroll_to(0); break;
    case FL_Up: scroll_to(scroll - step); break;
    case FL_Down: scroll_to(scroll + step); break;
    // Paging keeps 20 px of the previous screen in view.
    case FL_Page_Up: scroll_to(scroll - (h() - 20)); break;
    case FL_Page_Down: scroll_to(scroll + (h() - 20)); break;
    case FL_End: scroll_to(page_.total_height - h() + 20); break;
    default: return 0;
    }
    return 1;
  case FL_MOUSEWHEEL:
    // A wheel event with no vertical part is left unhandled so that another widget can take it.
    if (Fl::event_dy() == 0) return 0;
    scroll_to(scroll + step * Fl::event_dy());
    return 1;
  case FL_MOVE: {
    // d is the pointer's distance from the right edge. For example, d 50 gives a fade of 100, and
    // any d of 150 or more gives 0. A redraw happens only when fade or thumb_state changes.
    int d = x() + w() - Fl::event_x();
    int f = bar_always ? kFadeMax : d < kFadeZone ? std::min(kFadeMax, kFadeZone - d) : 0;
    int was_state = thumb_state;
    thumb_state = d < kFadeZone ? 0 : 1;
    if (f != fade || was_state != thumb_state) {
      fade = f;
      redraw();
    }
    int at = element_at(Fl::event_x(), Fl::event_y());
    // The cursor is set only when the hovered element changes, not on every move.
    if (at != hover) {
      hover = at;
      if (Fl_Window* win = window()) win->cursor(at >= 0 ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
    }
    return 1;
  }
  case FL_LEAVE:
    // Leaving fades the bar out at once unless it is always visible.
    if (!bar_always && fade) {
      fade = 0;
      redraw();
    }
    if (hover >= 0) {
      hover = -1;
      if (Fl_Window* win = window()) win->cursor(FL_CURSOR_DEFAULT);
    }
    return 1;
  case FL_PUSH:
    // Taking focus on a click lets keyboard events reach this widget.
    if (Fl::focus() != this) take_focus();
    button_pressed(Fl::event_button(), Fl::event_x(), Fl::event_y());
    return 1;
  case FL_DRAG:
    mouse_drag(Fl::event_button(), Fl::event_x(), Fl::event_y());
    return 1;
  case FL_RELEASE:
    button_released(Fl::event_button(), Fl::event_x(), Fl::event_y());
    return 1;
  default:
    return Fl_Widget::handle(event);
  }
}
