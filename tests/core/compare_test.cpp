// Line-by-line comparison: the edit commands, the edit scripts written and read back, line
// equality for display and for storage, and the bounds on the comparison's work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/compare/line_buffer.h"
#include "core/compare/myers.h"

namespace fs = std::filesystem;

namespace {

std::string script_of(const std::string& old_text, const std::string& new_text) {
  Buffer a, b;
  a.init_copy(old_text.data(), (int)old_text.size());
  b.init_copy(new_text.data(), (int)new_text.size());
  Myers m(a, b, true);
  m.process(false);
  FILE* f = tmpfile();
  EXPECT_TRUE(m.print_script(f));
  rewind(f);
  std::string s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The new text, or "<refused>".
std::string apply_to(const std::string& old_text, const std::string& script) {
  Buffer a;
  a.init_copy(old_text.data(), (int)old_text.size());
  FILE* f = tmpfile();
  fwrite(script.data(), 1, script.size(), f);
  rewind(f);
  unsigned char* out = nullptr;
  int n = a.apply_script(f, out);
  fclose(f);
  if (n < 0) {
    EXPECT_EQ(out, nullptr);
    return "<refused>";
  }
  std::string s((const char*)out, (size_t)n);
  delete[] out;
  return s;
}

// The script of a comparison applied to a buffer: the new text, or "<refused>".
std::string applied(const Myers& m, const Buffer& a) {
  FILE* f = tmpfile();
  EXPECT_TRUE(m.print_script(f));
  rewind(f);
  unsigned char* out = nullptr;
  int n = a.apply_script(f, out);
  fclose(f);
  if (n < 0) return "<refused>";
  std::string s((const char*)out, (size_t)n);
  delete[] out;
  return s;
}

std::vector<std::string> split_lines(const std::string& t) {
  std::vector<std::string> v;
  size_t p = 0;
  for (;;) {
    size_t q = t.find('\n', p);
    if (q == std::string::npos) {
      v.push_back(t.substr(p));
      return v;
    }
    v.push_back(t.substr(p, q - p + 1));
    p = q + 1;
  }
}

// Lines inserted plus lines deleted by a shortest edit, by dynamic programming.
int shortest_edit(const std::string& x, const std::string& y) {
  auto a = split_lines(x), b = split_lines(y);
  // Longest common subsequence, two rows at a time, on line numbers rather than strings.
  std::vector<int> id_a, id_b;
  {
    std::map<std::string, int> ids;
    for (auto& l : a) id_a.push_back(ids.emplace(l, (int)ids.size()).first->second);
    for (auto& l : b) id_b.push_back(ids.emplace(l, (int)ids.size()).first->second);
  }
  std::vector<int> next(b.size() + 1, 0), row(b.size() + 1, 0);
  for (size_t i = a.size(); i-- > 0;) {
    row[b.size()] = 0;
    for (size_t j = b.size(); j-- > 0;)
      row[j] = id_a[i] == id_b[j] ? next[j + 1] + 1 : std::max(next[j], row[j + 1]);
    row.swap(next);
  }
  return (int)(a.size() + b.size()) - 2 * next[0];
}

int changed_lines(const std::vector<DiffCmd>& cmds) {
  int n = 0;
  for (const DiffCmd& c : cmds) n += c.kind == DIFF_CHANGE ? 2 * c.count : c.count;
  return n;
}

std::vector<DiffCmd> commands(const std::string& x, const std::string& y, bool exact, bool compress) {
  Buffer a, b;
  a.init_copy(x.data(), (int)x.size());
  b.init_copy(y.data(), (int)y.size());
  Myers m(a, b, exact);
  return m.process(compress);
}

std::string dashes = std::string(45, '-') + "\n";

}  // namespace

TEST(EditScript, IdenticalAndOneInsertedLine) {
  EXPECT_EQ(script_of("a\nb\n", "a\nb\n"), "0 0" + std::string(15, ' ') + "\n" + dashes);
  EXPECT_EQ(script_of("", ""), "0 0" + std::string(15, ' ') + "\n" + dashes);
  EXPECT_EQ(script_of("x\n", "x\ny\n"), "1 2" + std::string(15, ' ') + "\ni 2 (1) (2)\ny\n" + dashes);
  EXPECT_EQ(script_of("x\ny\nz\n", "x\nz\n"),
            "-1 -2" + std::string(13, ' ') + "\nd 2 (1) (2)\n" + dashes);
}

// Random pairs of texts: a script rebuilds the new text, and the comparison is a shortest edit.
TEST(EditScript, RebuildsTheNewTextAndIsShortest) {
  std::mt19937 rng(12345);
  const std::vector<std::string> pool = {"a\n", "b\n", "c\n", "\n", "  \n", "a \n", "\tb\n", "d\n"};
  for (int round = 0; round < 400; round++) {
    auto make = [&]() {
      std::string t;
      int n = (int)(rng() % 12);
      for (int i = 0; i < n; i++) t += pool[rng() % pool.size()];
      if (rng() % 3 == 0) t += "tail";  // no final newline
      return t;
    };
    std::string x = make(), y = make();
    std::string s = script_of(x, y);
    ASSERT_EQ(apply_to(x, s), y) << "old:\n" << x << "\nnew:\n" << y << "\nscript:\n" << s;
    ASSERT_EQ(changed_lines(commands(x, y, true, false)), shortest_edit(x, y)) << x << "|" << y;
    ASSERT_EQ(changed_lines(commands(x, y, true, true)), shortest_edit(x, y)) << x << "|" << y;
  }
}

TEST(EditScript, RebuildsLongAndLargeTexts) {
  std::mt19937 rng(7);
  auto line = [&](size_t len) {
    std::string s;
    for (size_t i = 0; i < len; i++) s += (char)('a' + rng() % 26);
    return s + "\n";
  };
  struct Case {
    const char* name;
    int lines;
    size_t len;
    int edits;
  } cases[] = {{"40-byte lines changed in their last byte", 2000, 39, 50},
               {"5,000-byte lines", 60, 4999, 10},
               {"over 100,000 lines", 120000, 12, 300}};
  for (const Case& c : cases) {
    std::vector<std::string> a;
    for (int i = 0; i < c.lines; i++) a.push_back(line(c.len));
    std::vector<std::string> b = a;
    for (int e = 0; e < c.edits; e++) {
      size_t k = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[k][b[k].size() - 2] ^= 1; break;  // last byte before the newline
        case 1: b.insert(b.begin() + (long)k, line(c.len)); break;
        case 2: b.erase(b.begin() + (long)k); break;
        default: b[k] = " " + b[k]; break;  // a blank-only edit
      }
    }
    std::string x, y;
    for (auto& s : a) x += s;
    for (auto& s : b) y += s;
    y.pop_back();  // the new text has no final newline
    EXPECT_EQ(apply_to(x, script_of(x, y)), y) << c.name;
    EXPECT_EQ(apply_to(y, script_of(y, x)), x) << c.name;
  }
}

// Stored versions are rebuilt from such scripts: for the same pair of texts the script stays
// what it has always been, the forms for a last line without its newline included.
TEST(EditScript, ScriptsOfATableOfPairsAreKept) {
  struct Case {
    const char *old_text, *new_text, *script;
  } cases[] = {
      {"x\n", "x",
       "-1 -1             \nd 1 (2) (2)\ni 3 (1) (1)\nx---------------------------------------------\n"},
      {"x", "x\n",
       "1 1               \nd 1 (1) (1)\ni 2 (2) (2)\nx\n---------------------------------------------\n"},
      {"b\nc\na", "a\nb\n",
       "0 -1              \ni 1 (1) (2)\na\nd 2 (2) (3)\ni 4 (1) (0)\n---------------------------------------------\n"},
      {"a\nb\n", "b\nc\na",
       "0 1               \nd 1 (1) (2)\nd 3 (1) (0)\ni 4 (2) (3)\nc\na---------------------------------------------\n"},
      {"", "",
       "0 0               \n---------------------------------------------\n"},
      {"", "x",
       "0 1               \nd 1 (1) (0)\ni 2 (1) (1)\nx---------------------------------------------\n"},
      {"x", "",
       "0 -1              \nd 1 (1) (1)\ni 2 (1) (0)\n---------------------------------------------\n"},
      {"", "\n",
       "1 1               \ni 1 (1) (1)\n\n---------------------------------------------\n"},
      {"\n", "",
       "-1 -1             \nd 1 (1) (1)\n---------------------------------------------\n"},
      {"a\n\n", "a\n",
       "-1 -1             \nd 2 (1) (1)\n---------------------------------------------\n"},
      {"one\ntwo\nthree", "one\ntwo\nthree\nfour",
       "1 5               \nd 3 (1) (5)\ni 4 (2) (10)\nthree\nfour---------------------------------------------\n"},
      {"a\nb", "a\nb\nc\n",
       "2 3               \nd 2 (1) (1)\ni 3 (3) (4)\nb\nc\n---------------------------------------------\n"},
      {"a\nb\nc\n", "a\nb",
       "-2 -3             \nd 2 (3) (4)\ni 5 (1) (1)\nb---------------------------------------------\n"},
      {"p\nq\nr", "p\nQ\nr",
       "0 0               \nd 2 (1) (2)\ni 3 (1) (2)\nQ\n---------------------------------------------\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.old_text)) + " to " +
                 testing::PrintToString(std::string(c.new_text)));
    EXPECT_EQ(script_of(c.old_text, c.new_text), c.script);
    EXPECT_EQ(apply_to(c.old_text, c.script), c.new_text);
  }
}

// A script damaged in any field, or cut anywhere, is refused rather than half applied.
TEST(EditScript, DamagedScriptsAreRefused) {
  const std::string old_text = "a\nb\nc\nd\n";
  const std::string good = script_of(old_text, "a\nc\nd\ne\nf\n");
  ASSERT_EQ(good, "1 2" + std::string(15, ' ') + "\nd 2 (1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes);
  ASSERT_EQ(apply_to(old_text, good), "a\nc\nd\ne\nf\n");
  const std::string body = "\nd 2 (1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes;
  const std::string pad(15, ' ');
  const std::vector<std::string> damaged = {
      "x 2" + pad + body,                                           // header
      "1 900" + std::string(13, ' ') + body,                        // net bytes
      "1 -900" + std::string(12, ' ') + body,                       // net bytes below zero
      "1 99999999999999999999999" + body,                            // numbers past any size
      "1 2000000000       " + body,                                  // a size the script lacks
      "1 2" + pad + "\nd 2 (1) (99999999999999999999)\ni 5 (2) (4)\ne\nf\n" + dashes,
      "1 2" + pad + "\nd 0 (1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes,  // line zero
      "1 2" + pad + "\nd 9 (1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes,  // past the end
      "1 2" + pad + "\nd 2 (1) (2)\ni 1 (2) (4)\ne\nf\n" + dashes,  // out of order
      "1 2" + pad + "\nd 2 (-1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes,  // count
      "1 2" + pad + "\nd 2 (1) (3)\ni 5 (2) (4)\ne\nf\n" + dashes,  // deleted bytes
      "1 2" + pad + "\nd 2 (1) (2)\ni 5 (3) (4)\ne\nf\n" + dashes,  // inserted lines
      "1 2" + pad + "\nd 2 (1) (2)\ni 5 (2) (9)\ne\nf\n" + dashes,  // inserted bytes
      "1 2" + pad + "\nd 2 (1) (2)\ni 5 (2) (4) junk\ne\nf\n" + dashes,
      "1 2" + pad + "\nc 2 (1) (2)\ni 5 (2) (4)\ne\nf\n" + dashes,  // changes are not read
      "1 2" + pad + "\nd 2 (1) (2)\ni 5 (2) (4)\ne\nf\n" + std::string(44, '-') + "\n",
  };
  for (const std::string& s : damaged) EXPECT_EQ(apply_to(old_text, s), "<refused>") << s;
  for (size_t n = 0; n < good.size(); n++)
    EXPECT_EQ(apply_to(old_text, good.substr(0, n)), "<refused>") << "cut at " << n;
  // A command line too long to be one.
  EXPECT_EQ(apply_to(old_text, "0 0" + pad + "\n" + std::string(5000, 'd') + "\n" + dashes), "<refused>");
  // The reader stops after the closing line: what follows belongs to someone else.
  EXPECT_EQ(apply_to(old_text, good + "more"), "a\nc\nd\ne\nf\n");
}

TEST(LineEquality, DisplayAndStorage) {
  std::string l40a = std::string(39, 'q') + "a\n", l40b = std::string(39, 'q') + "b\n";
  struct Case {
    std::string a, b;
    bool display, storage;
  } cases[] = {
      {"x = 1;\n", "x  =\t1;\n", true, false},  // blanks and tabs only
      {"abcdef\n", "abcxef\n", false, false},   // short lines
      {l40a, l40b, true, false},                // long lines, last byte
      {"same line\n", "same line\n", true, true},
      {"completely different\n", "nothing alike at all here\n", false, false},
  };
  for (const Case& c : cases) {
    Buffer a, b;
    a.init_copy(c.a.data(), (int)c.a.size());
    b.init_copy(c.b.data(), (int)c.b.size());
    Myers display(a, b, false), storage(a, b, true);
    EXPECT_EQ(display.equal(0, 0), c.display) << c.a << c.b;
    EXPECT_EQ(storage.equal(0, 0), c.storage) << c.a << c.b;
  }
  // A last line without its newline is not the same bytes as one with it.
  Buffer a, b;
  a.init_copy("x", 1);
  b.init_copy("x\n", 2);
  EXPECT_FALSE(Myers(a, b, true).equal(0, 0));
}

// Pairs of line numbers must not share a remembered answer: line 0 against line 100,001 is
// similar, line 1 against line 1 is not.
TEST(LineEquality, RememberedAnswersBelongToOnePair) {
  std::string long_line = std::string(50, 'k') + "\n";
  std::string a = long_line + "first different line\n";
  std::string b;
  for (int i = 0; i < 100002; i++) b += i == 100001 ? std::string(49, 'k') + "z\n" : "other text here\n";
  Buffer x, y;
  x.init_copy(a.data(), (int)a.size());
  y.init_copy(b.data(), (int)b.size());
  Myers m(x, y, false);
  EXPECT_TRUE(m.equal(0, 100001));
  EXPECT_FALSE(m.equal(1, 1));
  EXPECT_TRUE(m.equal(0, 100001));
}

TEST(Comparison, FuzzyBudgetEndsFuzzyEquality) {
  std::string a, b;
  for (int i = 0; i < 100; i++) a += "line number " + std::to_string(i) + " of the old text\n";
  for (int i = 0; i < 300; i++) b += "different " + std::to_string(i * 7) + " words in the new one\n";
  Buffer x, y;
  x.init_copy(a.data(), (int)a.size());
  y.init_copy(b.data(), (int)b.size());
  Myers m(x, y, false);
  m.process(true);
  EXPECT_FALSE(m.fuzzy());
  Myers same(x, x, false);
  same.process(true);
  EXPECT_TRUE(same.fuzzy());
  EXPECT_TRUE(same.commands().empty());
}

TEST(Comparison, PairsDeletesAndInsertsIntoChanges) {
  struct Case {
    const char *x, *y;
    std::vector<DiffCmd> want;  // kind, line a, line b, count
  } cases[] = {
      {"k\n1\n2\n3\nz\n", "k\nN\nz\n", {{DIFF_CHANGE, 3, 1, 1}, {DIFF_DELETE, 1, 1, 2}}},
      {"k\n1\nz\n", "k\nN\nM\nO\nz\n", {{DIFF_INSERT, 2, 2, 2}, {DIFF_CHANGE, 1, 1, 1}}},
      {"a\nb\nc\nd\n", "a\nc\nd\ne\n", {{DIFF_INSERT, 4, 3, 1}, {DIFF_DELETE, 1, 1, 1}}},
      {"a\nb\n", "a\nb\n", {}},
  };
  for (const Case& c : cases) {
    auto got = commands(c.x, c.y, true, true);
    ASSERT_EQ(got.size(), c.want.size()) << c.x << "|" << c.y;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].kind, c.want[i].kind) << c.x << "|" << c.y << " #" << i;
      EXPECT_EQ(got[i].line_a, c.want[i].line_a) << c.x << "|" << c.y << " #" << i;
      EXPECT_EQ(got[i].line_b, c.want[i].line_b) << c.x << "|" << c.y << " #" << i;
      EXPECT_EQ(got[i].count, c.want[i].count) << c.x << "|" << c.y << " #" << i;
    }
  }
}

// Played from the first command to the last, the commands pad both sides to the same length
// with each line facing its equal, a filler line or a changed line, and never move a place
// still to be handled.
TEST(Comparison, CommandsAlignBothSides) {
  std::mt19937 rng(99);
  const std::vector<std::string> pool = {"a\n", "b\n", "c\n", "\n", "d\n"};
  for (int round = 0; round < 400; round++) {
    auto make = [&]() {
      std::string t;
      int n = (int)(rng() % 14);
      for (int i = 0; i < n; i++) t += pool[rng() % pool.size()];
      return t;
    };
    std::string x = make(), y = make();
    auto left = split_lines(x), right = split_lines(y);
    std::vector<char> lmark(left.size(), ' '), rmark(right.size(), ' ');
    for (const DiffCmd& c : commands(x, y, true, true)) {
      ASSERT_GE(c.count, 1);
      if (c.kind == DIFF_DELETE) {
        right.insert(right.begin() + c.line_b, (size_t)c.count, "");
        rmark.insert(rmark.begin() + c.line_b, (size_t)c.count, 'f');
        for (int k = 0; k < c.count; k++) lmark[(size_t)(c.line_a + k)] = 'd';
      } else if (c.kind == DIFF_INSERT) {
        left.insert(left.begin() + c.line_a, (size_t)c.count, "");
        lmark.insert(lmark.begin() + c.line_a, (size_t)c.count, 'f');
        for (int k = 0; k < c.count; k++) rmark[(size_t)(c.line_b + k)] = 'i';
      } else {
        for (int k = 0; k < c.count; k++) lmark[(size_t)(c.line_a + k)] = rmark[(size_t)(c.line_b + k)] = 'c';
      }
    }
    ASSERT_EQ(left.size(), right.size()) << x << "|" << y;
    for (size_t k = 0; k < left.size(); k++) {
      std::string pair = {lmark[k], rmark[k]};
      ASSERT_TRUE(pair == "  " || pair == "df" || pair == "fi" || pair == "cc") << x << "|" << y << " " << k;
      if (pair == "  ") ASSERT_EQ(left[k], right[k]) << x << "|" << y;
    }
  }
}

// Past its work limit the comparison stops and says so; the lines matched until then stay
// matched (here the common head and tail at least), and its script still rebuilds the text.
// Nearer the limit it hurries and still ends near the shortest script.
TEST(Comparison, WorkLimitStopsWithAValidResult) {
  std::mt19937 rng(3);
  std::string head, tail, x, y;
  for (int i = 0; i < 100; i++) head += "head " + std::to_string(i) + "\n";
  for (int i = 0; i < 100; i++) tail += "tail " + std::to_string(i) + "\n";
  // Lines from a small pool: each has partners on the other side, so the search must run.
  for (int i = 0; i < 3000; i++) x += std::to_string(rng() % 20) + "\n";
  for (int i = 0; i < 3000; i++) y += std::to_string(rng() % 20) + "\n";
  x = head + x + tail;
  y = head + y + tail;
  Buffer a, b;
  a.init_copy(x.data(), (int)x.size());
  b.init_copy(y.data(), (int)y.size());
  Myers m(a, b, true);
  m.set_work_limit(10000);
  m.process(false);
  EXPECT_TRUE(m.stopped());
  int changed = changed_lines(m.commands());
  EXPECT_LE(changed, 6000);
  for (const DiffCmd& c : m.commands()) {
    EXPECT_GE(c.line_a, 100);
    EXPECT_LE(c.line_a + (c.kind == DIFF_DELETE ? c.count : 0), 3100);
  }
  EXPECT_EQ(applied(m, a), y);
  // Without the limit the same pair compares in full, and finds fewer changes.
  Myers full(a, b, true);
  const int shortest = changed_lines(full.process(false));
  EXPECT_LT(shortest, changed);
  EXPECT_FALSE(full.stopped());
  EXPECT_EQ(shortest, shortest_edit(x, y));
  // With the limit at what the full comparison took, the search hurries past a fifth of it and
  // ends within the limit, a few changes from the shortest.
  Myers hurried(a, b, true);
  hurried.set_work_limit(full.work_done());
  const int near = changed_lines(hurried.process(false));
  EXPECT_FALSE(hurried.stopped());
  EXPECT_LT(hurried.work_done(), full.work_done());
  EXPECT_GE(near, shortest);
  EXPECT_LE(near, shortest + shortest / 20);
}

// Random pairs up to 1,900 lines, a text and an edited copy of it, with many equal and repeated
// lines: the script rebuilds the second text, and changes as few lines as a shortest edit.
// Larger pairs, where the search may settle for a near-shortest script, still rebuild exactly.
// The shared lines found from bytes are those a walk over whole lines finds: equal lines from the
// start, then from the end without reaching back into the first ones. Short texts of few
// distinct bytes, so that shared starts and ends end mid-line, at a newline, at a last line
// without one, and overlap.
TEST(CommonLines, AgreesWithAWalkOverLines) {
  std::mt19937 rng(65);
  const char alphabet[] = {'a', 'b', '\n', '\n'};
  auto random_text = [&](size_t most) {
    std::string t(rng() % (most + 1), 'a');
    for (char& c : t) c = alphabet[rng() % 4];
    return t;
  };
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""}, {"x", "x"}, {"x\n", "x"}, {"x", "x\n"}, {"x\n", "x\nx\n"}, {"a\nb\n", "a\nc\nb\n"},
      {"\n", "\n\n"}, {"ab", "b"}, {"a\nb", "a\nbb"}, {"", "\n"}};
  for (int i = 0; i < 20000; i++) {
    std::string a = random_text(12), b = rng() % 2 ? random_text(12) : a;
    if (a == b && !b.empty()) b.insert(rng() % (b.size() + 1), 1, alphabet[rng() % 4]);
    pairs.emplace_back(rng() % 3 ? a + b : a, rng() % 3 ? b + a : b);
  }
  // Long texts, compared many bytes at a time: one byte changed, added or taken away around
  // the edges of those blocks, counted from the start and from the end.
  const std::string big = random_text(70000) + std::string(20000, 'a') + random_text(70000);
  const size_t n = big.size();
  for (size_t at : {(size_t)0, (size_t)1, (size_t)16383, (size_t)16384, (size_t)16385, (size_t)32768,
                    n / 2, n - 32769, n - 16385, n - 16384, n - 16383, n - 1}) {
    std::string changed = big, added = big, taken = big;
    changed[at] = changed[at] == '\n' ? 'b' : '\n';
    added.insert(at, 1, '\n');
    taken.erase(at, 1);
    for (const std::string* t : {&changed, &added, &taken}) {
      pairs.emplace_back(big, *t);
      pairs.emplace_back(*t, big);
    }
  }
  pairs.emplace_back(big, big);
  pairs.emplace_back(big, big + "\n");
  for (const auto& [x, y] : pairs) {
    auto la = split_lines(x), lb = split_lines(y);
    int head = 0, a1 = (int)la.size(), b1 = (int)lb.size();
    while (head < a1 && head < b1 && la[(size_t)head] == lb[(size_t)head]) head++;
    while (a1 > head && b1 > head && la[(size_t)a1 - 1] == lb[(size_t)b1 - 1]) a1--, b1--;
    Buffer a, b;
    a.init_copy(x.data(), (int)x.size());
    b.init_copy(y.data(), (int)y.size());
    CommonLines c = common_lines(a, b);
    const std::string shown = x.size() + y.size() < 200 ? testing::PrintToString(x) + " " + testing::PrintToString(y)
                                                       : std::to_string(x.size()) + " and " + std::to_string(y.size()) + " bytes";
    ASSERT_EQ(c.head, head) << shown;
    ASSERT_EQ(c.tail, (int)la.size() - a1) << shown;
    // Where the line after the shared start begins.
    size_t offset = 0;
    for (int k = 0; k < head; k++) offset += la[(size_t)k].size();
    ASSERT_EQ(c.head_offset, offset) << shown;
  }
}

// A buffer that split only the lines a comparison looked at is whole again for any later use:
// the script applied to the very buffer it was made from rebuilds the new text.
TEST(EditScript, ABufferComparedOnlyInPartServesWholeAfterwards) {
  std::string x;
  for (int i = 0; i < 20000; i++) x += "line " + std::to_string(i) + "\n";
  std::string y = x;
  y.replace(y.find("line 15000\n"), 10, "line 15000 edited");
  y.pop_back();
  Buffer a, b;
  a.init_copy(x.data(), (int)x.size());
  b.init_copy(y.data(), (int)y.size());
  Myers m(a, b, true);
  m.process(false);
  EXPECT_EQ(applied(m, a), y);
  size_t total = 0;
  for (int k = 0; k < b.lines(); k++) total += (size_t)b.line_bytes(k);
  EXPECT_EQ(total, y.size());
  EXPECT_EQ(b.line_bytes(14999), 11);
}

TEST(EditScript, RandomEditedPairsAreShortestAndRebuild) {
  std::mt19937 rng(2024);
  // Lines as numbers until the texts are written: 0 a blank line, 1 and 2 braces.
  auto random_line = [&](int kinds) { return rng() % 4 == 0 ? (int)(rng() % 3) : 3 + (int)(rng() % (unsigned)kinds); };
  auto text = [](const std::vector<int>& lines) {
    std::string t;
    for (int l : lines) t += l == 0 ? "\n" : l == 1 ? "{\n" : l == 2 ? "}\n" : "line " + std::to_string(l) + "\n";
    return t;
  };
  auto make_pair = [&](int lines, int kinds, int edits) {
    std::vector<int> a;
    for (int i = 0; i < lines; i++) a.push_back(random_line(kinds));
    std::vector<int> b = a;
    for (int e = 0; e < edits && !b.empty(); e++) {
      size_t k = rng() % b.size(), len = 1 + rng() % 6;
      switch (rng() % 4) {
        case 0: b[k] = random_line(kinds); break;
        case 1:
          for (size_t i = 0; i < len; i++) b.insert(b.begin() + (long)k, random_line(kinds));
          break;
        case 2: b.erase(b.begin() + (long)k, b.begin() + (long)std::min(b.size(), k + len)); break;
        default: {   // a block moved
          size_t to = rng() % b.size();
          std::vector<int> block(b.begin() + (long)k, b.begin() + (long)std::min(b.size(), k + len));
          b.erase(b.begin() + (long)k, b.begin() + (long)(k + block.size()));
          b.insert(b.begin() + (long)std::min(to, b.size()), block.begin(), block.end());
        }
      }
    }
    std::string x = text(a), y = text(b);
    if (rng() % 4 == 0 && !y.empty()) y.pop_back();   // no final newline
    return std::make_pair(x, y);
  };
  struct Case {
    int rounds, lines, kinds, edits;
    bool shortest;
  } cases[] = {
      {40, 300, 5, 40, true},        // mostly repeated lines
      {20, 1900, 50, 30, true},      // few edits in a long text
      {10, 1900, 400, 600, true},    // heavily edited
      {6, 1500, 3, 400, true},       // three kinds of line besides blanks and braces
      {2, 30000, 30, 3000, false},   // past where a shortest script is promised
      {2, 60000, 100000, 6000, false},
  };
  for (const Case& c : cases) {
    for (int r = 0; r < c.rounds; r++) {
      auto [x, y] = make_pair(c.lines, c.kinds, c.edits);
      std::string s = script_of(x, y);
      ASSERT_EQ(apply_to(x, s), y) << c.lines << " lines, round " << r;
      if (c.shortest) {
        const int best = shortest_edit(x, y);
        EXPECT_EQ(changed_lines(commands(x, y, true, false)), best) << c.lines << " lines, round " << r;
        EXPECT_EQ(changed_lines(commands(y, x, true, false)), best) << c.lines << " lines, round " << r;
      }
    }
  }
}

// Real files: as many changed lines as a minimal diff finds.
TEST(Comparison, AgreesWithDiffOnRealFiles) {
  if (system("diff --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no diff";
  const char* pairs[][2] = {{"/usr/include/stdio.h", "/usr/include/wchar.h"},
                            {"/usr/include/stdlib.h", "/usr/include/unistd.h"},
                            {"/usr/include/string.h", "/usr/include/strings.h"}};
  int compared = 0;
  for (auto& p : pairs) {
    if (!fs::exists(p[0]) || !fs::exists(p[1])) continue;
    auto read = [](const char* path) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    };
    std::string x = read(p[0]), y = read(p[1]);
    std::string cmd = std::string("diff --minimal ") + p[0] + " " + p[1] + " | grep -c '^[<>]'";
    FILE* f = popen(cmd.c_str(), "r");
    int expected = -1;
    ASSERT_EQ(fscanf(f, "%d", &expected), 1);
    pclose(f);
    EXPECT_EQ(changed_lines(commands(x, y, true, false)), expected) << p[0] << " " << p[1];
    EXPECT_EQ(apply_to(x, script_of(x, y)), y);
    compared++;
  }
  EXPECT_GT(compared, 0);
}

// The piece reader that restores chains of stored versions gives what the buffer reader gives.
TEST(LinePieces, ChainsOfScriptsAgreeWithTheBufferReader) {
  std::mt19937 rng(11);
  auto edit = [&](std::string t) {
    std::vector<std::string> lines;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (int k = 0; k < 4; k++) {
      size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
      if (rng() % 2 || at == lines.size()) lines.insert(lines.begin() + (long)at, std::to_string(rng() % 9));
      else lines.erase(lines.begin() + (long)at);
    }
    std::string s;
    for (auto& l : lines) s += l + "\n";
    if (rng() % 3 == 0 && !s.empty()) s.pop_back();
    return rng() % 10 == 0 ? std::string() : s;
  };
  for (int chain = 0; chain < 40; chain++) {
    std::vector<std::string> texts{chain % 2 ? "a\nb" : "a\nb\n"};
    for (int k = 0; k < 8; k++) texts.push_back(edit(texts.back()));
    std::vector<std::string> scripts;
    for (size_t k = 0; k + 1 < texts.size(); k++) scripts.push_back(script_of(texts[k], texts[k + 1]));
    LinePieces pieces;
    pieces.assign(reinterpret_cast<const unsigned char*>(texts[0].data()), texts[0].size());
    for (size_t k = 0; k < scripts.size(); k++) {
      ASSERT_EQ(apply_to(texts[k], scripts[k]), texts[k + 1]);
      ASSERT_TRUE(pieces.apply_script(reinterpret_cast<const unsigned char*>(scripts[k].data()),
                                      scripts[k].size()))
          << chain << " " << k;
      ASSERT_EQ(pieces.text(), texts[k + 1]) << chain << " " << k;
    }
  }
  // An insertion ending without a newline lands before old lines: it joins the line after it,
  // not one further on.
  for (const char* old_text : {"a\nb\nc\n", "a\nb\nc"}) {
    const std::string script = "1 1" + std::string(15, ' ') + "\ni 1 (1) (1)\nx" + dashes;
    const std::string x = old_text;
    const std::string want = apply_to(x, script);
    ASSERT_EQ(want, "x" + x);
    LinePieces p;
    p.assign(reinterpret_cast<const unsigned char*>(x.data()), x.size());
    ASSERT_TRUE(p.apply_script(reinterpret_cast<const unsigned char*>(script.data()), script.size()));
    EXPECT_EQ(p.text(), want);
    ASSERT_GE(p.lines.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.lines[0].p), p.lines[0].len), "xa\n");
  }
  // A script that does not fit the text leaves it as it was.
  std::string t = "one\ntwo\n", bad = script_of("x\ny\nz\nw\n", "x\n");
  LinePieces p;
  p.assign(reinterpret_cast<const unsigned char*>(t.data()), t.size());
  EXPECT_FALSE(p.apply_script(reinterpret_cast<const unsigned char*>(bad.data()), bad.size()));
  EXPECT_EQ(p.text(), t);
}
