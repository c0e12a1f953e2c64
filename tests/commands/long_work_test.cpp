#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdio>
#include <string>

#include "commands/long_work.h"
#include "widget/nuv_widget.h"

// A load that lets events through between its slices inserts at the text's end; what the pane
// draws meanwhile is the start of the text, where the cursor goes once the load ends, and the
// pane follows its cursor again afterwards.
TEST(LongWork, ALoadShowsTheStartOfItsTextWhileItRuns) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Display* d = XOpenDisplay(nullptr);
  if (!d) GTEST_SKIP() << "the display cannot be opened";
  XCloseDisplay(d);
  EXPECT_EXIT(
      {
        fl_open_display();
        Fl_Double_Window win(0, 0, 400, 200);
        NuvWidget* w = new NuvWidget(0, 0, 400, 200, false, nullptr);
        win.end();
        win.show();
        std::string text = "start of the line";
        text.append(100000, 'x');
        w->value((const unsigned char*)text.c_str());
        w->move_point_to(w->buf_end);   // where a load inserts
        w->layout_pane();
        std::string failures;
        if (w->h_scroll == 0) failures += "the end of the line was not scrolled to\n";
        long_work_step(*w, 0, LongWorkKind::kLoad);
        for (double done : {0.25, 0.5}) {
          long_work_step(*w, done, LongWorkKind::kLoad);
          w->layout_pane();
          const NuvWidget::PaneLayout& L = w->layout;
          if (w->h_scroll != 0 || w->top_line != 0 || L.n_rows < 1 || L.rows[0].n_items < 1 ||
              L.items[L.rows[0].first_item].from != 0 || L.cursor_shown)
            failures += "between slices the pane does not show the start alone\n";
        }
        long_work_step(*w, 1, LongWorkKind::kLoad);
        w->beginning_of_buffer();
        w->layout_pane();
        if (!w->drawing.follow_cursor || !w->layout.cursor_shown)
          failures += "after the load the pane does not follow its cursor\n";
        fputs(failures.c_str(), stderr);
        _exit(failures.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
