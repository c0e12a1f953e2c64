#include <gtest/gtest.h>

#include <string>

#include "../support/laid_out_rows.h"
#include "widget/nuv_widget.h"

// Rows that begin alike (every unscrolled row starts at its line's first byte) still find their
// own pieces in the last layout: a key measures the row it changed, whatever the other lines
// hold, and what is copied is what a layout made afresh shows.

TEST(RowReuse, RowsThatBeginAlikeAreEachFoundAgain) {
  struct Case {
    const char* what;
    std::string (*line)(int i);
  } cases[] = {
      {"lines of every length", [](int i) { return std::string((size_t)(i % 40), 'a') + "\n"; }},
      {"a long common start", [](int i) { return std::string(100, ' ') + std::to_string(i) + "\n"; }},
      {"past the edge, differing there",
       [](int i) { return std::string(70, 'w') + std::string((size_t)i, 'z') + "\n"; }},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < 40; i++) text += c.line(i);
    NuvWidget w(0, 0, 400, 400, false, nullptr);
    w.value((const unsigned char*)text.c_str());
    w.make_lines(false);
    w.move_point_to(w.line_start[3]);
    w.layout_pane();
    w.insert_string((const unsigned char*)"x", 1);
    w.make_lines(false);
    w.layout_pane();
    EXPECT_EQ(w.layout.rows_measured, 1) << c.what;
    const std::string reused = laid_out_rows(w);
    w.forget_laid_out_rows();
    w.layout_pane();
    EXPECT_EQ(reused, laid_out_rows(w)) << c.what;
  }
}
