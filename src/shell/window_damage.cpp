#include "shell/window_damage.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
// The window's damaged region and back buffer are the toolkit's internals.
#define FL_INTERNALS
#include <FL/x.H>

#include "window/layout_widgets.h"
#include "widget/nuv_widget.h"

namespace {

void add_rect(Fl_Region region, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  XRectangle r;
  r.x = (short)x;
  r.y = (short)y;
  r.width = (unsigned short)w;
  r.height = (unsigned short)h;
  XUnionRectWithRegion(&r, region, region);
}

// What the damaged children of g will paint; the panes that planned rows go to `planned`.
void collect(Fl_Group* g, Fl_Region region, std::vector<NuvWidget*>& planned) {
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget* c = g->child(i);
    if (!c->visible() || !c->damage() || c->as_window()) continue;
    if (NuvWidget* pane = dynamic_cast<NuvWidget*>(c)) {
      if (pane->plan_row_damage()) {
        planned.push_back(pane);
        for (const RowDamage::Band& b : pane->damaged_bands())
          add_rect(region, pane->x(), b.y, pane->w(), b.h);
        continue;
      }
    } else if (Fl_Group* sub = c->as_group()) {
      // A pack lays its children out as it draws: if that moves one, it is drawn whole.
      OK_Pack* pack = dynamic_cast<OK_Pack*>(c);
      if (pack && pack->arrange()) pack->damage(FL_DAMAGE_ALL);
      if (sub->damage() == FL_DAMAGE_CHILD) {
        collect(sub, region, planned);
        continue;
      }
    }
    add_rect(region, c->x(), c->y(), c->w(), c->h());
  }
}

}  // namespace

std::vector<NuvWidget*> narrow_window_damage(Fl_Window* win) {
  std::vector<NuvWidget*> planned;
  Fl_X* xi = Fl_X::i(win);
  // Only a window whose children alone changed has a region to narrow; an exposed or wholly
  // damaged window is drawn as the toolkit does it.
  if (!xi || !xi->region || !xi->other_xid || win->damage() != FL_DAMAGE_CHILD) return planned;
  Fl_Region region = XCreateRegion();
  collect(win, region, planned);
  if (planned.empty()) {
    XDestroyRegion(region);
    return planned;
  }
  XDestroyRegion(xi->region);
  xi->region = region;
  return planned;
}

void finish_window_damage(const std::vector<NuvWidget*>& planned) {
  for (NuvWidget* pane : planned) {
    // A pane whose rows all stayed the same was not drawn: its damage is spent all the same.
    if (pane->damage()) pane->clear_damage();
    pane->end_row_damage();
  }
}
