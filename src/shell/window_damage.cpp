#include "shell/window_damage.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
// The window's damaged region and back buffer are the toolkit's internals.
#define FL_INTERNALS
#include <FL/x.H>
#include <FL/fl_draw.H>

#include "window/layout_widgets.h"
#include "widget/nuv_widget.h"

#include <vector>

namespace {

struct Damage {
  Fl_Region region;
  std::vector<XRectangle> rects;   // the region's parts, copied to the screen one by one
  std::vector<NuvWidget*> planned;
};

void add_rect(Damage& d, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  XRectangle r;
  r.x = (short)x;
  r.y = (short)y;
  r.width = (unsigned short)w;
  r.height = (unsigned short)h;
  XUnionRectWithRegion(&r, d.region, d.region);
  d.rects.push_back(r);
}

// What the damaged children of g will paint; the panes that planned rows go to `planned`.
void collect(Fl_Group* g, Damage& d) {
  for (int i = 0; i < g->children(); i++) {
    Fl_Widget* c = g->child(i);
    if (!c->visible() || !c->damage() || c->as_window()) continue;
    if (NuvWidget* pane = dynamic_cast<NuvWidget*>(c)) {
      if (pane->plan_row_damage()) {
        d.planned.push_back(pane);
        for (const RowDamage::Band& b : pane->damaged_bands())
          add_rect(d, b.x, b.y, b.w, b.h);
        continue;
      }
    } else if (Fl_Group* sub = c->as_group()) {
      // A pack lays its children out as it draws: if that moves one, it is drawn whole.
      OK_Pack* pack = dynamic_cast<OK_Pack*>(c);
      if (pack && pack->arrange()) pack->damage(FL_DAMAGE_ALL);
      if (sub->damage() == FL_DAMAGE_CHILD) {
        collect(sub, d);
        continue;
      }
    }
    add_rect(d, c->x(), c->y(), c->w(), c->h());
  }
}

// The back buffer is copied to the window by a gc of its own: the toolkit's reports every copy
// back as an event.
GC copy_gc(Window w) {
  static GC gc = nullptr;
  if (!gc) {
    XGCValues v;
    v.graphics_exposures = False;
    gc = XCreateGC(fl_display, w, GCGraphicsExposures, &v);
  }
  return gc;
}

void finish(const std::vector<NuvWidget*>& planned) {
  for (NuvWidget* pane : planned) {
    // A pane whose rows all stayed the same was not drawn: its damage is spent all the same.
    if (pane->damage()) pane->clear_damage();
    pane->end_row_damage();
  }
}

}  // namespace

bool draw_window_damage(Fl_Window* win, const std::function<void()>& draw) {
  Fl_X* xi = Fl_X::i(win);
  // Only a window whose children alone changed has a region to narrow; an exposed or wholly
  // damaged window, or a back buffer not drawn yet, is drawn as the toolkit does it.
  if (!xi || !xi->region || !xi->other_xid || xi->backbuffer_bad ||
      win->damage() != FL_DAMAGE_CHILD)
    return false;
  Damage d{XCreateRegion(), {}, {}};
  collect(win, d);
  if (d.planned.empty()) {
    XDestroyRegion(d.region);
    return false;
  }
  XDestroyRegion(xi->region);
  xi->region = nullptr;
  win->make_current();
  fl_clip_region(d.region);   // the toolkit owns it now
  fl_window = xi->other_xid;
  draw();
  fl_window = xi->xid;
  // The back buffer holds the whole picture; the window takes only what changed, where the
  // toolkit would copy all of it.
  GC gc = copy_gc(xi->xid);
  for (const XRectangle& r : d.rects)
    XCopyArea(fl_display, xi->other_xid, xi->xid, gc, r.x, r.y, r.width, r.height, r.x, r.y);
  win->clear_damage();
  finish(d.planned);
  return true;
}
