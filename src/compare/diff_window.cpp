/*
 * Builds the comparison window as a stack of a prompt line, two panes and a status bar, then loads
 * both files with undo recording off and runs the first comparison. The two panes share the window
 * as their edit owner, one undo block counter and a link to each other. The scroll callback uses
 * that link to make the partner follow. Each window is kept on a newest-first list so that the
 * program can ask whether any comparison holds unsaved edits. The destructor undoes every tie that
 * the constructor made before the toolkit deletes the window.
 */
#include "compare/diff_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "compare/comparison_link.h"
#include "core/modes/nuv_mode.h"
#include "prompt/query.h"
#include "window/layout_widgets.h"
#include "core/text/message_log.h"
#include "core/text/whole_file.h"
#include "widget/nuv_widget.h"
#include "widget/whole_text_timers.h"

// Head of the list linked through next: the constructor pushes onto it, the destructor unlinks,
// and any_modified walks it.
NuvDiff* NuvDiff::diff_windows = nullptr;

namespace {

const char kDiffTitle[] = "Diff window";
NuvWidget* waiting_redraw = nullptr;        // the partner the idle handler redraws

// Removes itself before redrawing, so a run of scroll events before the loop goes idle gives one
// redraw of the last partner only.
void idle_handler(void*) {
  whole_text::remove_idle(idle_handler);
  NuvWidget* w = waiting_redraw;
  waiting_redraw = nullptr;
  if (w) w->redraw();
}

// A pane's first visible line changed: the partner follows, its cursor kept in view so that
// its own drawing does not pull it back.
void vshift_cb(NuvWidget* pane, int first, int) {
  // The destructor unlinks the panes, so a scroll that comes after it finds no partner and does
  // nothing.
  NuvWidget* partner = pane->comparison ? pane->comparison->other() : nullptr;
  if (!partner) return;
  // A stale line table is rebuilt first, because top_line, n_lines and line_start are read from it
  // below.
  if (!partner->table_current()) partner->make_lines(false);
  if (partner->top_line != first) {
    // Fillers keep equal line numbers facing each other, so the partner takes the same first line,
    // but only one that lies inside its own text.
    partner->interim_scroll(first - partner->top_line);
    if (first >= 0 && first < partner->n_lines) partner->top_line = first;
    // The last visible line, counting at least one row; for example top 100 with 40 visible gives
    // 139, cut down to n_lines - 1 in a shorter file.
    int last = partner->top_line + (partner->n_visible > 0 ? partner->n_visible : 1) - 1;
    if (last >= partner->n_lines) last = partner->n_lines - 1;
    int line = partner->cur_line < partner->top_line ? partner->top_line
               : partner->cur_line > last            ? last
                                                     : -1;
    if (line >= 0) partner->move_point_to(partner->line_start[line]);
  }
  // The redraw waits for idle time so that it does not run inside the scrolling pane's own
  // handling.
  waiting_redraw = partner;
  if (!whole_text::has_idle(idle_handler)) whole_text::add_idle(idle_handler);
}

void diff_modif_cb(NuvWidget* pane, bool m) {
  // The cast fails when the pane belongs to another kind of window or has been detached, and then
  // no icon is touched.
  NuvDiff* d = dynamic_cast<NuvDiff*>(pane->edit);
  if (!d) return;
  if (pane == d->left) d->set_l_modified(m);
  else if (pane == d->right) d->set_r_modified(m);
}

void close_cb(Fl_Widget*, void* data) {
  // The callback is set on the whole window, so every other event is ignored and only a close
  // request closes the window; close(0) still asks about modified panes.
  if (Fl::event() != FL_CLOSE) return;
  static_cast<NuvDiff*>(data)->close(0);
}

// Returns the part after the last slash, or the whole path when there is none: "a/b/c.txt" gives
// "c.txt".
const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

NuvDiff::NuvDiff(const char* path1, const char* path2, int columns, int lines,
                 const BufferView* left_text) {
  kind = 0;
  NuvBase::make_icons();
  const int cw = NuvBase::char_width();
  const int lh = NuvBase::line_height();
  const int fs = gui_font_size;
  fit_cells(columns, lines, 10 * cw + 16, fs + 12, cw, lh);
  // The pane area is columns + 10 cells wide plus 16 pixels; placement works this formula
  // backwards. For example, with cw 8 and 140 columns the width is 150 * 8 + 16 = 1216.
  const int width = (columns + 10) * cw + 16;
  const int height = fs + lh * lines + 12;
  const Fl_Color bg = static_cast<Fl_Color>(gui_background);

  win = new Fl_Double_Window(width, height, kDiffTitle);
  win->xclass("nuvk");
  win->color(bg);
  win->callback(close_cb, this);
  pack = new My_Pack(0, 0, width, height);
  pack->type(Fl_Pack::VERTICAL);
  pack->color(bg);
  query = new Query(2, 0, width - 4, NuvWidget::default_font_size + 11, this);
  query->label_box->labelsize(fs);
  query->label_box->labelcolor(static_cast<Fl_Color>(NuvBase::gui_foreground));

  panes = new TwoNuv(0, 0, width, lh * lines + 6);
  panes->spacing(6);
  panes->color(bg);
  // Both panes number their file's lines: they share the width alike.
  const int half = (columns + 10) * cw / 2;
  // Each pane takes half of the cell width; the right one starts 7 pixels further on, which makes
  // room for the pack's spacing.
  left = new NuvWidget(1, 0, half + 1, lh * lines + 6, false, nullptr);
  right = new NuvWidget(half + 8, 0, half + 1, lh * lines + 6, false, nullptr);
  panes->end();
  panes->left = left;
  panes->right = right;
  panes->resizable(right);

  // Falls back to the fundamental mode when no mode named "Diff" exists.
  NuvMode* mode = NuvMode::name2mode("Diff");
  if (!mode) mode = BufferView::fundamental_mode;
  // The panes are linked before their callbacks are set, so the first scroll already finds a
  // partner.
  link_panes(left, right);
  for (NuvWidget* p : {left, right}) {
    p->edit = this;
    p->scroll_cb = vshift_cb;
    p->modified_cb = diff_modif_cb;
    p->no_newline = true;       // the alignment survives editing
    p->block_no = &block_counter;
    p->apply_mode(mode, false);
  }
  left->with_line_number = true;
  right->with_line_number = true;

  status_bar = new My_Pack(0, 0, width, fs + 6);
  status_bar->type(Fl_Pack::HORIZONTAL);
  status_bar->spacing(3);
  status_bar->color(bg);
  const int iw = NuvBase::icon_width();
  auto icon = [&](int w) {
    auto* b = new Fl_Button(0, 0, w, fs + 2);
    b->box(FL_FLAT_BOX);
    b->down_box(FL_FLAT_BOX);
    b->color(bg);
    b->down_color(bg);
    b->clear_visible_focus();
    return b;
  };
  auto name_box = [&](const char* path) {
    fl_font(FL_HELVETICA, fs);
    const char* name = base_name(path);
    auto* b = new Fl_Box(0, 0, (int)fl_width(name) + 6, fs + 4);
    b->copy_label(name);
    b->box(FL_FLAT_BOX);
    b->color(bg);
    b->labelsize(fs);
    b->labelcolor(static_cast<Fl_Color>(NuvBase::gui_foreground));
    return b;
  };
  l_modified = icon(fs);
  l_charset = icon(iw);
  l_line_end = icon(iw);
  l_name = name_box(path1);
  version = new MessageBox(0, 0, 100, fs + 4, NuvBase::kVersionText);
  version->box(FL_FLAT_BOX);
  version->color(bg);
  version->labelsize(fs);
  version->labelcolor(static_cast<Fl_Color>(NuvBase::gui_foreground));
  version->on_shown = log_status_line;
  r_name = name_box(path2);
  r_charset = icon(iw);
  r_line_end = icon(iw);
  r_modified = icon(fs);
  status_bar->end();
  status_bar->resizable(version);
  pack->end();
  pack->resizable(panes);
  win->end();
  win->resizable(pack);

  // The window goes on the list before loading, so a window that fails to load is listed too until
  // the caller deletes it.
  next = diff_windows;
  diff_windows = this;

  bool ok = true;
  for (NuvWidget* p : {left, right}) {
    // Files load without undo records, and each pane's own setting is restored afterwards.
    const bool suspended = p->undo_suspended;
    p->undo_suspended = true;
    ok = ok && p->load_file(p == left ? path1 : path2);
    p->undo_suspended = suspended;
    // Set after the load, which resets it: the mode's colouring would wipe the comparison's
    // styles and turn its filler lines into empty lines of the file.
    p->no_recolour = true;
  }
  // A failed load leaves loaded false, and the window is never shown.
  if (!ok) return;
  // The text on screen is compared, its edits kept as edits of the file: the pane is modified
  // and saving it writes path1.
  if (left_text) {
    // Soft breaks are the blanks of a wrapped buffer: the file holds blanks there.
    std::string text((const char*)left_text->buf_start, (size_t)left_text->length());
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '\n' && left_text->attr_start[i] == NuvWidget::kSoftBreak) text[i] = ' ';
    // If the replacement fails, loaded also stays false, as for a failed load.
    if (!left->replace(left->buf_start, (int)left->length(), (const unsigned char*)text.data(),
                       (int)text.size()))
      return;
  }
  // Only now does ok() become true. The comparison runs on the final left text, and only then is
  // the layout arranged and the window shown.
  loaded = true;
  set_icons();
  left->diff(right);
  pack->arrange();
  panes->arrange();
  status_bar->arrange();
  win->show();
  right->take_focus();
}

NuvDiff::~NuvDiff() {
  // Walking a pointer to each link removes this window, including the head, without a separate
  // case.
  for (NuvDiff** p = &diff_windows; *p; p = &(*p)->next) {
    if (*p == this) {
      *p = next;
      break;
    }
  }
  // The panes outlive this object until the event loop deletes the window.
  for (NuvWidget* p : {left, right}) {
    if (!p) continue;
    // A scroll event can still have a redraw of this pane waiting for idle time; clearing it keeps
    // the idle handler off the pane.
    if (waiting_redraw == p) waiting_redraw = nullptr;
    p->edit = nullptr;
    unlink_pane(p);
    p->scroll_cb = nullptr;
    p->modified_cb = nullptr;
    // Each pane goes back to its own block counter, so its later undo blocks are no longer
    // numbered along with the other side's.
    p->block_no = &p->own_block_no;
  }
  if (query) {
    // The prompt may outlive this object, so its ties back to it are cut.
    query->owner = nullptr;
    if (query->entry) query->entry->edit = nullptr;
  }
  if (win) {
    win->hide();
    // Fl::delete_widget leaves the actual deletion to the event loop, which is why the panes were
    // detached above rather than deleted.
    Fl::delete_widget(win);
    win = nullptr;
  }
}

// True if either pane of any open comparison window holds edits.
bool NuvDiff::any_modified() {
  for (NuvDiff* d = diff_windows; d; d = d->next)
    if (d->left->modified || d->right->modified) return true;
  return false;
}

bool NuvDiff::close(int how) {
  // While a prompt waits for an answer, a close request only cancels that prompt; a second request
  // goes on to close.
  if (query && query->is_waiting()) {
    query->cancel();
    return false;
  }
  // how 2 skips the question. After a true result this object is deleted, so the caller must not
  // use it again.
  if (how != 2 && (left->modified || right->modified) &&
      !query_yes_no("Modified buffer, still close? [y/N]", "No"))
    return false;
  delete this;
  return true;
}

// --- status bar ------------------------------------------------------------------------------

void NuvDiff::status_message(const char* text) {
  // Each new message restarts the count that age_status uses; after the third age_status call the
  // message box is cleared.
  message_age = 0;
  if (!version) return;
  version->set_text(text);
}

void NuvDiff::age_status() {
  if (++message_age >= 3) status_message(nullptr);
}

void NuvDiff::set_l_modified(bool m) {
  l_modified->image(NuvBase::icons_pix[m ? NuvBase::kIconModified : NuvBase::kIconUnmodified]);
  l_modified->redraw();
}

void NuvDiff::set_r_modified(bool m) {
  r_modified->image(NuvBase::icons_pix[m ? NuvBase::kIconModified : NuvBase::kIconUnmodified]);
  r_modified->redraw();
}

void NuvDiff::set_modified(bool m) {
  // The current pane is judged by focus, so focus outside the left pane counts as the right one.
  if (current_pane() == left) set_l_modified(m);
  else set_r_modified(m);
}

void NuvDiff::reset_modified() {
  NuvWidget* p = current_pane();
  // The icon follows the flag as modify_buffer leaves it, not the value that was asked for.
  p->modify_buffer(false);
  set_modified(p->modified);
}

void NuvDiff::set_side_icons(NuvWidget* p, Fl_Button* modified, Fl_Button* charset,
                             Fl_Button* line_end) {
  modified->image(NuvBase::icons_pix[p->modified ? NuvBase::kIconModified
                                                 : NuvBase::kIconUnmodified]);
  charset->image(NuvBase::icons_pix[p->utf8_file ? NuvBase::kIconUtf8 : NuvBase::kIconIso]);
  // The line-end icon comes from the CRLF bit of the file flags, and the charset icon from
  // utf8_file.
  line_end->image(NuvBase::icons_pix[p->file_flags & NuvWidget::kFileCrlf ? NuvBase::kIconDos
                                                                          : NuvBase::kIconUnix]);
  modified->redraw();
  charset->redraw();
  line_end->redraw();
}

void NuvDiff::set_icons() {
  set_side_icons(left, l_modified, l_charset, l_line_end);
  set_side_icons(right, r_modified, r_charset, r_line_end);
}

NuvWidget* NuvDiff::current_pane() const {
  return Fl::focus() == left ? left : right;
}

// --- place ----------------------------------------------------------------------------------

bool NuvDiff::placement(int& x, int& y, int& columns, int& lines) const {
  if (!win) return false;
  x = win->x();
  y = win->y();
  // Inverts the constructor's size formula: a width of 1216 with cw 8 gives 1200 / 8 - 10 = 140
  // columns.
  columns = (win->w() - 16) / NuvBase::char_width() - 10;
  lines = (win->h() - gui_font_size - 12) / NuvBase::line_height();
  return true;
}

void NuvDiff::place(int x, int y, int columns, int lines) {
  if (!win) return;
  win->resize(x, y, (columns + 10) * NuvBase::char_width() + 16,
              gui_font_size + NuvBase::line_height() * lines + 12);
}

bool open_diff_window(const char* path1, const char* path2) {
  // Both paths are opened as regular files before any window exists. ENODEV reports the reason
  // given by fopen_regular; any other failure is reported as a missing file.
  for (const char* p : {path1, path2}) {
    const char* why = nullptr;
    FILE* f = fopen_regular(p, &why);
    if (!f) {
      if (errno == ENODEV) fprintf(stderr, "nuvk: %s: %s\n", p, why);
      else fprintf(stderr, "nuvk: %s: no such file...\n", p);
      return false;
    }
    fclose(f);
  }
  NuvDiff* d = new NuvDiff(path1, path2, 140, 45);
  if (d->ok()) return true;
  fprintf(stderr, "nuvk: cannot compare %s with %s\n", path1, path2);
  // A window that failed to load is deleted here, and the destructor removes it from the list.
  delete d;
  return false;
}
