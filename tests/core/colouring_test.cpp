// The colouring engine as data: the style code of every character, with the built-in C mode
// and small modes made for one case; edits recolour as a fresh colouring would.
#include <sys/stat.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <cmath>
#include <fstream>
#include <sstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/modes/colouring.h"
#include "core/modes/builtin_startup.h"
#include "core/modes/keyword_table.h"
#include "startup_fixture.h"
#include "core/text/text_buffer.h"
#include "../support/gap_probe.h"

namespace {

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

class Colouring : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    saved_home = BufferView::home_dir;
    BufferView::home_dir = strdup(dir.c_str());
    BufferView::undo_dir[0] = 0;
    colouring::forget_last();
  }
  void TearDown() override {
    view.reset();
    colouring::forget_last();
    free(BufferView::home_dir);
    BufferView::home_dir = saved_home;
    BufferView::undo_dir[0] = 0;
    StartupFixture::TearDown();
  }
  void builtin() { ASSERT_TRUE(load_path(nullptr)) << err; }
  int st(const char* name) { return ModeKeys::string2style(name); }

  // A view over text in mode m, coloured whole.
  BufferView& open(NuvMode* m, const std::string& text) {
    view.reset(new BufferView(false, nullptr));
    view->value(U(text.c_str()));
    view->make_lines(false);
    view->mode = view->eff_mode = m;
    filter_buffer(m, view.get(), view->buf_start, view->attr_start, view->buf_end);
    return *view;
  }
  // (Read through offsets: a gap after the line typed in, when the tests force one, is left
  // out.)
  std::string text() {
    std::string t;
    for (int64_t i = 0; i < view->length(); i++) t += (char)*view->at_offset(i);
    return t;
  }
  int style_at(size_t offset) { return attr_at((int64_t)offset) & 0x1f; }
  unsigned char attr_at(int64_t offset) {
    return view->attr_start[view->at_offset(offset) - view->buf_start];
  }
  // The styles of the n-th occurrence of needle, all of which must be equal.
  int style_of(const std::string& needle, int nth = 0) {
    std::string t = text();
    size_t at = t.find(needle);
    for (int i = 0; i < nth && at != std::string::npos; i++) at = t.find(needle, at + 1);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos) return -1;
    int s = style_at(at);
    for (size_t i = 1; i < needle.size(); i++)
      if (style_at(at + i) != s) return -100 - (int)i;
    return s;
  }
  // A fresh colouring of the view's text with its mode, as styles per byte.
  std::vector<unsigned char> fresh(NuvMode* m) {
    std::string t = text() + "\n";
    std::vector<unsigned char> attrs(t.size(), 0);
    for (size_t i = 0; i < t.size(); i++)
      if (t[i] == '\n' && i < (size_t)view->length() && attr_at((int64_t)i) == 2) attrs[i] = 2;
    colouring::colorise(m, U(t.data()), U(t.data()) + view->length(), attrs.data(), 0,
                        view->length(), 0, true);
    for (auto& a : attrs) a &= 0x1f;
    attrs.resize(view->length());
    return attrs;
  }
  // The rules of m that learn names taken off.
  void without_learning(NuvMode* m) {
    KeywordTable* t = colouring_of(m)->keywords;
    for (KeywordEntry& e : t->slots) e.next_style = KeywordTable::kNoRule;
    t->has_before_rules = false;
  }
  // The colours of the view's buffer, once all that waits is made.
  std::vector<unsigned char> current() {
    colouring::colour_upto(view->buffer, view->length());
    std::vector<unsigned char> a;
    for (int64_t i = 0; i < view->length(); i++) a.push_back(attr_at(i) & 0x1f);
    return a;
  }

  std::unique_ptr<BufferView> view;
  char* saved_home = nullptr;
};

// The real headers declare thousands of names, more than the keyword table holds: their
// colours, digested per set, are those the table made before learned names had their own store.
// A set whose text differs from the one digested here is skipped.
TEST_F(Colouring, RealHeadersColourAsBefore) {
  builtin();
  NuvMode* c = mode("C");
  struct Case {
    const char* dir;
    bool below;                             // the files of its subdirectories too
    uint64_t text_digest, attrs_digest;
  } cases[] = {
      {"/usr/include", false, 0x9089cb7990bf29a3ull, 0x4d8532fc26592df1ull},
      {"/usr/include/linux", true, 0x8d1292336cd5f31bull, 0x39c268b452b4269full},
      {"/usr/include/X11", true, 0x82b438abfc7d1a60ull, 0x43bc1f0108bb9fcull},
      {"/usr/include/x86_64-linux-gnu", true, 0x422c30bd5cac9f84ull, 0xfc8e48031c0973d5ull},
      {"/usr/include/libxml2", true, 0x164f57c661f584cbull, 0x2ade9c87254ebd05ull},
  };
  auto digest = [](const unsigned char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  };
  int compared = 0;
  for (const Case& k : cases) {
    std::vector<std::string> names;
    std::error_code ec;
    auto add = [&](const std::filesystem::directory_entry& e) {
      if (e.is_regular_file() && e.path().extension() == ".h") names.push_back(e.path().string());
    };
    if (k.below)
      for (const auto& e : std::filesystem::recursive_directory_iterator(k.dir, ec)) add(e);
    else
      for (const auto& e : std::filesystem::directory_iterator(k.dir, ec)) add(e);
    std::sort(names.begin(), names.end());
    std::string body;
    for (const std::string& n : names) {
      std::ifstream in(n, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      body += ss.str();
    }
    body += "\n";
    size_t n = body.size() - 1;
    uint64_t td = digest(U(body.data()), n);
    colouring::forget_last();
    colouring_of(c)->keywords->forget_learned();
    std::vector<unsigned char> attrs(n + 1, 0);
    colouring::colorise(c, U(body.data()), U(body.data()) + n, attrs.data(), 0, (int64_t)n, 0, true);
    uint64_t ad = digest(attrs.data(), n);
    if (getenv("NUVK_PRINT_DIGESTS"))
      printf("{\"%s\", %s, 0x%llxull, 0x%llxull}, %zu bytes, %d learned\n", k.dir,
             k.below ? "true" : "false", (unsigned long long)td, (unsigned long long)ad, n,
             colouring_of(c)->keywords->learned_count());
    if (td != k.text_digest) continue;
    EXPECT_EQ(ad, k.attrs_digest) << k.dir;
    compared++;
  }
  if (!compared) GTEST_SKIP() << "these headers differ from the digested ones";
}

// Every built-in mode colours a text mixing the tokens of all of them (regions, escapes,
// keywords, numbers, names declared and used, line starts) with the colours digested here,
// made by scanning plain bytes one at a time: whole, and in pieces that start inside tokens.
TEST_F(Colouring, EveryModeColoursAMixedTextAsBefore) {
  builtin();
  static const char* const tokens[] = {
      "int", "struct", "typedef", "union", "enum", "class", "::", "foo", "Bar_9", "x", "a",
      "0x1fU", "12L", "3.5e+2", "7", "a12", "_9", "\\", "\\\"", "\\'", "\\ ", "\"", "'", "/*",
      "*/", "//", "#", "# define", "#include", "$x", "${y}", "$(z)", "<a href=\"q\">", "</a>",
      "<!--", "-->", "<?php", "?>", "\"\"\"", "'''", "def", "if", "then", "fi", "return", ";",
      "{", "}", "(", ")", "[", "]", "=", ":", ",", ".", "-", "+", "*", "@", "`", "%", "é",
      "\xe2\x82\xac", "\t", " ", " ", " ", "  ", "\n", "\n", "\n\t", "\n# ", "\n#", "\n ",
      "\r\n", "all:", "\techo", "diff", "+++", "---", "@@", "**b**", "_i_", "> q"};
  const size_t n_tokens = sizeof tokens / sizeof *tokens;
  std::mt19937 rng(39);
  std::string t;
  while (t.size() < 200000) t += tokens[rng() % n_tokens];
  t += "\n";
  const size_t n = t.size() - 1;
  auto digest = [](const std::vector<unsigned char>& a) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : a) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  struct Case {
    const char* mode;
    uint64_t whole, pieces;
  } cases[] = {
      {"Fundamental", 0x79cc8aaef18156a9ull, 0x79cc8aaef18156a9ull},
      {"Diff", 0x79cc8aaef18156a9ull, 0x79cc8aaef18156a9ull},
      {"Text", 0x79cc8aaef18156a9ull, 0x79cc8aaef18156a9ull},
      {"Markdown", 0xbf36a4a6d6aca654ull, 0xbf36a4a6d6aca654ull},
      {"C", 0x47267ae7cc29318full, 0x47267ae7cc29318full},
      {"Shell", 0xfdc46b4785994d75ull, 0xfdc46b4785994d75ull},
      {"Python", 0x144ba1391d55371eull, 0x144ba1391d55371eull},
      {"PHP", 0x8051f6974234f10aull, 0xa24edb4c90e1aaeeull},
      {"HTML", 0x96caa0e1c918ad84ull, 0x96caa0e1c918ad84ull},
      {"Makefile", 0xd0d36c9b77a692f2ull, 0xd0d36c9b77a692f2ull},
  };
  for (const Case& k : cases) {
    NuvMode* m = mode(k.mode);
    ASSERT_TRUE(m) << k.mode;
    KeywordTable* table = colouring_of(m)->keywords;
    std::vector<unsigned char> whole(n + 1, 0), pieces(n + 1, 0);
    colouring::forget_last();
    if (table) table->forget_learned();
    colouring::colorise(m, U(t.data()), U(t.data()) + n, whole.data(), 0, (int64_t)n, 0, true);
    if (table) table->forget_learned();
    int state = 0;
    const int64_t step = (int64_t)n / 7 + 1;
    for (int64_t from = 0; from < (int64_t)n; from += step)
      state = colouring::colorise(m, U(t.data()), U(t.data()) + n, pieces.data(), from,
                                  std::min(from + step, (int64_t)n), state, true);
    if (getenv("NUVK_PRINT_DIGESTS"))
      printf("{\"%s\", 0x%llxull, 0x%llxull},\n", k.mode, (unsigned long long)digest(whole),
             (unsigned long long)digest(pieces));
    EXPECT_EQ(digest(whole), k.whole) << k.mode;
    EXPECT_EQ(digest(pieces), k.pieces) << k.mode;
  }
}

TEST_F(Colouring, CommentsStringsAndKeywordsInC) {
  builtin();
  NuvMode* c = mode("C");
  ASSERT_TRUE(c);
  open(c,
       "int x; // note int\n"
       "y = \"a\\\"b int\" + 'c';\n"
       "/* one\n"
       "two */ return 0x1F;\n"
       "#include <stdio.h>\n");
  EXPECT_EQ(style_of("int"), st("TypeStyle"));
  EXPECT_EQ(style_of("// note int"), st("LineCommentStyle"));
  EXPECT_EQ(style_at(text().find('\n')), 0);   // a line comment leaves its newline outside
  EXPECT_EQ(style_of("\"a\\\"b int\""), st("StringStyle"));
  EXPECT_EQ(style_of("'c'"), st("QuoteStyle"));
  EXPECT_EQ(style_of("/* one\ntwo */"), st("BlockCommentStyle"));
  EXPECT_EQ(style_of("return"), st("KeywordStyle"));
  EXPECT_EQ(style_of("0x1F"), st("NumberStyle"));
  EXPECT_EQ(style_of("#include"), st("PreprocessorStyle"));
  EXPECT_EQ(style_of("x"), 0);
  EXPECT_EQ(style_of("y ="), 0);
}

TEST_F(Colouring, UnclosedBlockCommentRunsToTheEnd) {
  builtin();
  open(mode("C"), "int a;\n/* open\nint b;\nchar c;\n");
  EXPECT_EQ(style_of("/* open\nint b;\nchar c;\n"), st("BlockCommentStyle"));
  EXPECT_EQ(style_of("int"), st("TypeStyle"));
}

TEST_F(Colouring, StartAtLineStartNotAfterASoftBreak) {
  builtin();
  NuvMode* c = mode("C");
  open(c, "aaaa\n#define X\n");
  EXPECT_EQ(style_of("#define"), st("PreprocessorStyle"));
  view->attr_start[4] = 2;   // the first newline becomes a soft break
  filter_buffer(c, view.get(), view->buf_start, view->attr_start, view->buf_end);
  EXPECT_NE(style_at(5), st("PreprocessorStyle"));
  EXPECT_EQ(view->attr_start[4], 2);   // kept as it was
}

TEST_F(Colouring, UnderlineBitsAreKept) {
  builtin();
  NuvMode* c = mode("C");
  open(c, "int a;\n");
  view->attr_start[0] |= 0x60;
  filter_buffer(c, view.get(), view->buf_start, view->attr_start, view->buf_end);
  EXPECT_EQ(view->attr_start[0], 0x60 | st("TypeStyle"));
}

TEST_F(Colouring, LearnedNamesColourLaterUses) {
  builtin();
  NuvMode* c = mode("C");
  open(c, "struct Point { int x; };\nPoint p;\ntypedef unsigned long Size;\nSize s;\nstd::string q;\n");
  EXPECT_EQ(style_of("Point", 0), st("ClassStyle"));
  EXPECT_EQ(style_of("Point", 1), st("ClassStyle"));
  EXPECT_EQ(style_of("Size", 1), st("TypeStyle"));
  EXPECT_EQ(style_of("std"), st("ClassStyle"));
}

TEST_F(Colouring, TypingANameDropsItsLearnedPrefixes) {
  builtin();
  NuvMode* c = mode("C");
  BufferView& v = open(c, "\n");
  v.move_point_to(v.buf_start);
  for (const char* piece : {"c", "l", "a", "s", "s", " ", "W", "i", "d", "g", "e", "t"})
    ASSERT_TRUE(v.insert_string(U(piece), 1));
  KeywordTable* t = colouring_of(c)->keywords;
  EXPECT_GE(t->find(U("Widget"), 6), 0);
  for (int n = 1; n < 6; n++) EXPECT_LT(t->find(U("Widget"), n), 0) << n;
  EXPECT_EQ(style_of("Widget"), st("ClassStyle"));
}

TEST_F(Colouring, NestedRegionsAndDeepNesting) {
  ASSERT_TRUE(load("styles = StringStyle, VariableStyle\n"
                   "defmode M {\n"
                   "  suffix: *.m\n"
                   "  string: \"\\\"\" \"\\\"\" true true false true\n"
                   "  variable: \"\\$(\" \")\" true true false true\n"
                   "}\n"))
      << err;
  NuvMode* m = mode("M");
  ASSERT_TRUE(m);
  open(m, "a \"x $(y \"z\" w) v\" b\n");
  EXPECT_EQ(style_of("\"x "), st("StringStyle"));
  EXPECT_EQ(style_of("$(y "), st("VariableStyle"));
  EXPECT_EQ(style_of("\"z\""), st("StringStyle"));
  EXPECT_EQ(style_of(" w)"), st("VariableStyle"));
  EXPECT_EQ(style_of(" v\""), st("StringStyle"));
  EXPECT_EQ(style_of(" b"), 0);
  // Far more openers than the nesting keeps: coloured, no crash, the text untouched.
  std::string deep;
  for (int i = 0; i < 2000; i++) deep += "$(";
  deep += "\n";
  for (int i = 0; i < 2000; i++) deep += ")";
  open(m, deep + "\n");
  EXPECT_EQ(style_at(0), st("VariableStyle"));
  EXPECT_EQ(text(), deep + "\n");
}

TEST_F(Colouring, ClosingACommentRecoloursTheLinesAfter) {
  builtin();
  NuvMode* c = mode("C");
  BufferView& v = open(c, "/* a\nint b;\nint c;\n");
  EXPECT_EQ(style_of("int", 1), st("BlockCommentStyle"));
  v.n_visible = 40;   // the lines of a screen follow at once
  v.move_point_to(v.at_offset(4));
  ASSERT_TRUE(v.insert_string(U("*/"), 2));
  EXPECT_EQ(style_of("int", 0), st("TypeStyle"));
  EXPECT_EQ(style_of("int", 1), st("TypeStyle"));
  EXPECT_LT(v.buffer->colour_pending, 0);
  EXPECT_EQ(current(), fresh(c));
  // Opening it again on the last line changes nothing above it.
  v.move_point_to(v.at_offset((int64_t)text().find("c;")));
  ASSERT_TRUE(v.insert_string(U("/*"), 2));
  EXPECT_EQ(current(), fresh(c));
}

TEST_F(Colouring, BeyondAScreenTheLinesWaitUntilShown) {
  builtin();
  NuvMode* c = mode("C");
  std::string text;
  for (int i = 0; i < 300; i++) text += "int v" + std::to_string(i) + ";\n";
  BufferView& v = open(c, text);
  v.n_visible = 10;
  v.move_point_to(v.buf_start);
  ASSERT_TRUE(v.insert_string(U("/*"), 2));
  // The screen's lines are comment at once; those further down wait.
  EXPECT_EQ(style_of("int v5;"), st("BlockCommentStyle"));
  int64_t waits = v.buffer->colour_pending;
  ASSERT_GT(waits, 0);
  EXPECT_LT(waits, 20 * 10);
  EXPECT_EQ(style_of("int", 200), st("TypeStyle"));   // not yet
  // Shown (or reached by a jump), they are made right; an edit before them moves what waits.
  ASSERT_TRUE(v.insert_string(U("x"), 1));
  EXPECT_EQ(v.buffer->colour_pending, waits + 1);
  colouring::colour_upto(v.buffer, text.find("int v200;") + 3);
  EXPECT_EQ(style_of("int v200;"), st("BlockCommentStyle"));
  EXPECT_EQ(current(), fresh(c));
  EXPECT_LT(v.buffer->colour_pending, 0);
}

// With the gap open after the line typed in, the slices colour the lines before it and those
// after it where they stand: the gap stays, and a region open at the gap carries on past it.
TEST_F(Colouring, SlicesColourAcrossTheGapAndLeaveIt) {
  builtin();
  NuvMode* c = mode("C");
  std::string text;
  for (int i = 0; i < 3000; i++)
    text += i == 2500 ? "  end */\n" : "int v" + std::to_string(i) + "; char* s = \"x\";\n";
  BufferView& v = open(c, text);
  v.n_visible = 10;
  int64_t gap_from = GapProbe::gap_from();
  GapProbe::gap_from() = 0;
  TextBuffer::typing = true;
  // A comment opened at the start: most lines wait for their colours.
  v.move_point_to(v.buf_start);
  ASSERT_TRUE(v.insert_string(U("/*"), 2));
  // Typing on a line among those waiting opens the gap after it.
  v.move_point_to(v.at_offset((int64_t)text.find("int v1500;") + 2));
  ASSERT_TRUE(v.insert_string(U("x"), 1));
  TextBuffer* b = v.buffer;
  unsigned char* gap = GapProbe::gap(b);
  int64_t gap_len = GapProbe::gap_len(b);
  ASSERT_NE(gap, nullptr);
  ASSERT_GE(b->colour_pending, 0);
  ASSERT_LT(b->colour_pending, gap - v.buf_start);
  while (colouring::colour_slice(16 << 10)) {
  }
  EXPECT_EQ(GapProbe::gap(b), gap);
  EXPECT_EQ(GapProbe::gap_len(b), gap_len);
  EXPECT_EQ(style_of("int v2000;"), st("BlockCommentStyle"));
  EXPECT_NE(style_of("int v2600;"), st("BlockCommentStyle"));
  EXPECT_EQ(current(), fresh(c));
  EXPECT_EQ(GapProbe::gap(b), gap);
  TextBuffer::typing = false;
  GapProbe::gap_from() = gap_from;
  TextBuffer::make_all_whole();
}

struct CountingView : BufferView {
  explicit CountingView(BufferView* other) : BufferView(false, other) {}
  int refreshed = 0;
  void refresh() override { refreshed++; }
};

// A page far past the colours made so far (a jump to the end of a large file being coloured)
// is shown at once as it is; the slices colour it in their turn and draw its views again, and
// the colours end as a whole colouring makes them.
TEST_F(Colouring, APageFarAheadIsShownAtOnceAndDrawnAgainWhenColoured) {
  builtin();
  NuvMode* c = mode("C");
  std::string text = "/* a comment\n";
  while ((int64_t)text.size() < colouring::kShowUncolouredBeyond + (2 << 20))
    text += "int v" + std::to_string(text.size()) + "; /* x */ char *s = \"y\";\n";
  text += "int last;\n";
  view.reset(new BufferView(false, nullptr));
  view->value(U(text.c_str()));
  view->make_lines(false);
  view->mode = view->eff_mode = c;
  view->n_visible = 20;
  CountingView other(view.get());
  other.make_lines(false);
  filter_buffer(c, view.get(), view->buf_start, view->attr_start, view->buf_end);
  int64_t waits = view->buffer->colour_pending;
  ASSERT_GT(waits, 0);
  int64_t end_page = (int64_t)text.size() - 200;
  colouring::colour_shown(view->buffer, end_page, (int64_t)text.size(), end_page);
  EXPECT_EQ(view->buffer->colour_pending, waits);   // nothing made before the page is shown
  size_t last = text.size() - strlen("int last;\n");
  EXPECT_EQ(style_at(last), 0);
  // Near what is coloured, a page is coloured before it is shown.
  colouring::colour_shown(view->buffer, waits + 100, waits + 2000, waits + 100);
  EXPECT_GE(view->buffer->colour_pending, waits + 2000);
  int before = other.refreshed;
  while (colouring::colour_slice(2 << 20)) {
  }
  EXPECT_GT(other.refreshed, before);
  EXPECT_EQ(style_at(last), st("TypeStyle"));
  EXPECT_EQ(current(), fresh(c));
}

TEST_F(Colouring, OtherViewsAreDrawnAgainWhenColoursSpread) {
  builtin();
  NuvMode* c = mode("C");
  BufferView& a = open(c, "int a;\nint b;\nint c;\n");
  a.n_visible = 40;
  CountingView b(&a);
  b.make_lines(false);
  b.top_line = 2;   // it shows the last line only
  b.n_visible = 1;
  a.move_point_to(a.buf_start + 4);
  ASSERT_TRUE(a.replace_string(U("x"), 1));   // within the line: nothing spreads
  int before = b.refreshed;
  a.move_point_to(a.buf_start);
  ASSERT_TRUE(a.replace_string(U("/*"), 2));
  EXPECT_GT(b.refreshed, before);
  EXPECT_EQ(style_of("int c;"), st("BlockCommentStyle"));
}

// Random edits on real C files, each compared with a fresh colouring of the same text. The
// rules that learn names are taken off: a learned name colours only what comes after it, so
// the two would differ by design where a name is learned after its first use.
TEST_F(Colouring, IncrementalEqualsFresh) {
  builtin();
  NuvMode* c = mode("C");
  without_learning(c);
  std::vector<std::string> files;
  for (const char* f : {"/usr/include/stdio.h", "/usr/include/string.h", "/usr/include/zlib.h",
                        "/usr/include/signal.h", "/usr/include/errno.h"})
    if (std::filesystem::exists(f)) files.push_back(f);
  ASSERT_FALSE(files.empty());
  std::mt19937 rng(1234);
  const char* pieces[] = {"/*", "*/", "\"", "'", "\n", "//", "x", "int ", "\\", "#", " ", "*"};
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string body = ss.str().substr(0, 12000);
    BufferView& v = open(c, body);
    ASSERT_EQ(current(), fresh(c)) << f;
    for (int round = 0; round < 150; round++) {
      int64_t len = v.length();
      int64_t at = len ? (int64_t)(rng() % (uint32_t)len) : 0;
      v.move_point_to(v.at_offset(at));
      int op = (int)(rng() % 3);
      const char* piece = pieces[rng() % (sizeof pieces / sizeof *pieces)];
      if (op == 0) {
        ASSERT_TRUE(v.insert_string(U(piece), (int)strlen(piece)));
      } else if (op == 1 && len - at > 0) {
        ASSERT_TRUE(v.delete_char((int)std::min<int64_t>(1 + rng() % 3, len - at)));
      } else if (len - at >= (int64_t)strlen(piece)) {
        ASSERT_TRUE(v.replace_string(U(piece), (int)strlen(piece)));
      }
      ASSERT_EQ(current(), fresh(c)) << f << " round " << round << " op " << op << " at " << at
                                     << " piece " << piece;
    }
  }
}

// A long line is coloured again from a state kept near each edit, and only as far as the
// colours change: random edits, with the rules that learn names on, give after each one the
// very attributes that colouring the whole line again gives.
TEST_F(Colouring, EditsInALongLineColourAsTheWholeLineWould) {
  builtin();
  NuvMode* c = mode("C");
  std::string line;
  for (const char* f : {"/usr/include/stdio.h", "/usr/include/stdlib.h", "/usr/include/string.h",
                        "/usr/include/signal.h", "/usr/include/unistd.h", "/usr/include/zlib.h"}) {
    std::ifstream in(f);
    std::stringstream ss;
    ss << in.rdbuf();
    line += ss.str();
  }
  if (line.size() < 200000) line += std::string(200000 - line.size(), ' ');
  line.resize(200000);
  for (char& ch : line)
    if (ch == '\n') ch = ' ';
  // A comment opened at the start, and the states of the line's end, reach the next line.
  // Its end holds no ';', as a line being typed at its end does not yet.
  for (int i = 0; i < 600; i++) line += " Point w" + std::to_string(i) + " /* c */ \"s\"";
  std::string body = "int a; " + line + "\nstruct Point p; /* x */ Point q;\n";
  const char* pieces[] = {"/*", "*/", "\"", "'", "//", "x", "int ", "\\", "struct Zed ", "Zed ",
                          "typedef long Wide;", " ", "*", ";", "::", "Wide", "#define"};
  // The edits are chosen in the run with kept states (some right at them, where the tokens
  // before a state looked at the edited bytes, some near the line's end) and replayed in the
  // run without.
  struct Edit {
    int64_t at;
    int erase;                              // bytes deleted, or 0: piece inserted
    const char* piece;
  };
  std::vector<Edit> edits;
  auto run = [&](int64_t threshold, bool choose) {
    std::vector<std::vector<unsigned char>> seen;
    int64_t saved = colouring::marked_line;
    colouring::marked_line = threshold;
    colouring::forget_last();
    colouring_of(c)->keywords->forget_learned();
    BufferView& v = open(c, body);
    std::mt19937 rng(77);
    int64_t at = 0;
    for (size_t step = 0; step < (choose ? 150 : edits.size()); step++) {
      if (choose) {
        const std::vector<ColourMark>& marks = v.buffer->colour_marks.at;
        // Mostly near one place, as typing is; now and then anywhere or at a kept state.
        // Past the line's last ';' the states after the declarations hold too.
        int64_t eol = (int64_t)((const unsigned char*)memchr(v.buf_start, '\n', v.length()) - v.buf_start);
        if (step % 3 == 1 && !marks.empty()) at = marks[rng() % marks.size()].offset - 1 + (int64_t)(rng() % 3);
        else if (step % 3 == 2 && step % 2) at = eol - 1 - (int64_t)(rng() % 12000);
        else if (step % 10 == 0) at = (int64_t)(rng() % (uint64_t)(v.length() - 60));
        else at += (int64_t)(rng() % 40) - 15;
        at = std::max<int64_t>(0, std::min<int64_t>(at, v.length() - 60));
        int erase = rng() % 4 == 0 ? 1 + (int)(rng() % 3) : 0;
        edits.push_back({at, erase, pieces[rng() % (sizeof pieces / sizeof *pieces)]});
      }
      const Edit& e = edits[step];
      v.move_point_to(v.buf_start + e.at);
      if (e.erase) v.delete_char(e.erase);
      else v.insert_string(U(e.piece), (int)strlen(e.piece));
      seen.push_back(current());
    }
    colouring::marked_line = saved;
    return seen;
  };
  std::vector<std::vector<unsigned char>> marked = run(64 << 10, true), whole = run(INT64_MAX, false);
  ASSERT_EQ(marked.size(), whole.size());
  for (size_t i = 0; i < marked.size(); i++) {
    ASSERT_EQ(marked[i].size(), whole[i].size()) << i;
    size_t k = 0;
    while (k < marked[i].size() && marked[i][k] == whole[i][k]) k++;
    ASSERT_EQ(k, marked[i].size()) << "edit " << i << " differs at " << k;
  }
}
// A long line keeps its states from the colouring made when the text is opened (whole, or in
// slices for a large text), also where that colouring taught the table names: the first key
// typed in it then colours from a state near it, as the whole line would be coloured.
TEST_F(Colouring, ALongLineHasItsStatesBeforeTheFirstKey) {
  builtin();
  NuvMode* c = mode("C");
  std::string line;
  for (int i = 0; i < 9000; i++) line += "int v" + std::to_string(i) + " = f(0x1f, \"s\") /* c */ + ";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"the only line", line},
      {"names declared in it", "struct Point { int x; }; Point a; " + line + " Point b"},
      {"lines after it", "int a;\n" + line + "\nint b; /* x */\n"},
      {"coloured in slices", std::string(2 << 20, '\n') + "typedef int Wide; " + line + " Wide w"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<unsigned char> colours[2];
    for (int kept = 1; kept >= 0; kept--) {
      int64_t saved = colouring::marked_line;
      if (!kept) colouring::marked_line = INT64_MAX;
      colouring::forget_last();
      colouring_of(c)->keywords->forget_learned();
      BufferView& v = open(c, k.body);
      colouring::colour_upto(v.buffer, v.length());
      int64_t ls = (int64_t)k.body.find("int v0");
      while (ls > 0 && k.body[ls - 1] != '\n') ls--;
      int64_t eol = (int64_t)k.body.find('\n', (size_t)ls);
      if (eol < 0) eol = (int64_t)k.body.size();
      const ColourMarks& m = v.buffer->colour_marks;
      if (kept) {
        EXPECT_EQ(m.line, ls);
        EXPECT_GT(m.at.size(), 50u);
        EXPECT_EQ(m.table, colouring_of(c)->keywords->changes);
      }
      v.move_point_to(v.buf_start + eol);
      v.insert_string(U("x"), 1);
      if (kept) EXPECT_EQ(m.line, ls);
      colours[kept] = current();
      colouring::marked_line = saved;
    }
    ASSERT_EQ(colours[0].size(), colours[1].size());
    size_t at = 0;
    while (at < colours[0].size() && colours[0][at] == colours[1][at]) at++;
    EXPECT_EQ(at, colours[0].size()) << "differs at " << at;
  }
}

// Long lines of a large text coloured in slices of every size, from tiny to most of a line,
// pausing inside tokens' neighbourhoods, comments, strings and nested regions: the attributes
// are those of colouring the text in one go, names learned along the lines included.
TEST_F(Colouring, LongLinesInSlicesColourAsInOneGo) {
  builtin();
  ASSERT_TRUE(load("styles = StringStyle, VariableStyle\n"
                   "defmode M {\n"
                   "  suffix: *.m\n"
                   "  string: \"\\\"\" \"\\\"\" true true false true\n"
                   "  variable: \"\\$(\" \")\" true true false true\n"
                   "  keywords: if KeywordStyle\n"
                   "}\n"))
      << err;
  const char* pieces[] = {"/* ", " */", "\"", "'", "\\", "$(", ")", "typedef long Wide;", "Wide ",
                          "struct Zed ", "Zed ", "if ", "def ", "int ", "x", " ", ";", "\t",
                          "\xc3\xa9t\xc3\xa9 ", "\xe4\xb8\xad ", "0x1f ", "#", "//", "<<"};
  std::mt19937 rng(56);
  auto line = [&](size_t size) {
    std::string l;
    while (l.size() < size) {
      // Long runs of words between the syntax, so that regions span many slices.
      size_t k = rng() % (sizeof pieces / sizeof *pieces);
      if ((k == 21 || k == 22) && rng() % 8) continue;   // comments to the line's end: rare
      l += pieces[k];
      if (rng() % 4 == 0) l += std::string(rng() % 3000, 'w') + " ";
    }
    return l;
  };
  std::string body = "int a; /* opened before the lines\n" + line(300000) + "\nint b;\n" +
                     line(500000) + "\n\n" + line(450000) + "\nstruct Point p;\n";
  ASSERT_GT((int64_t)body.size(), colouring::kWholeLimit);
  int64_t at_once = colouring::opened_at_once;
  for (const char* name : {"C", "Text", "Python", "M"}) {
    SCOPED_TRACE(name);
    NuvMode* m = mode(name);
    ASSERT_TRUE(m);
    auto coloured = [&](int64_t first, const std::function<int64_t()>& slice) {
      colouring::forget_last();
      if (colouring_of(m)->keywords) colouring_of(m)->keywords->forget_learned();
      colouring::opened_at_once = first;
      open(m, body);
      colouring::opened_at_once = at_once;
      int64_t slices = 0;
      while (colouring::colour_slice(slice())) slices++;
      EXPECT_LT(view->buffer->colour_pending, 0);
      std::vector<unsigned char> a;
      for (int64_t i = 0; i < view->length(); i++) a.push_back(attr_at(i) & 0x1f);
      return std::make_pair(a, slices);
    };
    const std::vector<unsigned char> one_go = coloured(INT64_MAX, [] { return 1; }).first;
    if (std::string(name) != "Text") {
      ASSERT_NE(std::count(one_go.begin(), one_go.end(), 0), (long)one_go.size());
    }
    std::mt19937 sizes(7);
    struct Slicing {
      const char* what;
      int64_t first;
      std::function<int64_t()> size;
    } slicings[] = {
        {"1000 bytes", 1000, [] { return 1000; }},
        {"64 KiB and 7", 20, [] { return (64 << 10) + 7; }},
        {"sizes from 1 byte to 300 kB", 1,
         [&] { return (int64_t)std::exp(std::uniform_real_distribution<double>(0, 12.6)(sizes)); }},
    };
    for (const Slicing& s : slicings) {
      auto [sliced, slices] = coloured(s.first, s.size);
      if (std::string(name) != "Text") {
        EXPECT_GT(slices, 3) << s.what;
      }
      ASSERT_EQ(sliced.size(), one_go.size());
      size_t k = 0;
      while (k < sliced.size() && sliced[k] == one_go[k]) k++;
      EXPECT_EQ(k, sliced.size()) << s.what << ": differs at " << k;
    }
  }
}

// Edits while a long line waits half coloured (before its pause, over what the scan looked at,
// past it, a newline into it, at the end of a line no newline ends): once the slices are done the colours are those of the text
// coloured afresh. The rules that learn names are off, as names learned from text since
// deleted would stay by design.
TEST_F(Colouring, EditsWhileALongLineWaitsColourAsAfresh) {
  builtin();
  NuvMode* c = mode("C");
  without_learning(c);
  std::string l;
  for (int i = 0; l.size() < 1300000; i++)
    l += "int v" + std::to_string(i) + " = f(0x1f, \"s /* \") /* c \" */ + ";
  // Lines after the long one; or none, the long line typed at its end (no newline ends it).
  const std::string body = "int a;\n" + l + "\nint b; /* x */\n", open_end = "int a;\n" + l;
  const char* pieces[] = {"/*", "*/", "\"", "x", "\n", " ", "\\", "int "};
  std::mt19937 rng(3);
  int64_t at_once = colouring::opened_at_once;
  for (int round = 0; round < 9; round++) {
    SCOPED_TRACE(round);
    const bool at_end = round >= 6;
    colouring::forget_last();
    colouring::opened_at_once = 100000;
    BufferView& v = open(c, at_end ? open_end : body);
    colouring::opened_at_once = at_once;
    for (int step = 0; step < 12; step++) {
      colouring::colour_slice(20000 + rng() % 200000);
      int64_t p = v.buffer->colour_pending;
      if (p < 0) break;
      // near the pause, before it, past it
      int64_t len = v.length();
      int64_t choices[] = {p - 1, p, p + 1, p - (int64_t)(rng() % 50000), p + (int64_t)(rng() % 50000),
                           (int64_t)(rng() % (uint64_t)len)};
      int64_t at = at_end && step % 2 ? len : std::clamp<int64_t>(choices[rng() % 6], 0, len - 4);
      v.move_point_to(v.at_offset(at));
      const char* piece = pieces[rng() % (sizeof pieces / sizeof *pieces)];
      if (at < len && rng() % 3 == 0) ASSERT_TRUE(v.delete_char(1 + (int)(rng() % 3)));
      else ASSERT_TRUE(v.insert_string(U(piece), (int)strlen(piece)));
    }
    while (colouring::colour_slice(100000)) {
    }
    std::vector<unsigned char> now = current(), afresh = fresh(c);
    ASSERT_EQ(now.size(), afresh.size());
    size_t k = 0;
    while (k < now.size() && now[k] == afresh[k]) k++;
    ASSERT_EQ(k, now.size()) << "differs at " << k;
  }
}

TEST_F(Colouring, IncludedFilesTeachTheirNames) {
  builtin();
  NuvMode* c = mode("C");
  std::string header = write("shape.h", "struct Shape { int n; };\n");
  std::string main_path = write("main.c", "#include \"shape.h\"\n#include \"gone.h\"\nShape s;\n");
  std::ifstream in(main_path);
  std::stringstream ss;
  ss << in.rdbuf();
  view.reset(new BufferView(false, nullptr));
  BufferView& v = *view;
  v.value(U(ss.str().c_str()));
  v.file_name = strdup(main_path.c_str());
  v.file_name_len = (int)main_path.size();
  v.mode = v.eff_mode = c;
  filter_buffer(c, &v, v.buf_start, v.attr_start, v.buf_end);
  EXPECT_EQ(style_of("Shape"), st("ClassStyle"));
  // A directory, a device or a name too long is never read.
  char names[colouring::kMaxIncluded][256];
  int count = 0;
  std::string text = "#include \"" + dir + "\"\n#include \"/dev/zero\"\n#include \"" +
                     std::string(400, 'a') + "\"\n#include \"shape.h\"\n#include \"shape.h\"\n";
  colouring::process_include(c, U(text.data()), U(text.data()) + text.size(), dir.c_str(), names,
                             count, nullptr, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(names[0]), header);
  free(v.file_name);
  v.file_name = nullptr;
}

}  // namespace

namespace {

// The built-in modes on files of this machine and on the cases they once got wrong.
class BuiltinModes : public Colouring {
protected:
  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The style of the first occurrence of needle found after the marker.
  int style_after(const std::string& marker, const std::string& needle) {
    size_t at = text().find(marker);
    if (at == std::string::npos) return -1;
    at = text().find(needle, at);
    return at == std::string::npos ? -1 : style_at(at);
  }
};

TEST_F(BuiltinModes, RealFilesOfThisMachine) {
  builtin();
  std::string stdio = read("/usr/include/stdio.h");
  ASSERT_FALSE(stdio.empty());
  open(mode("C"), stdio);
  EXPECT_EQ(style_after("", "/*"), st("BlockCommentStyle"));
  EXPECT_EQ(style_after("\n#include", "#include"), st("PreprocessorStyle"));
  EXPECT_EQ(style_after("\nextern int", "extern"), st("KeywordStyle"));
  EXPECT_EQ(style_after("\nextern int", "int"), st("TypeStyle"));
  EXPECT_EQ(style_after("\ntypedef ", "typedef"), st("KeywordStyle"));

  for (const char* script : {"/usr/bin/bzdiff", "/usr/bin/zdiff", "/usr/bin/gettext.sh"}) {
    std::string body = read(script);
    if (body.empty()) continue;
    open(mode("Shell"), body);
    EXPECT_EQ(style_after("", "#!"), st("LineCommentStyle")) << script;
    EXPECT_EQ(style_after("\ncase ", "case"), st("KeywordStyle")) << script;
    break;
  }
  for (const char* py : {"/usr/lib/python3.11/bisect.py", "/usr/lib/python3/dist-packages/six.py"}) {
    std::string body = read(py);
    if (body.empty()) continue;
    open(mode("Python"), body);
    EXPECT_EQ(style_after("", "\"\"\""), st("BlockCommentStyle")) << py;
    EXPECT_EQ(style_after("\ndef ", "def"), st("KeywordStyle")) << py;
    break;
  }
}

TEST_F(BuiltinModes, NumbersAndMakefileRecipes) {
  builtin();
  open(mode("C"), "x = 12345 + 0x1fUL + 7u + a1 + 2b;\n");
  EXPECT_EQ(style_of("12345"), st("NumberStyle"));
  EXPECT_EQ(style_of("0x1fUL"), st("NumberStyle"));
  EXPECT_EQ(style_of("7u"), st("NumberStyle"));
  EXPECT_EQ(style_of("a1"), 0);
  EXPECT_EQ(style_of("2b"), 0);
  open(mode("C"), "#ifdef X\n# define Y 1\n#\n");
  EXPECT_EQ(style_of("#ifdef"), st("PreprocessorStyle"));
  EXPECT_EQ(style_of("# define"), st("PreprocessorStyle"));
  open(mode("Makefile"), "all: main.o\n\tcc -o x main.o\n\techo a:b\n$(OUT): x\n");
  EXPECT_EQ(style_of("all:"), st("TargetStyle"));
  EXPECT_EQ(style_of("echo a:b"), 0);   // a recipe line is no target
}

}  // namespace

// A mode without keywords of its own colours its base's, a grandchild too, in the keyword
// colour it sets or inherits; the names it learns from a file stay with it.
TEST_F(Colouring, DerivedModesColourTheirBaseKeywords) {
  ASSERT_TRUE(load(std::string(builtin_startup_text) +
                   "defmode MyC : C {\n  suffix: *.myc\n  keyword_colour: #00ff00\n}\n"
                   "defmode MyC2 : MyC {\n  suffix: *.myc2\n}\n"
                   "defmode PlainC : C {\n  suffix: *.pc\n}\n"))
      << err;
  const int keyword = st("KeywordStyle");
  for (const char* name : {"C", "MyC", "MyC2", "PlainC"}) {
    SCOPED_TRACE(name);
    NuvMode* m = mode(name);
    ASSERT_TRUE(m);
    open(m, "int f() { return 0; }\n");
    EXPECT_EQ(style_of("return"), keyword);
    EXPECT_EQ(style_of("int"), st("TypeStyle"));
  }
  EXPECT_EQ(mode("MyC")->colours[keyword], mode("MyC2")->colours[keyword]);
  EXPECT_NE(mode("MyC")->colours[keyword], mode("C")->colours[keyword]);
  EXPECT_EQ(mode("PlainC")->colours[keyword], mode("C")->colours[keyword]);

  open(mode("MyC"), "struct Point { int x; };\nPoint p;\n");
  EXPECT_EQ(style_of("Point", 1), st("ClassStyle"));
  EXPECT_GE(colouring_of(mode("MyC"))->keywords->find(U("Point"), 5), 0);
  open(mode("C"), "Point p;\n");
  EXPECT_EQ(style_of("Point"), 0);
}
