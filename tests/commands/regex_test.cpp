#include "core/search/regex.h"
#include "core/search/regex_lines.h"
#include "core/search/string_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/raw_text.h"
#include "widget/nuv_widget.h"
#include "search_test_support.h"

namespace {

using search_test::Messages;
using search_test::U;
using search_test::View;

std::string str(const char* s) { return s ? s : "(null)"; }

// Replaces every match from the cursor on, as query-replace's ^R does: back over the match,
// delete it, insert the expansion.
std::string replace_all(View& v, const char* pattern, const char* templ, int& count) {
  char result[256];
  int match_len = 0, result_len = 0;
  count = 0;
  while (count < 1000 && v.w.forw_re_sub(pattern, templ, result, sizeof result, match_len, result_len)) {
    v.w.backward_char(match_len);
    v.w.delete_char(match_len);
    v.w.insert_string(U(result), result_len);
    count++;
  }
  return v.text();
}

// A pattern and the text it finds searching forward from the start and backward from the end;
// null: "Regular expression not found".
struct BothWays { const char *pattern, *forward, *backward; };

// Searches each pattern both ways in the text, whose UTF-8 sequences are made raw as loading
// makes them: in one go, chunk by chunk, and with the search option ignoring case (which leaves
// the expressions exact).
void expect_found_both_ways(const std::string& text, const std::vector<BothWays>& cases) {
  struct Restore {
    int64_t chunk = LongSearch::chunk;
    bool (*hook)(BufferView&, double) = LongSearch::hook;
    ~Restore() {
      LongSearch::chunk = chunk;
      LongSearch::hook = hook;
    }
  } restore;
  View v;
  v.set(text);
  mark_sequences_raw(v.w);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round == 0 ? "in one go" : round == 1 ? "chunk by chunk" : "ignoring case");
    if (round == 1) {
      LongSearch::chunk = 3;
      LongSearch::hook = [](BufferView&, double) { return true; };
    }
    v.w.search_state.search_case_sensitive = round != 2;
    for (const BothWays& c : cases) {
      SCOPED_TRACE(c.pattern);
      unsigned char* other = nullptr;
      v.go(0);
      v.w.search_state.re_resume_tail = -1;
      const char* err = v.w.forward_re_search(c.pattern, other);
      if (!c.forward) {
        EXPECT_EQ(str(err), "Regular expression not found");
      } else {
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(std::string((const char*)other, (size_t)(v.w.point - other)), c.forward);
      }
      v.go((int)text.size());
      err = v.w.backward_re_search(c.pattern, other);
      if (!c.backward) {
        EXPECT_EQ(str(err), "Regular expression not found");
        EXPECT_EQ(v.at(), (int)text.size());
      } else {
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(std::string((const char*)v.w.point, (size_t)(other - v.w.point)), c.backward);
      }
    }
  }
}

}  // namespace

TEST(Regex, MatchesAndGroups) {
  // groups: the text of each group of the expression, "-" for one not set
  struct Case { const char* pattern; const char* text; int start, end; std::vector<const char*> groups; };
  const Case cases[] = {
      {"ab*c", "ac", 0, 2, {}},
      {"ab*c", "abc", 0, 3, {}},
      {"ab*c", "xabbbcx", 1, 6, {}},
      {"a\\(b*\\)c", "xabbc", 1, 5, {"bb"}},
      {"a\\(b*\\)c", "ac", 0, 2, {""}},
      {"\\(a\\)\\(b\\)\\2\\1", "xabba", 1, 5, {"a", "b"}},
      {"\\(a*\\)\\1", "aaaaa", 0, 4, {"aa"}},
      {"\\(ab\\)\\1*c", "xababababc", 1, 10, {"ab"}},
      {"\\(x*\\)\\1*y", "aaay", 3, 4, {""}},   // an empty group repeated stops
      {"\\1\\(a\\)", "aa", -1, -1, {}},         // a group not yet matched matches nothing
      {"a.c", "abc", 0, 3, {}},
      {"a.*c", "abcbcd", 0, 5, {}},
      {".*", "abc", 0, 3, {}},
      {"x*", "abc", 0, 0, {}},                  // the empty match at the start
      {"$", "abc", 3, 3, {}},                   // the empty match at the end
      {".", "", -1, -1, {}},
      {"x$", "axbx", 3, 4, {}},
      {"x$", "axb", -1, -1, {}},
      {"$x", "a$x", 1, 3, {}},
      {"a$b", "a$b", 0, 3, {}},
      {"^x", "ax", -1, -1, {}},
      {"^x*", "xxa", 0, 2, {}},
      {"a^b", "a^b", 0, 3, {}},
      {"[a-c]", "xyzb", 3, 4, {}},
      {"[^-]", "--x", 2, 3, {}},
      {"[]a]*", "a]]b", 0, 3, {}},              // "]" first is a member
      {"[a-]", "x-", 1, 2, {}},
      {"[z-a]", "mbz", 2, 3, {}},               // a reversed range gives its two ends
      {"[z-a]", "mb", -1, -1, {}},
      {"[a-c-e]*", "abcdef", 0, 5, {}},
      {"*a", "x*a", 1, 3, {}},                  // "*" first is a literal
      {"\\(*a\\)", "x*a", 1, 3, {"*a"}},        // and right after "\("
      {"a\\.b", "axb a.b", 4, 7, {}},
      {"a\\|b", "a|b", 0, 3, {}},
      {"\\\\", "a\\b", 1, 2, {}},
      {"\\(a\\(b\\)c\\)d", "abcd", 0, 4, {"abc", "b"}},
      // a class of more than 126 members: the printable ASCII and Latin-1 characters
      {"[ -~\xA0-\xFF]*", "az\xE9\x85", 0, 3, {}},
      {"[^ -~\xA0-\xFF]", "az\xE9\x85", 3, 4, {}},
      {"[a-\xE9]*", "a\xE9" "b", 0, 2, {}},    // the end compares below the start: two members
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
    ASSERT_EQ(my_re_comp(c.pattern), nullptr);
    const char* start = nullptr;
    const char* end = my_re_exec(c.text, start);
    if (c.start < 0) {
      EXPECT_EQ(end, nullptr);
      continue;
    }
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(start - c.text, c.start);
    EXPECT_EQ(end - c.text, c.end);
    EXPECT_EQ(numbra, (int)c.groups.size());
    for (size_t g = 0; g < c.groups.size(); g++) {
      std::string got = braelist[g] ? std::string((const char*)braslist[g], (size_t)(braelist[g] - braslist[g])) : "-";
      EXPECT_EQ(got, c.groups[g]) << "group " << g + 1;
    }
  }
}

TEST(Regex, CompilationErrors) {
  std::string nine, ten;
  for (int i = 0; i < 9; i++) nine += "\\(a";
  for (int i = 0; i < 9; i++) nine += "\\)";
  for (int i = 0; i < 10; i++) ten += "\\(";
  std::string long_literal(300, 'x');
  std::string many_classes;
  for (int i = 0; i < 20; i++) many_classes += "[a-z]";
  std::string many_characters = "[";   // each takes a range of its own in the code
  for (int i = 0; i < 90; i++)
    many_characters += {'\xE4', (char)(0xB8 + i / 64), (char)(0x80 + i % 64)};   // from U+4E00
  many_characters += "]";
  std::string many_repeated;   // each "日*" a class of its own in the code
  for (int i = 0; i < 60; i++) many_repeated += "\xE6\x97\xA5*";
  struct Case { std::string pattern; const char* error; };
  const Case cases[] = {
      {"[]", "missing ]"},
      {"[abc", "missing ]"},
      {"[a-", "missing ]"},
      {"[^", "missing ]"},
      {"a\\)", "unmatched \\)"},
      {"\\(a\\)\\)", "unmatched \\)"},
      {"\\(a", "unmatched \\("},
      {ten, "too many \\(\\) pairs"},
      {long_literal, "Regular expression too long"},
      {many_classes, "Regular expression too long"},
      {many_characters, "Regular expression too long"},
      {many_repeated, "Regular expression too long"},
      {std::string(250, 'x') + "\xE6\x97\xA5*", "Regular expression too long"},
      {"[\xE6\x97\xA5", "missing ]"},
      {"[\xCE\xB1-", "missing ]"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(my_re_comp("ok"), nullptr);
    EXPECT_EQ(str(my_re_comp(c.pattern.c_str())), c.error) << c.pattern;
    // an error empties the compiled code
    EXPECT_EQ(str(my_re_comp("")), "No previous regular expression") << c.pattern;
  }
  EXPECT_EQ(my_re_comp(nine.c_str()), nullptr);
  EXPECT_EQ(numbra, 9);
  EXPECT_EQ(my_re_comp(std::string(254, 'x').c_str()), nullptr);   // 510 bytes of code and the end
  // a character of several bytes unrepeated takes less code than the class "*" makes of it
  EXPECT_EQ(my_re_comp((std::string(250, 'x') + "\xE6\x97\xA5").c_str()), nullptr);

  // An empty pattern reuses the last one.
  ASSERT_EQ(my_re_comp("b+"), nullptr);
  EXPECT_EQ(my_re_comp(""), nullptr);
  EXPECT_EQ(my_re_comp(nullptr), nullptr);
  const char* start;
  EXPECT_NE(my_re_exec("ab+", start), nullptr);
}

// A pattern compiled again, right after itself or after others and after errors, has its own
// code, groups and required literal; an erroneous one says so every time.
TEST(Regex, CompilingAgainGivesThePatternsOwnCode) {
  const char* start;
  int len = 0;
  for (const char* other : {"\\(a\\)b*", "x[0-9]\\(y\\)\\(z\\)", "[", "", "\\("}) {
    ASSERT_EQ(my_re_comp("x[0-9]\\(y\\)\\(z\\)"), nullptr);
    my_re_comp(other);
    ASSERT_EQ(my_re_comp("x[0-9]\\(y\\)\\(z\\)"), nullptr) << other;
    EXPECT_EQ(numbra, 2) << other;
    const unsigned char* lit = re_required_literal(len);
    EXPECT_EQ(std::string((const char*)lit, (size_t)len), "yz") << other;
    const char* end = my_re_exec("ax7yz!", start);
    ASSERT_NE(end, nullptr) << other;
    EXPECT_EQ(std::string(start, end), "x7yz") << other;
    EXPECT_EQ(my_re_exec("ax7y", start), nullptr) << other;
  }
  for (int i = 0; i < 2; i++) EXPECT_EQ(str(my_re_comp("[ab")), "missing ]") << i;
  EXPECT_EQ(str(my_re_comp("")), "No previous regular expression");
}

// Patterns taken in turn, more of them than are kept compiled, each with its code, groups,
// anchor, required literal and line automaton, whatever came before.
TEST(Regex, PatternsTakenInTurnKeepTheirOwnForms) {
  struct Case {
    const char* pattern;
    int groups;
    const char* literal;
    const char* match;                    // in the text below, "" none
  } cases[] = {
      {"[0-9][0-9]*x", 0, "x", "12x"},       {"^ab*", 0, "a", "abb"},
      {"\\(c\\)\\(d\\)", 2, "cd", "cd"},  {"[a-z][a-z]*;$", 0, ";", "end;"},
      {"q[^ ]*", 0, "q", "q9"},              {"zz*", 0, "z", ""},
      {"b\\(.\\)e", 1, "b", "bce"},          {"[ ]c", 0, " c", " c"},
      {"[A-Z][0-9]", 0, "", "B7"},           {"^[a-z]*", 0, "", "abb"},
      {"1[0-9]*", 0, "1", "12"},
  };
  const char* text = "abb 12x B7 q9 bce cd end;";
  const unsigned char* from = U(text);
  const unsigned char* to = from + strlen(text);
  auto check = [&](const Case& k) {
    SCOPED_TRACE(k.pattern);
    ASSERT_EQ(my_re_comp(k.pattern), nullptr);
    EXPECT_EQ(numbra, k.groups);
    int len = 0;
    const unsigned char* lit = re_required_literal(len);
    EXPECT_EQ(std::string((const char*)lit, (size_t)len), k.literal);
    const unsigned char *s, *e;
    bool found = re_exec_range(from, to, true, true, nullptr, s, e) == 1;
    EXPECT_EQ(found ? std::string((const char*)s, (size_t)(e - s)) : "", k.match);
    ASSERT_TRUE(re_lines_scannable());
    EXPECT_EQ(re_scan_lines_forward(from, to, true) != nullptr, found);
    if (found && k.pattern[0] != '^') EXPECT_EQ(re_leftmost_start(from, to), s);
  };
  const int n = (int)(sizeof cases / sizeof *cases);
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < n; i++) check(cases[round == 1 ? n - 1 - i : i]);
    for (int i = 0; i < 6; i++) check(cases[i % 2 ? 3 : round]);
  }
}

TEST(Regex, SubstitutionTemplates) {
  struct Case { const char* pattern; const char* templ; const char* text; const char* result; };
  const Case cases[] = {
      {"a\\(b*\\)c", "[\\1]", "xabbcx", "[bb]"},
      {"a\\(b*\\)c", "[\\1]", "ac", "[]"},
      {"b\\(.\\)\\(.\\)", "\\2\\1-&-\\&", "abxy", "yx-bxy-bxy"},
      {"b\\(.\\)", "1\\2\\0\\\\", "abx", "120\\"},   // unescaped digit, group above the count, \0
      {"x*", "<&>", "abc", "<>"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(_compsub(c.pattern, c.templ), nullptr) << c.pattern;
    const char* start;
    const char* end = my_re_exec(c.text, start);
    ASSERT_NE(end, nullptr) << c.pattern;
    int n = -1;
    EXPECT_EQ(str(_dosub(U(start), U(end), &n)), c.result) << c.pattern;
    EXPECT_EQ(n, (int)strlen(c.result));
  }
  EXPECT_EQ(_compsub("a", std::string(255, 't').c_str()), nullptr);
  EXPECT_EQ(str(_compsub("a", std::string(256, 't').c_str())), "re too long.");
  EXPECT_EQ(_compsub("a", (std::string(255, 't') + "\\").c_str()), nullptr);
  // An expansion longer than the result buffer is refused, never written past it.
  ASSERT_EQ(_compsub("\\(k*\\)", "\\1\\1"), nullptr);
  std::string group(200, 'k');
  const char* start;
  const char* end = my_re_exec(group.c_str(), start);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(_dosub(U(start), U(end)), nullptr);
}

TEST(RegexSearch, ReplaceEverywhere) {
  struct Case { const char* text; const char* pattern; const char* templ; const char* result; int count; };
  const Case cases[] = {
      {"abbc ac abc", "a\\(b*\\)c", "[\\1]", "[bb] [] [b]", 3},
      {"old old old", "old", "new", "new new new", 3},
      {"foofoo", "^foo", "bar", "barfoo", 1},        // "^" is a line start, not the cursor
      {"foo\nfoo", "^foo", "bar", "bar\nbar", 2},
      {"abc", "x*", "y", "yaybycy", 4},               // empty matches step on and end
      {"xxa", "x*", "y", "yay", 2},
      {"ab\ncd", "$", ";", "ab;\ncd;", 2},
      {"ab\ncd", "b*$", "!", "a!\ncd!", 2},
      {"aaa", "\\(x*\\)\\1*", "-", "-a-a-a-", 4},
  };
  for (const Case& c : cases) {
    View v(c.text);
    int count = 0;
    EXPECT_EQ(replace_all(v, c.pattern, c.templ, count), c.result) << c.pattern;
    EXPECT_EQ(count, c.count) << c.pattern;
  }
}

TEST(RegexSearch, OverlongReplacementsAreRefusedWithAMessage) {
  Messages log;
  std::string text = "<" + std::string(200, 'k') + ">";
  View v(text);
  char result[256];
  int match_len = -1, result_len = -1;
  EXPECT_FALSE(v.w.forw_re_sub("<\\(k*\\)>", "\\1\\1", result, sizeof result, match_len, result_len));
  EXPECT_EQ(v.at(), 0);
  EXPECT_FALSE(v.w.forw_re_sub("k", std::string(300, 'r').c_str(), result, sizeof result, match_len, result_len));
  EXPECT_EQ(v.at(), 0);
  EXPECT_EQ(log.text(), "re too long.\nre too long.\n");
  // The result must also fit the caller's buffer with its NUL.
  View w("<" + std::string(255, 'k') + ">");
  EXPECT_TRUE(w.w.forw_re_sub("<\\(k*\\)>", "\\1", result, sizeof result, match_len, result_len));
  EXPECT_EQ(result_len, 255);
  EXPECT_EQ(match_len, 257);
  EXPECT_EQ(w.at(), 257);
  View x("<" + std::string(256, 'k') + ">");
  EXPECT_FALSE(x.w.forw_re_sub("<\\(k*\\)>", "\\1", result, sizeof result, match_len, result_len));
  EXPECT_EQ(x.at(), 0);
  // No match, or a bad pattern: false without a message.
  EXPECT_FALSE(x.w.forw_re_sub("zz", "r", result, sizeof result, match_len, result_len));
  EXPECT_FALSE(x.w.forw_re_sub("[z", "r", result, sizeof result, match_len, result_len));
  EXPECT_EQ(log.text(), "re too long.\nre too long.\nre too long.\n");
}

TEST(RegexSearch, AnchorsHoldOnlyAtRealLineEdges) {
  unsigned char* at = nullptr;
  View v("ax xb\nxc");
  v.go(1);   // on an x in mid-line: "^x" does not match there
  EXPECT_EQ(v.w.forward_re_search("^x", at), nullptr);
  EXPECT_EQ(v.off(at), 6);
  EXPECT_EQ(v.at(), 7);

  View b("ax\nbxb");
  b.go(5);   // "bx|b": the x before the cursor is not at a line end
  EXPECT_EQ(b.w.backward_re_search("x$", at), nullptr);
  EXPECT_EQ(b.at(), 1);
  EXPECT_EQ(b.off(at), 2);
  b.go(2);   // the cursor at the line end: "$" holds there
  EXPECT_EQ(b.w.backward_re_search("x$", at), nullptr);
  EXPECT_EQ(b.at(), 1);
  View c("axb");
  c.go(2);
  EXPECT_EQ(str(c.w.backward_re_search("x$", at)), "Regular expression not found");
  EXPECT_EQ(c.at(), 2);
}

TEST(RegexSearch, BackwardTakesTheLeftmostMatchOfTheNearestLine) {
  unsigned char* end = nullptr;
  View v("ab ab\nx ab ab");
  v.go(13);
  EXPECT_EQ(v.w.backward_re_search("ab", end), nullptr);
  EXPECT_EQ(v.at(), 8);   // the leftmost one before the cursor on its line
  EXPECT_EQ(v.w.backward_re_search("ab", end), nullptr);
  EXPECT_EQ(v.at(), 0);   // the leftmost one of the previous line
  EXPECT_EQ(v.off(end), 2);
  // An empty match at the cursor does not count: a repeated search moves on.
  View e("a\nb\nc");
  e.go(5);
  EXPECT_EQ(e.w.backward_re_search("$", end), nullptr);
  EXPECT_EQ(e.at(), 3);
  EXPECT_EQ(e.w.backward_re_search("", end), nullptr);
  EXPECT_EQ(e.at(), 1);
}

TEST(RegexSearch, FailuresLeaveTheCursorAndRememberPatterns) {
  unsigned char* at = nullptr;
  View v("one two\nthree");
  v.go(2);
  EXPECT_EQ(str(v.w.forward_re_search("t[wh]o*", at)), "(null)");
  EXPECT_EQ(v.at(), 7);
  EXPECT_STREQ(NuvWidget::regexp_pattern, "t[wh]o*");
  EXPECT_EQ(str(v.w.forward_re_search("four", at)), "Regular expression not found");
  EXPECT_EQ(v.at(), 7);
  EXPECT_EQ(str(v.w.forward_re_search("a\\)", at)), "unmatched \\)");
  EXPECT_EQ(str(v.w.forward_re_search("", at)), "No previous regular expression");
  EXPECT_EQ(str(v.w.backward_re_search("four", at)), "Regular expression not found");
  EXPECT_EQ(v.at(), 7);
  EXPECT_STREQ(NuvWidget::regexp_pattern, "four");
  v.go(v.w.buf_end - v.w.buf_start);
  EXPECT_EQ(str(v.w.forward_re_search("x*", at)), "Regular expression not found");
  std::string longer(400, 'x');
  EXPECT_EQ(str(v.w.forward_re_search(longer.c_str(), at)), "Regular expression too long");
  longer.assign(250, 'x');
  longer += "*****";
  EXPECT_EQ(str(v.w.forward_re_search(longer.c_str(), at)), "Regular expression not found");
  EXPECT_EQ(strlen(NuvWidget::regexp_pattern), 255u);
}

// Backtracking that would take hours on a long line stops there and says so; the bound is the
// work of one line, counted, so a costly line stops the same way on every machine. The line
// holds a match, after the costly part, so that no cheaper test passes over it.
TEST(RegexSearch, PathologicalPatternsStopAndSaySo) {
  const char kStopped[] = "Search stopped: pattern too costly";
  View v(std::string(20000, 'a') + "b1\nthe end");
  unsigned char* at = nullptr;
  const char* costly = "\\(a*\\)a*a*a*a*a*\\1[0-9]";
  EXPECT_EQ(str(v.w.forward_re_search(costly, at)), kStopped);
  EXPECT_EQ(v.at(), 0);
  // The next search works as usual.
  EXPECT_EQ(v.w.forward_re_search("e[a-z]d", at), nullptr);
  EXPECT_EQ(v.at(), 20010);
  EXPECT_EQ(str(v.w.backward_re_search(costly, at)), kStopped);
  EXPECT_EQ(v.at(), 20010);
  // Without the back-reference the automaton tells where the match begins, past the costly
  // part: the engine starts there.
  v.go(0);
  EXPECT_EQ(str(v.w.forward_re_search("a*a*a*a*a*a*[0-9]", at)), "(null)");
  EXPECT_EQ(v.off(at), 20001);
  EXPECT_EQ(v.at(), 20002);
  // With a back-reference every line is tried, and a costly one without a match stops too.
  View r(std::string(20000, 'a') + "\nthe end");
  EXPECT_EQ(str(r.w.forward_re_search("\\(a*\\)a*a*a*a*\\1[0-9]", at)), kStopped);
  EXPECT_EQ(r.at(), 0);
  std::string line(20000, 'a');
  ASSERT_EQ(my_re_comp("a*a*a*a*a*a*[0-9]"), nullptr);
  const char* start;
  EXPECT_EQ(my_re_exec(line.c_str(), start), nullptr);
  EXPECT_TRUE(re_work_ran_out());
  const char* short_line = "aab7";
  EXPECT_EQ(my_re_exec(short_line, start), short_line + 4);
  EXPECT_FALSE(re_work_ran_out());
}

// A match after a long line is found: a leading repeated item that fails from one place is
// not tried again inside the run it took, and the bound of one line does not carry over to
// the next.
TEST(RegexSearch, AMatchAfterLongLinesIsFound) {
  unsigned char* at = nullptr;
  std::string run(60000, 'a');
  View v(run + "\nb\n");
  EXPECT_EQ(str(v.w.forward_re_search("a*[b]", at)), "(null)");
  EXPECT_EQ(v.at(), 60002);
  EXPECT_EQ(at - v.w.buf_start, 60001);
  v.go(v.w.buf_end - v.w.buf_start);
  EXPECT_EQ(str(v.w.backward_re_search("[a]*[b]", at)), "(null)");
  EXPECT_EQ(v.at(), 60001);
  // Each of these lines costs a few million steps (quadratic backtracking); together they
  // cost more than any one line may, yet the search goes through them.
  std::string lines;
  for (int i = 0; i < 4; i++) lines += std::string(1500, 'a') + "\n";
  View u(lines + "x\n");
  EXPECT_EQ(str(u.w.forward_re_search("a*a*[x]", at)), "(null)");
  EXPECT_EQ(u.at(), 4 * 1501 + 1);
}

namespace {

// Random searches from random places, forward and backward, each checked against a reference
// that tries every line, taken as a string, with the engine's own exec. Patterns: an optional
// "^", up to max_tokens tokens, an optional "$"; texts: bytes of the alphabet and newlines.
void agree_with_line_by_line_reference(const std::vector<const char*>& tokens,
                                       const std::string& alphabet, int max_tokens, int max_len,
                                       unsigned seed, int rounds) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  const std::string bytes = alphabet + "\n";
  const int nb = (int)alphabet.size();
  View v;
  for (int i = 0; i < rounds; i++) {
    std::string pattern = pick(4) == 0 ? "^" : "";
    for (int k = 1 + pick(max_tokens); k > 0; k--) pattern += tokens[(size_t)pick((int)tokens.size())];
    bool dollar = pick(4) == 0;
    if (dollar) pattern += "$";
    std::string text;
    for (int k = pick(max_len); k > 0; k--) text += bytes[(size_t)pick(pick(3) ? nb : nb + 1)];
    int len = (int)text.size();
    int p = pick(len + 1);
    bool forward = pick(2);
    SCOPED_TRACE(testing::Message() << "pattern '" << pattern << "' text '" << text << "' at " << p
                                    << (forward ? " forward" : " backward"));
    // reference
    int want_start = -1, want_end = -1;
    auto try_line = [&](int from, int to, bool empty_at_to_excluded) {
      std::string piece = text.substr((size_t)from, (size_t)(to - from));
      if (my_re_comp(pattern.c_str())) return false;
      const char* s;
      const char* e = my_re_exec(piece.c_str(), s);
      if (!e || (empty_at_to_excluded && s == piece.c_str() + piece.size())) return false;
      want_start = from + (int)(s - piece.c_str());
      want_end = from + (int)(e - piece.c_str());
      return true;
    };
    auto line_start = [&](int q) { while (q > 0 && text[q - 1] != '\n') q--; return q; };
    auto line_end = [&](int q) { while (q < len && text[q] != '\n') q++; return q; };
    bool anchored = pattern[0] == '^';
    if (forward) {
      // The place after a final newline is the buffer's end, where a search fails.
      for (int pos = p; pos < len;) {
        if (!(anchored && pos != line_start(pos)) && try_line(pos, line_end(pos), false)) break;
        if (line_end(pos) >= len) break;
        pos = line_end(pos) + 1;
      }
    } else {
      int ls = line_start(p);
      bool eol = p == len || text[p] == '\n';
      bool found = !(dollar && !eol) && !(ls == len && ls > 0) && try_line(ls, p, true);
      for (int up = ls; !found && up > 0;) {
        int prev = line_start(up - 1);
        found = try_line(prev, up - 1, false);
        up = prev;
      }
    }
    // the searches
    v.set(text);
    v.go(p);
    unsigned char* other = nullptr;
    const char* err = forward ? v.w.forward_re_search(pattern.c_str(), other)
                              : v.w.backward_re_search(pattern.c_str(), other);
    if (want_start < 0) {
      ASSERT_EQ(str(err), "Regular expression not found");
      ASSERT_EQ(v.at(), p);
    } else if (forward) {
      ASSERT_EQ(err, nullptr);
      ASSERT_EQ(v.off(other), want_start);
      ASSERT_EQ(v.at(), want_end);
    } else {
      ASSERT_EQ(err, nullptr);
      ASSERT_EQ(v.at(), want_start);
      ASSERT_EQ(v.off(other), want_end);
    }
  }
}

}  // namespace

// The buffer searches skip lines by a literal the expression requires.
TEST(RegexSearch, AgreesWithALineByLineReferenceOnRandomCases) {
  agree_with_line_by_line_reference({"a", "b", "c", "ab", "bc", "cab", ".", "a*", "b*", ".*", "[ab]",
                                     "[^a]*", "\\(b*\\)", "\\(a\\)\\1", "c*"},
                                    "abc", 4, 60, 7, 4000);
}

// A search of a long text, either way, goes chunk by chunk of whole lines, events let through
// between them: it finds what the search in one go finds, and a stop between chunks leaves the
// cursor.
TEST(RegexSearch, ChunkedSearchesAgreeWithTheReferenceAndStopWhenAsked) {
  struct Restore {
    int64_t chunk = LongSearch::chunk;
    bool (*hook)(BufferView&, double) = LongSearch::hook;
    ~Restore() {
      LongSearch::chunk = chunk;
      LongSearch::hook = hook;
    }
  } restore;
  static int calls, stop_at;
  LongSearch::chunk = 5;
  LongSearch::hook = [](BufferView&, double done) {
    calls++;
    return !(done > 0 && done < 1 && calls == stop_at);
  };
  calls = 0;
  stop_at = -1;
  agree_with_line_by_line_reference({"a", "b", "c", "ab", "bc", "cab", ".", "a*", "b*", ".*", "[ab]",
                                     "[^a]*", "\\(b*\\)", "\\(a\\)\\1", "c*"},
                                    "abc", 4, 60, 11, 4000);
  EXPECT_GT(calls, 1000);
  View v("aaaa\naaaa\naaaa\naaaa\nzz\n");
  v.go(2);
  unsigned char* at = nullptr;
  calls = 0;
  stop_at = 2;
  EXPECT_STREQ(v.w.forward_re_search("zz*", at), "Search stopped");
  EXPECT_TRUE(v.w.search_state.stopped);
  EXPECT_EQ(v.at(), 2);
  stop_at = -1;
  EXPECT_EQ(v.w.forward_re_search("zz*", at), nullptr);
  EXPECT_EQ(v.off(at), 20);
  EXPECT_EQ(v.at(), 22);
  // backward the same, from the end
  View b("zz\naaaa\naaaa\naaaa\naaaa\n");
  b.go(21);
  calls = 0;
  stop_at = 2;
  EXPECT_STREQ(b.w.backward_re_search("zz*", at), "Search stopped");
  EXPECT_TRUE(b.w.search_state.stopped);
  EXPECT_EQ(b.at(), 21);
  stop_at = -1;
  EXPECT_EQ(b.w.backward_re_search("zz*", at), nullptr);
  EXPECT_FALSE(b.w.search_state.stopped);
  EXPECT_EQ(b.at(), 0);
  EXPECT_EQ(b.off(at), 2);
}

// Without a long enough literal the buffer searches pick lines by an automaton built from the
// expression: classes (high bytes and ranges among them), repeats, anchors, groups, one-byte
// literals, expressions that match the empty string.
TEST(RegexSearch, LinesPickedByTheAutomatonAgreeWithTheReference) {
  agree_with_line_by_line_reference({".", ".*", "[ab]", "[^a]", "[^a]*", "[a-c]*", "[\x80-\xff]",
                                     "[^\xe9" "b]*", "[b\xe9]", "[\xa0-\xff]", "a", "\xe9*", "b*", "\\([ab]*\\)", "\\(.\\)*", "\\.",
                                     "*", "[.]*", "[*]"},
                                    std::string("ab.*\xe9\xff"), 6, 80, 11, 6000);
  // An expression whose automaton has more states than are kept at once: they are dropped
  // and made again while the lines are scanned.
  agree_with_line_by_line_reference({"a[ab][ab][ab][ab][ab][ab][ab][ab][ab]c", "[ab]*", "b*"}, "ab",
                                    3, 3000, 13, 200);
}

// The automaton rules out a costly line without backtracking in it.
TEST(RegexSearch, ACostlyLineWithoutAMatchIsPassedOver) {
  unsigned char* at = nullptr;
  View v("1\n" + std::string(20000, 'a') + "\n2");
  v.go(2);
  EXPECT_EQ(str(v.w.forward_re_search("a*a*a*a*a*a*[0-9]", at)), "(null)");
  EXPECT_EQ(v.off(at), 20003);
  EXPECT_EQ(v.at(), 20004);
  v.go(20003);
  EXPECT_EQ(str(v.w.backward_re_search("a*a*a*a*a*a*[0-9]", at)), "(null)");
  EXPECT_EQ(v.at(), 0);
  EXPECT_EQ(v.off(at), 1);
}

// The automaton accepts exactly the lines the engine finds a match in, scanning either way, and
// finds where the engine's match begins, also when its states outgrow what is kept and are made
// again (the first expression needs 512).
TEST(RegexLines, AcceptExactlyTheLinesThatHoldAMatch) {
  const char* patterns[] = {"a[ab][ab][ab][ab][ab][ab][ab][ab]c", "^[ab]*c[^c]", "b*a$", "^a*$",
                            "c[^a]*", "\\(a\\)*[bc]b*c", "^", "[ab][ab]*$"};
  std::mt19937 rng(5);
  for (const char* pattern : patterns) {
    ASSERT_EQ(my_re_comp(pattern), nullptr);
    ASSERT_TRUE(re_lines_scannable());
    for (int i = 0; i < 3000; i++) {
      std::string line;
      for (int k = (int)(rng() % 30); k > 0; k--) line += "aabbc"[rng() % 5];
      const unsigned char* from = U(line.c_str());
      const unsigned char* to = from + line.size();
      const unsigned char *s, *e;
      bool matches = re_exec_range(from, to, true, true, nullptr, s, e) == 1;
      ASSERT_EQ(re_scan_lines_forward(from, to, true) != nullptr, matches) << pattern << " " << line;
      ASSERT_EQ(re_scan_lines_backward(from, to) != nullptr, matches) << pattern << " " << line;
      // The first start it allows is the engine's; "^" allows only the line's start.
      const unsigned char* first = re_leftmost_start(from, to);
      if (pattern[0] == '^') ASSERT_EQ(first, from) << pattern << " " << line;
      else ASSERT_EQ(first, matches ? s : nullptr) << pattern << " " << line;
    }
  }
  ASSERT_EQ(my_re_comp("\\(a\\)\\1"), nullptr);
  EXPECT_FALSE(re_lines_scannable());
}

// A class holds whole characters of any script: members of several bytes, ranges of code points
// (from Latin-1 to beyond it too), emoji in and out of the one-byte table, negation, "]" first.
// A negated class never takes a piece of a character.
TEST(RegexSearch, ClassesHoldWholeCharactersOfAnyScript) {
  // In the internal code: 😀 is the table's byte 0x80, € the byte 0xA4, é the byte 0xE9; the
  // others are UTF-8, made raw as loading makes them.
  const std::string text = "abc \xE6\x97\xA5\xE6\x9C\xAC x \xCE\xB1\xCE\xB2\xCE\xB3 y "
                           "\xF0\x9F\x8E\x89\x80 \xCF\x89\n"
                           "\xD0\xAF\xD1\x8F \xE9\xA4 \xE4\xB8\xAD\n";
  expect_found_both_ways(text, {
      {"[\xE6\x97\xA5]", "\xE6\x97\xA5", "\xE6\x97\xA5"},
      {"[\xE4\xB8\xAD\xE6\x97\xA5\xE6\x9C\xAC]", "\xE6\x97\xA5", "\xE4\xB8\xAD"},
      {"[\xE4\xB8\xAD\xE6\x97\xA5\xE6\x9C\xAC][\xE4\xB8\xAD\xE6\x97\xA5\xE6\x9C\xAC]*",
       "\xE6\x97\xA5\xE6\x9C\xAC", "\xE4\xB8\xAD"},
      {"\xE6\x97\xA5[\xE6\x9C\xAC]", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"[^\xE6\x97\xA5]\xE6\x9C\xAC", nullptr, nullptr},
      {"[^\xE6\x97\xA5]*\xE6\x9C\xAC", "\xE6\x9C\xAC", "\xE6\x9C\xAC"},
      {"[\xCE\xB1\xCE\xB2\xCE\xB3][\xCE\xB1\xCE\xB2\xCE\xB3]*", "\xCE\xB1\xCE\xB2\xCE\xB3",
       "\xCE\xB1\xCE\xB2\xCE\xB3"},
      {"[\xCE\xB1-\xCF\x89]", "\xCE\xB1", "\xCE\xB1"},
      {"[\xCE\xB1-\xCF\x89] [\xCE\xB1-\xCF\x89]", nullptr, nullptr},
      {"[\xE4\xB8\x80-\xE9\xBE\xA5]*[\xE6\x9C\xAC\xE4\xB8\xAD]", "\xE6\x97\xA5\xE6\x9C\xAC",
       "\xE4\xB8\xAD"},
      {"[\xF0\x9F\x8E\x89]", "\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x89"},
      {"[\x80-\xF0\x9F\x99\x8F]", "\x80", "\x80"},                    // 😀-🙏: not 🎉
      {"[\xF0\x9F\x8E\x80-\xF0\x9F\x8F\xBF]*\x80", "\xF0\x9F\x8E\x89\x80", "\xF0\x9F\x8E\x89\x80"},
      {"[]\xE6\x97\xA5]", "\xE6\x97\xA5", "\xE6\x97\xA5"},
      {"[^ -~]", "\xE6\x97\xA5", "\xD0\xAF"},
      {"x [^a]", "x \xCE\xB1", "x \xCE\xB1"},
      {"[\xD0\xB0-\xD1\x8F\xD0\x90-\xD0\xAF]*", "", "\xD0\xAF\xD1\x8F"},
      {"[\xE9-\xD1\x8F][\xE9-\xD1\x8F]*", "\xCE\xB1\xCE\xB2\xCE\xB3", "\xD0\xAF\xD1\x8F"},   // é-я
      {"[a-\xCF\x89] [a-\xCF\x89]", "x \xCE\xB1", "x \xCE\xB1"},      // a-ω: not 日
      {"[\xA4-\xE2\x82\xBF]", "\xA4", "\xA4"},                        // €-₿
      {"\\([\xCE\xB1-\xCF\x89]\\)\\1", nullptr, nullptr},
  });
}

namespace {

// Each pattern replaced by its template all through a text whose UTF-8 sequences are characters.
struct WholeReplace { const char *pattern, *templ, *text, *out; };
void expect_replaced_whole(const std::vector<WholeReplace>& cases) {
  for (const WholeReplace& c : cases) {
    SCOPED_TRACE(c.pattern);
    View v;
    v.set(c.text);
    mark_sequences_raw(v.w);
    int count = 0;
    EXPECT_EQ(replace_all(v, c.pattern, c.templ, count), c.out);
  }
}

}  // namespace

// A class with a group around it is replaced by whole characters, as is a negated one.
TEST(RegexSearch, ReplacingClassesTakesWholeCharacters) {
  expect_replaced_whole({
      {"\\([\xE6\x97\xA5\xE6\x9C\xAC]\\)", "<\\1>", "a\xE6\x97\xA5\xE6\x9C\xAC\xE4\xB8\xAD",
       "a<\xE6\x97\xA5><\xE6\x9C\xAC>\xE4\xB8\xAD"},
      {"[^a-z]", "_", "a\xCE\xB1" "b\xF0\x9F\x8E\x89\x80" "c", "a_b__c"},
      {"\\([\xCE\xB1-\xCF\x89]*\\)-", "[\\1]", "\xCE\xB1\xCE\xB2-x-", "[\xCE\xB1\xCE\xB2]x[]"},
      {"[\xD0\x90-\xD0\xAF]", "&&", "\xD0\xAF\xD1\x8F", "\xD0\xAF\xD0\xAF\xD1\x8F"},
  });
}

// "*" after a character of several bytes repeats the whole character, as after a one-byte one:
// CJK, Greek, Cyrillic, emoji outside the one-byte table and one inside it (😀, the byte 0x80),
// quoted or not, after "^", before "$" and inside a group; a "*" right after "\)" stays a
// literal. The dialect has no "+" or "?": they stay literals after such a character too.
TEST(RegexSearch, RepeatingACharacterOfSeveralBytesRepeatsItWhole) {
  const std::string text = "x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC \xCE\xB1\xCE\xB1-\xCE\xB2 "
                           "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\x80\x80 \xD1\x8F\xE6\x9C\xAC+ "
                           "x\xE6\x97\xA5?\xE6\x9C\xAC\n"
                           "\xCF\x89x \xE6\x9C\xAC\xE6\x9C\xAC\n";
  expect_found_both_ways(text, {
      {"\xE6\x97\xA5*\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC"},
      {"\xE6\x9C\xAC\xE6\x9C\xAC*", "\xE6\x9C\xAC", "\xE6\x9C\xAC\xE6\x9C\xAC"},
      {"x\xE6\x97\xA5*\xE6\x9C\xAC", "x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC",
       "x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5*\xE6\x9C\xAC",
       "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5*\xE6\x9C\xAC", nullptr, nullptr},
      {"\\\xE6\x97\xA5*\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC"},
      {"\\(\xE6\x97\xA5*\\)\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC"},
      {"\\(\xE6\x97\xA5\\)*", nullptr, nullptr},
      {"^x\xE6\x97\xA5*", "x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", "x\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"},
      {"^\xCF\x89*x", "x", "\xCF\x89x"},
      {"\xE6\x9C\xAC\xE6\x9C\xAC*$", "\xE6\x9C\xAC", "\xE6\x9C\xAC\xE6\x9C\xAC"},
      {"\xCE\xB1*-\xCE\xB2", "\xCE\xB1\xCE\xB1-\xCE\xB2", "\xCE\xB1\xCE\xB1-\xCE\xB2"},
      {"\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89*\x80\x80*", "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\x80\x80",
       "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\x80\x80"},
      {"\xD1\x8F*\xE6\x9C\xAC+", "\xD1\x8F\xE6\x9C\xAC+", "\xD1\x8F\xE6\x9C\xAC+"},
      {"x\xE6\x97\xA5?\xE6\x9C\xAC", "x\xE6\x97\xA5?\xE6\x9C\xAC", "x\xE6\x97\xA5?\xE6\x9C\xAC"},
  });
}

// A repeated character of several bytes is replaced whole, with its group.
TEST(RegexSearch, ReplacingARepeatedCharacterOfSeveralBytesTakesItWhole) {
  expect_replaced_whole({
      {"\xE6\x97\xA5\xE6\x97\xA5*", "<&>", "a\xE6\x97\xA5\xE6\x97\xA5" "b\xE6\x97\xA5",
       "a<\xE6\x97\xA5\xE6\x97\xA5>b<\xE6\x97\xA5>"},
      {"\\(\xE6\x9C\xAC*\\)x", "[\\1]", "\xE6\x9C\xAC\xE6\x9C\xACxx", "[\xE6\x9C\xAC\xE6\x9C\xAC][]"},
      {"\xD1\x8F*-", "_", "\xD1\x8F\xD1\x8F-\xD1\x8F-", "__"},
      {"\xF0\x9F\x8E\x89*\x80", "+", "\xF0\x9F\x8E\x89\xF0\x9F\x8E\x89\x80\x80", "++"},
  });
}
