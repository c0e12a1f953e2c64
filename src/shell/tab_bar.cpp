#include "shell/tab_bar.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cstdlib>

#include "modes/global_options.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"

namespace {

constexpr int kCloseW = 22, kCloseH = 16;

void label_cb(Fl_Widget* w, void*) { static_cast<TabBtn*>(w->parent())->set_current(); }

void close_cb(Fl_Widget* w, void*) {
  TabBtn* tab = static_cast<TabBtn*>(w->parent());
  tab->owner->remove_tab_later(tab);
}

}  // namespace

// --- one tab ---------------------------------------------------------------------------------

TabBtn::TabBtn(NuvEdit* window, const char* text)
    : My_Pack(0, 0, 40, PaneWindow::gui_font_size + 4), owner(window) {
  type(Fl_Pack::HORIZONTAL);
  spacing(-1);
  const int h = PaneWindow::gui_font_size + 4;
  label_btn = new Fl_Button(0, 0, 10, h);
  label_btn->box(FL_NO_BOX);
  label_btn->labelsize(PaneWindow::gui_font_size);
  label_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
  label_btn->clear_visible_focus();
  label_btn->callback(label_cb);
  close_btn = new Fl_Button(0, 0, kCloseW, kCloseH, "x");
  close_btn->box(FL_NO_BOX);
  close_btn->down_box(FL_PLASTIC_ROUND_DOWN_BOX);
  close_btn->labelsize(PaneWindow::gui_font_size - 2 > 6 ? PaneWindow::gui_font_size - 2 : 6);
  close_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
  close_btn->clear_visible_focus();
  close_btn->callback(close_cb);
  end();
  set_label(text);
}

void TabBtn::set_label(const char* text) {
  label_btn->copy_label(text ? text : "");
  fl_font(label_btn->labelfont(), label_btn->labelsize());
  const int w = static_cast<int>(fl_width(label_btn->label())) + 6;
  label_btn->size(w, label_btn->h());
  size(w + kCloseW - 1, h());
  if (parent()) parent()->redraw();
}

void TabBtn::set_current() {
  if (owner) owner->show_tab(this);
}

void TabBtn::draw() {
  Fl_Color c = static_cast<Fl_Color>(active ? pending_options.active_tab_colour
                                            : pending_options.inactive_gui_background);
  NuvWidget* p = owner ? owner->pane : nullptr;
  const bool focused = p && (Fl::focus() == p || (p->twin && Fl::focus() == p->twin));
  if (active != focused) c = static_cast<Fl_Color>(PaneWindow::gui_background);
  colour = c;
  fl_color(c);
  fl_begin_polygon();
  fl_vertex(x() + 1, y() + 1);
  fl_vertex(x() + w() - 8, y() + 1);
  fl_vertex(x() + w(), y() + 9);
  fl_vertex(x() + w(), y() + h() - 1);
  fl_vertex(x() + 1, y() + h() - 1);
  fl_end_polygon();
  if (active && parent()) {
    Fl_Widget* bar = parent();
    const int by = bar->y() + bar->h() - 1;
    fl_color(static_cast<Fl_Color>(0xffdd0000));
    fl_line(bar->x(), by, x(), by);
    // and from it to the end of the last tab (or the "+"), not across the empty bar
    int end = x() + w();
    Fl_Group* tabs = bar->as_group();
    for (int i = 0; tabs && i < tabs->children(); i++)
      if (tabs->child(i)->visible()) end = std::max(end, tabs->child(i)->x() + tabs->child(i)->w());
    fl_line(x() + w(), by, end, by);
  }
  arrange();
  for (int i = 0; i < children(); i++) draw_child(*child(i));
}

// --- the tab bar -----------------------------------------------------------------------------

int My_TabGroup::press_x = 0;
int My_TabGroup::press_y = 0;

My_TabGroup::My_TabGroup(NuvEdit* window, int x, int y, int w, int h)
    : OK_Pack(x, y, w, h), owner(window) {
  type(Fl_Pack::HORIZONTAL);
  spacing(-2);
  // The bar spans the window, as the pack holding it makes it: shrunk to its tabs at every
  // drawing, it would be stretched again at the next, and the window drawn whole each time.
  fit_children = false;
}

My_TabGroup::~My_TabGroup() { destroy_icon(); }

void My_TabGroup::draw() {
  fl_color(color());
  fl_rectf(x() + 1, y() + 1, w() - 2, h() - 3);
  OK_Pack::draw();
}

int My_TabGroup::tab_count() {
  int n = 0;
  for (int i = 0; i < children(); i++)
    if (dynamic_cast<TabBtn*>(child(i))) n++;
  return n;
}

TabBtn* My_TabGroup::inside(int ex) {
  for (int i = 0; i < children(); i++) {
    TabBtn* t = dynamic_cast<TabBtn*>(child(i));
    if (t && ex >= t->x() && ex < t->x() + t->w() - kCloseW) return t;
  }
  return nullptr;
}

int My_TabGroup::where(int x, int y, NuvEdit*& found, NuvEdit* current) {
  found = nullptr;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) {
    if (!w->win || !w->win->shown()) continue;
    if (x >= w->win->x() && x < w->win->x() + w->win->w() && y >= w->win->y() &&
        y < w->win->y() + w->win->h()) {
      found = w;
      return w == current ? 0 : 1;
    }
  }
  return 2;
}

void My_TabGroup::destroy_icon() {
  if (!icon) return;
  icon->hide();
  Fl::delete_widget(icon);
  icon = nullptr;
  icon_btn = nullptr;
}

int My_TabGroup::handle(int event) {
  switch (event) {
    case FL_PUSH:
      press_x = Fl::event_x_root();
      press_y = Fl::event_y_root();
      dragging = false;
      pressed = Fl::event_button() == FL_LEFT_MOUSE ? inside(Fl::event_x()) : nullptr;
      if (!pressed) return OK_Pack::handle(event);   // the "+" or a close cross
      grab_dx = Fl::event_x() - pressed->x();
      grab_dy = Fl::event_y() - pressed->y();
      return 1;
    case FL_DRAG: {
      if (!pressed) return OK_Pack::handle(event);
      const int ex = Fl::event_x_root(), ey = Fl::event_y_root();
      if (!dragging && abs(ex - press_x) <= kDragThreshold && abs(ey - press_y) <= kDragThreshold)
        return 1;
      dragging = true;
      if (!icon) {
        Fl_Group* saved = Fl_Group::current();
        Fl_Group::current(nullptr);
        int w = pressed->w() > 0 ? pressed->w() : 0;
        fl_font(FL_HELVETICA, PaneWindow::gui_font_size);
        if (w == 0) w = static_cast<int>(fl_width(pressed->label_btn->label())) + 20;
        icon = new Fl_Window(ex - grab_dx, ey - grab_dy, w, pressed->h());
        icon->border(0);
        icon->set_override();
        icon_btn = new Fl_Button(0, 0, w, pressed->h());
        icon_btn->copy_label(pressed->label_btn->label());
        icon_btn->labelsize(PaneWindow::gui_font_size);
        icon_btn->labelcolor(static_cast<Fl_Color>(NuvEdit::gui_foreground));
        icon_btn->box(FL_FLAT_BOX);
        icon->end();
        Fl_Group::current(saved);
        icon->show();
      }
      icon->position(ex - grab_dx, ey - grab_dy);
      NuvEdit* over = nullptr;
      const int place = where(ex, ey, over, owner);
      Fl_Color c = pressed->colour;
      if (place == 2)
        c = static_cast<Fl_Color>(tab_count() < 2 ? 0xc0808000 : 0x80e0ff00);
      else if (over->wall_chart)
        c = static_cast<Fl_Color>(0xc0808000);
      else if (place == 1)
        c = 95;
      icon_btn->color(c);
      icon_btn->redraw();
      if (place == 0 && Fl::event_y() >= y() && Fl::event_y() < y() + h()) {
        // the tab takes the place of the tab whose left half holds the pointer
        const int px = Fl::event_x();
        for (int i = 0; i < children(); i++) {
          TabBtn* t = dynamic_cast<TabBtn*>(child(i));
          if (!t || t == pressed) continue;
          if (px >= t->x() && px < t->x() + t->w() / 2) {
            insert(*pressed, i);
            redraw();
            break;
          }
        }
      }
      return 1;
    }
    case FL_RELEASE: {
      if (!pressed) return OK_Pack::handle(event);
      destroy_icon();
      TabBtn* tab = pressed;
      pressed = nullptr;
      if (!dragging) {
        tab->set_current();   // a click on the label
        return 1;
      }
      dragging = false;
      drop_tab(tab, Fl::event_x_root(), Fl::event_y_root());
      return 1;
    }
    default:
      return OK_Pack::handle(event);
  }
}

// The window is changed from the event loop: this bar and its window may go with the tab.
void My_TabGroup::drop_tab(TabBtn* tab, int x_root, int y_root) {
  NuvEdit* over = nullptr;
  const int place = where(x_root, y_root, over, owner);
  if (place == 0 || (over && over->wall_chart)) return;
  if (place == 2 && tab_count() < 2) return;
  NuvEdit::move_tab_later(owner, tab, place == 1 ? over : nullptr, x_root, y_root);
}
