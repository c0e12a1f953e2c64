/*
 * Checks the pane's plain-string searches against brute-force definitions, on fixed cases and on
 * 20000 random ones, with and without case folding. The range forms return a pointer:
 * forward_search gives the end of the first occurrence, and backward_search gives the start of the
 * last one. The cursor forms take a pattern, move point only on success and record the pattern in
 * NuvWidget::search_pattern. Further tests cover chunked runs driven by LongSearch's hook, the
 * 256-byte pattern limit, the one-byte pattern 0xF8, emoji stepping and getpos. View from the
 * support header rebuilds a pane per text, and Messages captures the status lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/search/string_search.h"
#include "widget/nuv_widget.h"
#include "search_test_support.h"

namespace {

using search_test::Messages;
using search_test::U;
using search_test::View;

// With fold set, two bytes match when _iso2ascii maps them to the same byte; without it, only
// identical bytes match.
bool same(unsigned char a, unsigned char b, bool fold) {
  return fold ? NuvWidget::_iso2ascii[a] == NuvWidget::_iso2ascii[b] : a == b;
}

// No bounds check here: callers must ensure s + pat.size() fits in text.
bool occurs_at(const std::string& text, const std::string& pat, int s, bool fold) {
  for (size_t i = 0; i < pat.size(); i++)
    if (!same((unsigned char)text[s + i], (unsigned char)pat[i], fold)) return false;
  return true;
}

// The definitions, by brute force: the end of the first occurrence in [from, end); the start
// of the last one beginning at or after limit, not at from, whose last byte is at or before
// from.
int naive_forward(const std::string& text, const std::string& pat, int from, int end, bool fold) {
  // Returns s + n, the offset just past the match, so it compares directly with off() of
  // forward_search's pointer; e.g. "caac", "aa" over [0,4) matches at s=1 and gives 3.
  int n = (int)pat.size();
  for (int s = from; s + n <= end; s++)
    if (occurs_at(text, pat, s, fold)) return s + n;
  return -1;
}

int naive_backward(const std::string& text, const std::string& pat, int from, int limit, bool fold) {
  int n = (int)pat.size();
  // Scanning downward makes the first hit the last start. s != from drops an occurrence starting
  // at from, while s + n - 1 <= from keeps one ending on it; e.g. "ab cab ab", "ab", from 5 gives
  // 4.
  for (int s = from; s >= limit; s--)
    if (s != from && s + n - 1 <= from && s + n <= (int)text.size() && occurs_at(text, pat, s, fold))
      return s;
  return -1;
}

}  // namespace

// A partial match must not shift the pattern past an occurrence that overlaps it.
TEST(StringSearch, PartialMatchesDoNotShiftPastAnOccurrence) {
  // forward_end is the result over the whole buffer forward; backward_start is the result
  // searching back from buf_end.
  struct Case { const char* text; const char* pat; int forward_end; int backward_start; };
  const Case cases[] = {
      {"caac", "aa", 3, 1},
      {"xaaab", "aab", 5, 2},
      {"abcabd", "abd", 6, 3},
      {"abababc", "ababc", 7, 2},
      {"aXaaXa", "aXa", 3, 3},
      {"dcba abcd", "abcd", 9, 5},
  };
  // One pane serves every case, since set replaces the text and returns the cursor to 0.
  View v;
  for (const Case& c : cases) {
    v.set(c.text);
    EXPECT_EQ(v.off(v.w.forward_search(c.pat, v.w.buf_start, v.w.buf_end)), c.forward_end) << c.text;
    EXPECT_EQ(v.off(v.w.backward_search(c.pat, v.w.buf_end, v.w.buf_start)), c.backward_start) << c.text;
  }
}

TEST(StringSearch, AgreesWithBruteForceOnRandomCases) {
  // Few letters so that partial matches abound; upper case and accented forms fold together.
  const char alphabet[] = {'a', 'b', 'c', 'A', 'B', 'e', 'E', '\xC9', '\xE9', '\n', '\x80', ' '};
  // A fixed seed makes any failure reproducible from the trace.
  std::mt19937 rng(20240611);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  View v;
  int found = 0;
  for (int i = 0; i < 20000; i++) {
    std::string text;
    // Every tenth text is up to 399 bytes long, the rest under 50; every third draws only from
    // 'a', 'b', 'c' so near-repeats are common.
    int len = pick(i % 10 == 0 ? 400 : 50);
    for (int k = 0; k < len; k++) text += alphabet[pick(i % 3 == 0 ? 3 : (int)sizeof alphabet)];
    std::string pat;
    // Patterns are 1 to 24 bytes every seventh round, otherwise 1 to 6.
    int n = 1 + pick(i % 7 == 0 ? 24 : 6);
    if (len >= n && pick(2)) {
      // Half the time the pattern is copied from the text so hits are frequent, and a third of
      // those get one byte replaced.
      pat = text.substr((size_t)pick(len - n + 1), (size_t)n);   // one that occurs, then mangle
      if (pick(3) == 0) pat[(size_t)pick(n)] = alphabet[pick((int)sizeof alphabet)];
    } else {
      for (int k = 0; k < n; k++) pat += alphabet[pick((int)sizeof alphabet)];
    }
    // The searches take a C string, so an embedded NUL would shorten the pattern the widget sees.
    if (pat.find('\0') != std::string::npos) continue;
    bool fold = pick(2);
    v.set(text);
    v.w.search_state.search_case_sensitive = !fold;
    // a <= b, both in [0, len]: forward searches [a, b), backward goes from b down to limit a.
    int a = pick(len + 1), b = pick(len + 1);
    if (a > b) std::swap(a, b);
    SCOPED_TRACE(testing::Message() << "text '" << text << "' pattern '" << pat << "' fold " << fold
                                    << " a " << a << " b " << b);
    if (pick(2)) {
      int want = naive_forward(text, pat, a, b, fold);
      ASSERT_EQ(v.off(v.w.forward_search(pat.c_str(), v.p(a), v.p(b))), want);
      found += want >= 0;
    } else {
      int want = naive_backward(text, pat, b, a, fold);
      ASSERT_EQ(v.off(v.w.backward_search(pat.c_str(), v.p(b), v.p(a))), want);
      found += want >= 0;
    }
  }
  // Guards against a generator that only ever produces misses, which would make the comparison
  // vacuous.
  EXPECT_GT(found, 2000);   // not all misses
}

// "\xC9tude" spans 4..8 and "\xC9TUDE" spans 13..17, so the expected ends are 9 and 18 and the
// backward start is 13.
TEST(StringSearch, IgnoringCaseFoldsAccentsToo) {
  View v("une \xC9tude, l'\xC9TUDE");
  v.w.search_state.search_case_sensitive = false;
  EXPECT_EQ(v.off(v.w.forward_search("etude", v.w.buf_start, v.w.buf_end)), 9);
  EXPECT_EQ(v.off(v.w.forward_search("etude", v.p(5), v.w.buf_end)), 18);
  EXPECT_EQ(v.off(v.w.backward_search("ETUDE", v.w.buf_end, v.w.buf_start)), 13);
  v.w.search_state.search_case_sensitive = true;
  EXPECT_EQ(v.w.forward_search("etude", v.w.buf_start, v.w.buf_end), nullptr);
  EXPECT_EQ(v.off(v.w.forward_search("\xC9TUDE", v.w.buf_start, v.w.buf_end)), 18);
}

TEST(StringSearch, CursorSearchesMoveOnlyWhenFound) {
  View v("ab cab ab");
  v.go(3);
  // Text "ab cab ab": "ca" sits at 3..4, so point goes to its end, 5.
  EXPECT_TRUE(v.w.forward_search("ca", true));   // an occurrence beginning at point counts
  EXPECT_EQ(v.at(), 5);
  EXPECT_STREQ(NuvWidget::search_pattern, "ca");
  EXPECT_FALSE(v.w.forward_search("ca", false));
  EXPECT_EQ(v.at(), 5);
  // An empty pattern fails without moving point.
  EXPECT_FALSE(v.w.forward_search("", true));
  EXPECT_EQ(v.at(), 5);

  // The "ab" starting at 7 is excluded because it starts at point, leaving the one at 4.
  v.go(7);   // at the start of the last "ab": the one before it is found
  EXPECT_TRUE(v.w.backward_search("ab"));
  EXPECT_EQ(v.at(), 4);
  v.go(5);   // the occurrence whose last byte is at point counts
  EXPECT_TRUE(v.w.backward_search("ab"));
  EXPECT_EQ(v.at(), 4);
  EXPECT_FALSE(v.w.backward_search("zz"));
  EXPECT_EQ(v.at(), 4);
  EXPECT_STREQ(NuvWidget::search_pattern, "zz");   // the backward form always remembers

  // The cursor line follows long jumps, whether the line table is current or not.
  for (bool current : {true, false}) {
    View m("one\ntwo\nthree\nfour");
    if (current) ASSERT_TRUE(m.w.make_lines(false));
    else m.w.mark_lines_stale();
    EXPECT_TRUE(m.w.forward_search("fou", false));
    EXPECT_EQ(m.w.cur_line, 3);
    EXPECT_TRUE(m.w.backward_search("two"));
    EXPECT_EQ(m.w.cur_line, 1);
  }
}

// Searches from the cursor run chunk by chunk with the long-search hook set: they find what a
// search in one piece finds, at every chunk size and cursor place; one the hook stops leaves
// the cursor where it was and says it stopped.
struct HookCalls {
  // done <= 0 counts a start and done >= 1 counts an end; any other value is a pause, which
  // returns false (stopping the search) once between reaches stop_at. With stop_at at -1, the
  // count climbs from 0 and does not reach it.
  static int starts, ends, between, stop_at;
  static bool hook(BufferView&, double done) {
    if (done <= 0) starts++;
    else if (done >= 1) ends++;
    else return ++between != stop_at;
    return true;
  }
};
int HookCalls::starts, HookCalls::ends, HookCalls::between, HookCalls::stop_at;

TEST(StringSearch, ChunkedSearchesFindWhatOnePieceFinds) {
  // The chunk size and hook are static, so they are restored at the end for the other tests.
  int64_t saved_chunk = LongSearch::chunk;
  auto saved_hook = LongSearch::hook;
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    std::string text;
    int len = 20 + (int)(rng() % 80);
    for (int i = 0; i < len; i++) text += (char)('a' + rng() % 3);
    std::string pat;
    int n = 1 + (int)(rng() % 4);
    for (int i = 0; i < n; i++) pat += (char)('a' + rng() % 3);
    int start = (int)(rng() % (len + 1));
    View v(text);
    // The reference results come from a run with no hook, in one piece; the chunked run then uses
    // chunks of 5 to 14 bytes.
    LongSearch::hook = nullptr;
    v.go(start);
    bool f1 = v.w.forward_search(pat.c_str(), false);
    int at1 = v.at();
    v.go(start);
    bool b1 = v.w.backward_search(pat.c_str());
    int bt1 = v.at();
    LongSearch::chunk = 5 + (int)(rng() % 10);
    LongSearch::hook = HookCalls::hook;
    HookCalls::starts = HookCalls::ends = HookCalls::between = 0;
    HookCalls::stop_at = -1;
    v.go(start);
    EXPECT_EQ(v.w.forward_search(pat.c_str(), false), f1) << text << " / " << pat << " @" << start;
    EXPECT_EQ(v.at(), at1) << text << " / " << pat << " @" << start;
    v.go(start);
    EXPECT_EQ(v.w.backward_search(pat.c_str()), b1) << text << " / " << pat << " @" << start;
    EXPECT_EQ(v.at(), bt1) << text << " / " << pat << " @" << start;
    // Every started run, found or not, must report its end.
    EXPECT_EQ(HookCalls::starts, HookCalls::ends);
  }
  // Stopped at the first pause: nothing moves.
  std::string text(200, 'a');
  text += "zz";
  View v(text);
  LongSearch::chunk = 16;
  HookCalls::starts = HookCalls::ends = HookCalls::between = 0;
  // The stop comes at the first pause: the forward search fails, point stays at 3, and the end is
  // still reported once.
  HookCalls::stop_at = 1;
  v.go(3);
  EXPECT_FALSE(v.w.forward_search("zz", false));
  EXPECT_TRUE(v.w.search_state.stopped);
  EXPECT_EQ(v.at(), 3);
  EXPECT_EQ(HookCalls::ends, 1);
  HookCalls::stop_at = -1;
  // Without a stop, the same search reaches "zz" and leaves point at its end, 202, clearing
  // stopped.
  EXPECT_TRUE(v.w.forward_search("zz", false));
  EXPECT_FALSE(v.w.search_state.stopped);
  HookCalls::between = 0;
  // The second pause stops this backward search; point stays at 202.
  HookCalls::stop_at = 2;
  EXPECT_FALSE(v.w.backward_search("b"));
  EXPECT_TRUE(v.w.search_state.stopped);
  EXPECT_EQ(v.at(), 202);
  LongSearch::chunk = saved_chunk;
  LongSearch::hook = saved_hook;
}

TEST(StringSearch, PatternsOfUpTo256BytesMatchAndAreRememberedCut) {
  std::string pat(256, 'q');
  // The text is 258 bytes, so the 256-byte run of 'q' first ends at 257 and last starts at 2,
  // while 257 bytes never fit.
  View v("x" + pat + "q");
  EXPECT_EQ(v.off(v.w.forward_search(pat.c_str(), v.w.buf_start, v.w.buf_end)), 257);
  EXPECT_EQ(v.off(v.w.backward_search(pat.c_str(), v.w.buf_end, v.w.buf_start)), 2);
  EXPECT_EQ(v.w.forward_search((pat + "q").c_str(), v.w.buf_start, v.w.buf_end), nullptr);
  EXPECT_EQ(v.w.backward_search((pat + "q").c_str(), v.w.buf_end, v.w.buf_start), nullptr);
  std::string longer(600, 'q');
  EXPECT_FALSE(v.w.forward_search(longer.c_str(), true));
  // A 600-byte pattern fails, and only its first 255 bytes are remembered.
  EXPECT_EQ(strlen(NuvWidget::search_pattern), 255u);
  EXPECT_FALSE(v.w.backward_search(longer.c_str()));
  EXPECT_EQ(strlen(NuvWidget::search_pattern), 255u);
}

TEST(StringSearch, TheOneBytePatternF8FindsAnyNonAsciiCharacter) {
  const char special[] = {'\xF8', 0};
  // The non-ASCII bytes sit at 2, 5 and 7, so the forward stops are their ends (3, 6, 8) and the
  // backward stops are their starts (7, 5).
  View v("ab\xE9" "cd\x85" "e\xF8");
  EXPECT_TRUE(v.w.forward_search(special, false));
  EXPECT_EQ(v.at(), 3);
  EXPECT_EQ((unsigned char)NuvWidget::search_pattern[0], 0xF8);
  EXPECT_TRUE(v.w.forward_search(special, false));
  EXPECT_EQ(v.at(), 6);
  EXPECT_TRUE(v.w.forward_search(special, false));
  EXPECT_EQ(v.at(), 8);
  EXPECT_FALSE(v.w.forward_search(special, false));
  EXPECT_TRUE(v.w.backward_search(special));
  EXPECT_EQ(v.at(), 7);
  EXPECT_TRUE(v.w.backward_search(special));
  EXPECT_EQ(v.at(), 5);
  v.go(2);
  // At 2 the only candidate starts at point and is excluded, so the search fails and point stays.
  EXPECT_FALSE(v.w.backward_search(special));
  EXPECT_EQ(v.at(), 2);
}

TEST(StringSearch, EmojiSearchesStepOverTheOneAtPoint) {
  Messages log;
  // The searches stop on the bytes at 0 and 8. Forward leaves point at the start of the byte
  // found, and each direction skips the one at point.
  View v("\x80 smile \x9F\nx");
  EXPECT_TRUE(v.w.forward_search_emoji(1, nullptr));
  EXPECT_EQ(v.at(), 8);
  EXPECT_FALSE(v.w.forward_search_emoji(1, nullptr));
  EXPECT_EQ(v.at(), 8);
  EXPECT_TRUE(v.w.backward_search_emoji(1, nullptr));
  EXPECT_EQ(v.at(), 0);
  EXPECT_FALSE(v.w.backward_search_emoji(1, nullptr));
  // Each of the two failures logs one message.
  EXPECT_EQ(log.text(), "No emoji found.\nNo emoji found.\n");
}

TEST(StringSearch, GetposGivesTheEndOfTheFirstOccurrence) {
  View v("int main() { return main(); }");
  // "main" first spans 4..7 in "int main", so getpos gives 8; an empty pattern or an empty buffer
  // gives -1.
  EXPECT_EQ(v.w.getpos("main"), 8);
  EXPECT_EQ(v.w.getpos("absent"), -1);
  EXPECT_EQ(v.w.getpos(""), -1);
  View empty;
  EXPECT_EQ(empty.w.getpos("main"), -1);
}
