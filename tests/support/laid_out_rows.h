#pragma once
#include <string>

#include "widget/nuv_widget.h"

// The rows of a pane's last layout as text, a line each: "line: kind@x+w'text' ...", to compare
// a layout that copied rows with one made afresh.
inline std::string laid_out_rows(const NuvWidget& w) {
  const NuvWidget::PaneLayout& L = w.layout;
  std::string out;
  for (int r = 0; r < L.n_rows; r++) {
    out += std::to_string(L.rows[r].line) + ":";
    for (int i = L.rows[r].first_item; i < L.rows[r].first_item + L.rows[r].n_items; i++) {
      const NuvWidget::DrawItem& d = L.items[i];
      out += " " + std::to_string(d.kind) + "@" + std::to_string(d.x) + "+" + std::to_string(d.w);
      if (d.text_len) out += "'" + std::string(L.text + d.text, (size_t)d.text_len) + "'";
    }
    out += "\n";
  }
  return out;
}
