// Plain and regular-expression searches over any text with any pattern: plain searches must
// find what a naive scan finds, regular-expression matches must lie within one line and, in a
// text whose UTF-8 sequences are characters, begin and end between characters, and repeated
// searches must move on. None may crash or run without end.
#include "data_provider.h"

#include <memory>

#include "core/search/regex.h"
#include "core/text/raw_ranges.h"
#include "fuzz_support.h"

namespace {

bool same_at(BufferView& v, const unsigned char* s, const std::string& pat) {
  for (size_t i = 0; i < pat.size(); i++) {
    unsigned char a = s[i], b = (unsigned char)pat[i];
    if (v.search_state.search_case_sensitive ? a != b : BufferView::_iso2ascii[a] != BufferView::_iso2ascii[b])
      return false;
  }
  return true;
}

void plain_searches(BufferView& v, const std::string& pat, int64_t from_off) {
  unsigned char* from = v.buf_start + from_off;
  const size_t n = pat.size();
  // forward: the end of the first occurrence starting at or after from
  unsigned char* want = nullptr;
  if (n == 0) want = from;
  else if (n <= 256)
    for (unsigned char* s = from; s + n <= v.buf_end && !want; s++)
      if (same_at(v, s, pat)) want = s + n;
  if (v.forward_search(pat.c_str(), from, v.buf_end) != want) fuzz::fail("forward search differs from a scan");
  // backward: the start of the last occurrence whose last byte is at or before from, one
  // starting at from excepted
  want = nullptr;
  if (n > 0 && n <= 256)
    for (unsigned char* s = v.buf_start; s + n <= v.buf_end && s + n - 1 <= from; s++)
      if (s != from && same_at(v, s, pat)) want = s;
  if (v.backward_search(pat.c_str(), from, v.buf_start) != want)
    fuzz::fail("backward search differs from a scan");
}

bool within_one_line(const unsigned char* s, const unsigned char* e) {
  return s <= e && !memchr(s, '\n', (size_t)(e - s));
}

bool between_characters(const BufferView& v, const unsigned char* s, const unsigned char* e) {
  return v.raw_boundary(s) && v.raw_boundary(e);
}

// Every complete UTF-8 sequence of the text a character, as loading a UTF-8 file makes it.
void mark_sequences_raw(BufferView& v) {
  for (unsigned char* p = v.buf_start; p < v.buf_end;) {
    int n = raw_sequence_len(p, v.buf_end);
    if (n) v.raw->add(p - v.buf_start, n);
    p += n ? n : 1;
  }
}

void regex_searches(BufferView& v, const char* pat, const char* templ) {
  // forward from the start until nothing more is found: the cursor moves on every time
  v.move_point_to(v.buf_start);
  v.search_state.re_resume_tail = -1;
  for (int64_t i = 0;; i++) {
    fuzz::check(i <= v.length() + 1, "repeated forward searches do not move on");
    unsigned char* before = v.point;
    unsigned char* start = nullptr;
    if (v.forward_re_search(pat, start)) break;
    fuzz::check(start >= before && v.point >= start && v.point <= v.buf_end, "forward match outside");
    fuzz::check(within_one_line(start, v.point), "forward match spans lines");
    fuzz::check(between_characters(v, start, v.point), "forward match cuts a character");
    fuzz::check(v.point > before || start > before || i == 0, "forward search stands still");
    if (v.point >= v.buf_end) break;
  }
  // backward from the end likewise
  v.move_point_to(v.buf_end);
  for (int64_t i = 0;; i++) {
    fuzz::check(i <= v.length() + 1, "repeated backward searches do not move on");
    unsigned char* before = v.point;
    unsigned char* end = nullptr;
    if (v.backward_re_search(pat, end)) break;
    fuzz::check(v.point >= v.buf_start && end <= before && v.point <= end, "backward match outside");
    fuzz::check(within_one_line(v.point, end), "backward match spans lines");
    fuzz::check(between_characters(v, v.point, end), "backward match cuts a character");
    if (v.point == before) break;   // an empty match at the cursor's line start
  }
  // substitution from the start
  v.move_point_to(v.buf_start);
  v.search_state.re_resume_tail = -1;
  char result[300];
  int match_len = 0, result_len = 0;
  if (v.forw_re_sub(pat, templ, result, sizeof result, match_len, result_len)) {
    fuzz::check(result_len >= 0 && result_len < (int)sizeof result && result[result_len] == 0,
                "substitution result not terminated");
    fuzz::check(match_len >= 0 && v.point - match_len >= v.buf_start, "substituted match outside");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::scratch_dir();
  FuzzedDataProvider in(data, size);
  const bool fold = in.ConsumeBool();
  const bool utf8 = in.ConsumeBool();
  const uint32_t from_seed = in.ConsumeIntegral<uint32_t>();
  std::string pat = in.ConsumeRandomLengthString(300);
  pat.resize(strlen(pat.c_str()));   // a pattern is a C string
  std::string templ = in.ConsumeRandomLengthString(40);
  std::string text = in.ConsumeBytesAsString(in.remaining_bytes());

  std::unique_ptr<BufferView> v(new BufferView(false, nullptr));
  if (!text.empty() && !v->insert_string((const unsigned char*)text.data(), (int)text.size()))
    fuzz::fail("insert_string");
  v->search_state.search_case_sensitive = !fold;
  plain_searches(*v, pat, from_seed % (v->length() + 1));
  // The naive scan above reads bytes; the expressions are tried on characters too.
  if (utf8 && v->raw) mark_sequences_raw(*v);
  regex_searches(*v, pat.c_str(), templ.c_str());
  return 0;
}
