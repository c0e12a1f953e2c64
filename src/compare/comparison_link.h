// The link between the two sides of a comparison window.
#pragma once

class NuvWidget;

// One side's view of the other: the pane facing it. The comparison window links its two panes
// when it makes them and unlinks them when it goes; the comparison commands, other-pane and the
// scrolling that keeps both sides on the same lines read it. A pane reaches it through
// NuvWidget::comparison, null outside a comparison.
class ComparisonLink {
public:
  explicit ComparisonLink(NuvWidget* other) : other_(other) {}
  NuvWidget* other() const { return other_; }

private:
  NuvWidget* other_;
};

// Each pane linked to the other, any link they had replaced; unlink_pane drops one pane's.
void link_panes(NuvWidget* left, NuvWidget* right);
void unlink_pane(NuvWidget* pane);
