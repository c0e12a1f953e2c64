/*
 * Finds a pattern in the page text and maps each hit back onto the elements it covers as HtmlMark
 * entries, then turns the current match, an element or a link target into a scroll offset. It
 * relies on the page text and each element's page_off built by layout.
 */
#include <algorithm>
#include <string>

#include "core/search/string_search.h"
#include "core/help/html_page.h"

namespace {

// Bytes an element contributes to the page text.
int page_len(const HtmlBlock& b) {
  return b.kind == kHtmlWord || b.kind == kHtmlPreformat ? b.len : 1;
}

}  // namespace

int HtmlPage::search(const char* pattern, int first_visible) {
  // Leading and trailing blanks are trimmed and tabs become spaces; an empty result returns 0
  // before the old marks are cleared, so they remain.
  std::string pat(pattern ? pattern : "");
  size_t s = pat.find_first_not_of(" \t");
  pat.erase(0, s == std::string::npos ? pat.size() : s);
  std::replace(pat.begin(), pat.end(), '\t', ' ');
  while (!pat.empty() && pat.back() == ' ') pat.pop_back();
  if (pat.empty()) return 0;
  for (const HtmlMark& k : marks) elements[k.element].mark_count = 0;
  marks.clear();
  matches.clear();
  current_match = -1;
  if (pat.size() >= (size_t)kMaxPattern) return 0;

  SkipTable table;
  table.prepare((const unsigned char*)pat.data(), (int)pat.size(), false, false);
  const unsigned char* start = (const unsigned char*)text.data();
  const unsigned char* end = start + text.size();
  const int n = (int)pat.size();
  // Matches come in text order, as do the elements: one walk over both.
  size_t e = 0;
  // Each step skips the whole match, so hits never overlap: "aa" in "aaa" is found once.
  for (const unsigned char* at = start; (at = table.find_forward(at, end)) != nullptr; at += n) {
    int from = (int)(at - start), to = from + n;
    int id = (int)matches.size();
    matches.push_back((int)marks.size());
    for (; e < elements.size(); e++) {
      HtmlBlock& b = elements[e];
      if (b.page_off < 0) continue;
      int b_end = b.page_off + page_len(b);
      if (b_end <= from) continue;
      if (b.page_off >= to) break;
      // Example: Word "abcabc" at page_off 10, pattern "abc": the hit 10..13 marks start 0 len 3;
      // the word ends at 16, so the loop stops on it, and the hit at 13 adds start 3 len 3 to the
      // same element.
      int lo = std::max(from, b.page_off), hi = std::min(to, b_end);
      if (b.mark_count == 0) b.mark_first = (int)marks.size();
      b.mark_count++;
      marks.push_back({(int)e, lo - b.page_off, hi - lo, id});
      if (b_end > to) break;              // the next match may start in it too
    }
    if (matches.back() == (int)marks.size()) matches.pop_back();   // between elements only
  }
  if (matches.empty()) return 0;
  current_match = 0;
  for (size_t i = 0; i < matches.size(); i++)
    if (marks[matches[i]].element >= first_visible) {
      current_match = (int)i;
      break;
    }
  return (int)matches.size();
}

void HtmlPage::navigate(bool forward) {
  int n = (int)matches.size();
  if (n == 0) return;
  // Wraps both ways: with 3 matches, going back from 0 gives (-1 % 3 + 3) % 3 = 2.
  current_match = ((current_match + (forward ? 1 : -1)) % n + n) % n;
}

int HtmlPage::match_top(int i) const {
  if (i < 0 || i >= (int)matches.size()) return 0;
  const HtmlMark& k = marks[matches[i]];
  const HtmlBlock& b = elements[k.element];
  if (b.kind != kHtmlPreformat) return b.top();
  const char* t = text_of(b);
  // A preformat's match line comes from counting the newlines before the mark: two at line height
  // 16 add 32.
  return b.top() + (int)std::count(t, t + k.start, '\n') * b.depth;
}

int HtmlPage::element_scroll(int element, int view_h) const {
  if (element < 0 || element >= count()) return 0;
  return clamp_scroll(elements[element].top() - 40, view_h);
}

// The target is the first element shown from the anchor on.
int HtmlPage::link_scroll(int target, int view_h) const {
  while (target < count() && elements[target].page_off < 0) target++;
  if (target >= count()) return max_scroll(view_h);
  return clamp_scroll(elements[target].top() - 14, view_h);
}

int HtmlPage::match_scroll(int scroll, int view_h) const {
  if (current_match < 0) return scroll;
  int top = match_top(current_match);
  const HtmlBlock& b = elements[marks[matches[current_match]].element];
  int bottom = b.kind == kHtmlPreformat ? top + b.depth : b.bottom();
  if (top >= scroll && bottom <= scroll + view_h) return scroll;
  return clamp_scroll(top - 40, view_h);
}
