/*
 * Links two panes to each other after dropping any links they had; unlinking deletes a pane's link
 * and sets it to null.
 */
#include "compare/comparison_link.h"

#include "widget/nuv_widget.h"

void link_panes(NuvWidget* left, NuvWidget* right) {
  unlink_pane(left);
  unlink_pane(right);
  left->comparison = new ComparisonLink(right);
  right->comparison = new ComparisonLink(left);
}

void unlink_pane(NuvWidget* pane) {
  delete pane->comparison;
  pane->comparison = nullptr;
}
