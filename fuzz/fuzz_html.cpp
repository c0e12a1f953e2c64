// Any bytes as a documentation page, laid out at a width the input picks and searched for a
// pattern it picks: never a crash or a read past the text; the search finds what a naive
// non-overlapping scan of the page text finds, and its marks lie inside their elements.
#include "data_provider.h"

#include <string>

#include "fuzz_support.h"
#include "core/help/html_page.h"

namespace {

class Measure : public HtmlMeasure {
public:
  int width(const char*, int n, int, int size) override { return n * (size / 2 + 1); }
  int ascent(int, int size) override { return size - size / 5; }
  int descent(int, int size) override { return size / 5; }
  void image_size(const DocImage*, int& w, int& h) override { w = h = 0; }
};

int naive_count(const std::string& text, const std::string& pat) {
  if (pat.empty()) return 0;
  int n = 0;
  for (size_t at = text.find(pat); at != std::string::npos; at = text.find(pat, at + pat.size())) n++;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int width = in.ConsumeIntegralInRange(20, 1200);
  int font_size = in.ConsumeIntegralInRange(1, 40);
  std::string pattern = in.ConsumeRandomLengthString(8);
  std::string page = in.ConsumeRemainingBytesAsString();
  HtmlPage p;
  Measure m;
  p.parse(page.c_str(), font_size);
  p.layout(width, m);
  fuzz::check(p.total_height >= 0, "negative page height");
  // The pattern as search takes it: no NUL, no newline (the page text has them between lines).
  std::string pat;
  for (char c : pattern)
    if (c != 0 && c != '\n' && c != '\t' && c != ' ') pat += c;
  int n = p.search(pat.c_str(), 0);
  fuzz::check(n == naive_count(p.page_text(), pat), "search differs from a scan");
  for (const HtmlMark& k : p.marks) {
    const HtmlBlock& b = p.elements[k.element];
    int len = b.kind == kHtmlWord || b.kind == kHtmlPreformat ? b.len : 1;
    fuzz::check(k.start >= 0 && k.len > 0 && k.start + k.len <= len, "mark outside its element");
  }
  for (int s : {0, p.total_height / 2, p.total_height}) {
    int from = p.first_below(s), to = p.end_above(from, s + 300);
    fuzz::check(from <= to && to <= p.count(), "visible range out of the page");
  }
  return 0;
}
