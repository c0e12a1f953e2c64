#include <algorithm>
#include <string>

#include "command_fixture.h"
#include "core/modes/mode_info.h"
#include "core/modes/nuv_mode.h"

using namespace keys;

namespace {

// Panes whose mode gives a wrap column and paragraph patterns; a blank is 8 pixels and a tab
// stop 8 blanks (no display: fixed widths).
class ParagraphTest : public CommandTest {
protected:
  void SetUp() override {
    CommandTest::SetUp();
    NuvMode::Spec spec;
    spec.name = "ParagraphTest";
    mode = new NuvMode(spec);
    w->eff_mode = mode;
    saved_comment = NuvWidget::mode_line_comment;
  }
  void TearDown() override {
    w->eff_mode = nullptr;
    mode->paragraph_delimiters = nullptr;
    delete mode;
    NuvWidget::mode_line_comment = saved_comment;
    CommandTest::TearDown();
  }
  bool cmd(NuvWidget::Command op, void* arg = nullptr) { return run(op, 1, arg); }
  NuvMode* mode = nullptr;
  int (*saved_comment)(NuvMode*, const unsigned char*) = nullptr;
};

TEST_F(ParagraphTest, FlattenJoinsTheParagraphOnly) {
  set_text("aaa\nbbb\n   ccc\n\nnext\n", 5);
  EXPECT_TRUE(cmd(&NuvWidget::flatten_paragraph));
  EXPECT_EQ(text(), "aaa bbb ccc\n\nnext\n");
  EXPECT_EQ(at(), 5);   // still on the same b
  type({kCtrlUnderscore});
  EXPECT_EQ(text(), "aaa\nbbb\n   ccc\n\nnext\n");   // one undo step

  set_text("aaa\n\nnext\n", 4);
  EXPECT_FALSE(cmd(&NuvWidget::flatten_paragraph));   // an empty line
}

TEST_F(ParagraphTest, FillToTheWrapColumn) {
  mode->wrap_column = 10;
  set_text("one two three four five six\n", 9);   // on the h of three
  EXPECT_TRUE(cmd(&NuvWidget::adjust_paragraph));
  EXPECT_EQ(text(), "one two\nthree\nfour five\nsix\n");
  EXPECT_EQ(w->buf_start[at()], 'h');
  type({kCtrlUnderscore});
  EXPECT_EQ(text(), "one two three four five six\n");

  // Lines are joined before they are filled; the next paragraph stays.
  set_text("one\ntwo three\nfour five six\n\nnext para here\n", 0);
  EXPECT_TRUE(cmd(&NuvWidget::adjust_paragraph));
  EXPECT_EQ(text(), "one two\nthree\nfour five\nsix\n\nnext para here\n");
}

TEST_F(ParagraphTest, CommentLinesAndPatternsBoundParagraphs) {
  NuvWidget::mode_line_comment = [](NuvMode*, const unsigned char* p) { return p[0] == '#' ? 1 : 0; };
  set_text("aaa\n  # note\nbbb\nccc\n", 0);
  EXPECT_TRUE(cmd(&NuvWidget::flatten_paragraph));
  EXPECT_EQ(text(), "aaa\n  # note\nbbb ccc\n");

  mode->stop_on_comment = true;
  set_text("aaa\nbbb\n# note\nccc\n", 0);
  EXPECT_TRUE(cmd(&NuvWidget::flatten_paragraph));
  EXPECT_EQ(text(), "aaa bbb\n# note\nccc\n");

  // A dash item starts a paragraph; its further lines hang under its text.
  mode->stop_on_comment = false;
  char dash[] = "- ";
  ParDelimiter list[] = {{dash, 0}, {nullptr, 0}};
  mode->paragraph_delimiters = list;
  mode->wrap_column = 11;
  set_text("intro\n- one two three four\n- next\n", 8);
  EXPECT_TRUE(cmd(&NuvWidget::adjust_paragraph));
  EXPECT_EQ(text(), "intro\n- one two\n  three\n  four\n- next\n");
}

// A paragraph that starts in a line comment is the run of comment lines, and each filled line
// keeps the comment's indentation and marker: the code around stays code.
TEST_F(ParagraphTest, FillingALineCommentKeepsItsMarkerAndStopsAtTheCode) {
  NuvWidget::mode_line_comment = [](NuvMode*, const unsigned char* p) {
    return p[0] == '/' && p[1] == '/' ? 2 : 0;
  };
  mode->wrap_column = 20;
  struct Case {
    const char* in;
    int at;
    const char* out;
  } cases[] = {
      // a long comment wraps under its own marker and indentation
      {"  // one two three four five six\nint x;\n", 8,
       "  // one two three\n  // four five six\nint x;\n"},
      // short comment lines are joined; the code right after them is left alone
      {"// aa\n// bb cc\n//\n// dd\nint y = 1;\n", 3, "// aa bb cc\n//\n// dd\nint y = 1;\n"},
      {"int z;\n// ee ff\n  int w;\n", 9, "int z;\n// ee ff\n  int w;\n"},
      // the run around the cursor's line, above and below it; a tab is 8 columns
      {"x();\n\t// gg\n\t// hh ii jj kk ll mm\ny();\n", 8, "x();\n\t// gg hh ii\n\t// jj kk ll\n\t// mm\ny();\n"},
  };
  for (const Case& c : cases) {
    set_text(c.in, c.at);
    EXPECT_TRUE(cmd(&NuvWidget::adjust_paragraph)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
    if (std::string(c.in) == c.out) continue;   // nothing changed, nothing to undo
    type({kCtrlUnderscore});
    EXPECT_EQ(text(), c.in) << "one undo step";
  }
  // Prose is filled as before.
  set_text("one two three four five six\n", 0);
  EXPECT_TRUE(cmd(&NuvWidget::adjust_paragraph));
  EXPECT_EQ(text(), "one two three four\nfive six\n");
}

// Filling and flattening in a file whose lines end both ways (CR bytes kept in the text): the
// paragraph's lines ending in CR-LF give the text they give ending in LF, with CR-LF for every
// line end, kept or new; an empty CR-LF line bounds a paragraph; no CR is left inside joined
// text, and the cursor stays on its character. The LF text is the reference.
TEST_F(ParagraphTest, CrLfLinesOfAFileOfMixedEndingsFillAsLfLinesDo) {
  char dash[] = "- ";
  ParDelimiter list[] = {{dash, 0}, {nullptr, 0}};
  const struct {
    NuvWidget::Command op;
    int wrap;
    int comment;                            // 0: none, '#' or '/' (for "//")
    bool dashes;
    const char* in;
    int at;
    const char* out;
  } cases[] = {
      {&NuvWidget::flatten_paragraph, 0, 0, false, "aaa\nbbb\n   ccc\n\nnext\n", 5,
       "aaa bbb ccc\n\nnext\n"},
      {&NuvWidget::flatten_paragraph, 0, 0, false, "aaa\n\nnext\nmore\n", 7, "aaa\n\nnext more\n"},
      {&NuvWidget::flatten_paragraph, 0, '#', false, "aaa\n  # note\nbbb\nccc\n", 9,
       "aaa\n  # note\nbbb ccc\n"},
      {&NuvWidget::adjust_paragraph, 10, 0, false, "one two three four five six\n", 9,
       "one two\nthree\nfour five\nsix\n"},
      {&NuvWidget::adjust_paragraph, 10, 0, false, "one\ntwo three\nfour five six\n\nnext para here\n", 3,
       "one two\nthree\nfour five\nsix\n\nnext para here\n"},
      {&NuvWidget::adjust_paragraph, 30, '#', false, "aa\n# note\nbb\ncc\n", 10, "aa\n# note\nbb cc\n"},
      {&NuvWidget::adjust_paragraph, 11, 0, true, "intro\n- one two three four\n- next\n", 8,
       "intro\n- one two\n  three\n  four\n- next\n"},
      {&NuvWidget::adjust_paragraph, 20, '/', false, "  // one two three four five six\nint x;\n", 8,
       "  // one two three\n  // four five six\nint x;\n"},
      {&NuvWidget::adjust_paragraph, 20, '/', false, "// aa\n// bb cc\n//\n// dd\nint y = 1;\n", 3,
       "// aa bb cc\n//\n// dd\nint y = 1;\n"},
  };
  auto crlf = [](std::string t) {
    for (size_t i = 0; (i = t.find('\n', i)) != std::string::npos; i += 2) t.insert(i, 1, '\r');
    return t;
  };
  auto lines_before = [](const std::string& t, size_t at) {
    return (int)std::count(t.begin(), t.begin() + (long)at, '\n');
  };
  for (const auto& c : cases) {
    mode->wrap_column = c.wrap;
    mode->paragraph_delimiters = c.dashes ? list : nullptr;
    NuvWidget::mode_line_comment = c.comment == '#'
        ? [](NuvMode*, const unsigned char* p) { return p[0] == '#' ? 1 : 0; }
        : c.comment == '/' ? [](NuvMode*, const unsigned char* p) { return p[0] == '/' && p[1] == '/' ? 2 : 0; }
                           : saved_comment;
    // The reference, then the same lines ending in CR-LF in a file whose last lines end in LF.
    set_text(c.in, c.at);
    ASSERT_TRUE(cmd(c.op)) << c.in;
    ASSERT_EQ(text(), c.out) << c.in;
    const int lf_at = at();
    const std::string in = crlf(c.in) + "\nz\n", out = crlf(c.out) + "\nz\n";
    set_text(in, c.at + lines_before(c.in, (size_t)c.at));
    w->buffer->cr_line_ends = true;
    EXPECT_TRUE(cmd(c.op)) << c.in;
    EXPECT_EQ(text(), out) << c.in;
    EXPECT_EQ(at(), lf_at + lines_before(c.out, (size_t)lf_at)) << c.in;
    type({kCtrlUnderscore});
    EXPECT_EQ(text(), in) << "one undo step: " << c.in;
    w->buffer->cr_line_ends = false;
  }
  mode->paragraph_delimiters = nullptr;
  NuvWidget::mode_line_comment = saved_comment;

  // Lines ending both ways in one paragraph: a kept line end keeps its own, a new one takes the
  // ending of the paragraph's last line; a last line without a line end gives LF.
  const struct {
    NuvWidget::Command op;
    const char *in, *out;
  } mixed[] = {
      {&NuvWidget::flatten_paragraph, "aa\r\nbb\ncc\r\n\r\nz\n", "aa bb cc\r\n\r\nz\n"},
      {&NuvWidget::adjust_paragraph, "one two\nthree four\r\n\nx\n", "one two\r\nthree four\r\n\nx\n"},
      {&NuvWidget::adjust_paragraph, "x\r\n\r\none two\r\nthree four", "x\r\n\r\none two\nthree four"},
  };
  mode->wrap_column = 10;
  for (const auto& c : mixed) {
    set_text(c.in, (int)std::string(c.in).find('o') + 1);
    w->buffer->cr_line_ends = true;
    EXPECT_TRUE(cmd(c.op)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
    w->buffer->cr_line_ends = false;
  }
}

TEST_F(ParagraphTest, NewLineIndent) {
  struct Case {
    const char* in;
    int at;
    const char* arg;
    const char* out;
  } cases[] = {
      {"    abc", 7, nullptr, "    abc\n    "},
      {"    abc  def", 7, nullptr, "    abc\n    def"},
      {"  abc", 5, "+", "  abc\n          "},
      {"      ", 3, nullptr, "\n"},                 // a white line is emptied
      {"if (x) {", 8, "C", "if (x) {\n        "},
  };
  for (const Case& c : cases) {
    set_text(c.in, c.at);
    EXPECT_TRUE(cmd(&NuvWidget::new_line_indent, (void*)c.arg)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
  }
}

// In a file that keeps its CR bytes, the new line ends as the CR-LF line it splits; an LF line
// and a last line without a line end give LF.
TEST_F(ParagraphTest, NewLineIndentInALineEndingInAKeptCr) {
  const struct {
    const char* in;
    int at;
    const char* out;
  } cases[] = {
      {"    abc  def\r\nx\n", 7, "    abc\r\n    def\r\nx\n"},
      {"    abc\r\nx\n", 7, "    abc\r\n    \r\nx\n"},
      {"      \r\nx\n", 3, "\r\n\r\nx\n"},            // a white line is emptied
      {"    abc\nx\r\n", 7, "    abc\n    \nx\r\n"},
      {"x\r\n    abc", 11, "x\r\n    abc\n    "},
  };
  for (const auto& c : cases) {
    set_text(c.in, c.at);
    w->buffer->cr_line_ends = true;
    EXPECT_TRUE(cmd(&NuvWidget::new_line_indent)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
  }
  w->buffer->cr_line_ends = false;
}

TEST_F(ParagraphTest, IndentLineAndReindent) {
  set_text("{\n  x;\n}\n", 4);
  EXPECT_TRUE(cmd(&NuvWidget::indent_line));
  EXPECT_EQ(text(), "{\n\tx;\n}\n");
  EXPECT_EQ(at(), 3);

  set_text("a\n\nb\nc", 0);
  w->mark() = w->buf_end;
  EXPECT_TRUE(cmd(&NuvWidget::re_indent));
  EXPECT_EQ(text(), "        a\n\n        b\n        c");
  EXPECT_EQ(at(), 0);
  EXPECT_EQ(w->mark(), w->buf_end);
  EXPECT_TRUE(cmd(&NuvWidget::re_indent, (void*)"-"));
  EXPECT_EQ(text(), "a\n\nb\nc");
  // A line without a level to lose: nothing changes.
  EXPECT_FALSE(cmd(&NuvWidget::re_indent, (void*)"-"));
  EXPECT_EQ(text(), "a\n\nb\nc");
  type({kCtrlUnderscore});
  EXPECT_EQ(text(), "        a\n\n        b\n        c");   // one step for the whole region
}

TEST_F(ParagraphTest, FlasherInsertsAndComesBack) {
  set_text("f(a", 3);
  EXPECT_TRUE(run(&NuvWidget::flasher_parenthesis, 1, NuvWidget::key_arg(')')));
  EXPECT_EQ(text(), "f(a)");
  EXPECT_EQ(at(), 4);
  set_text("a", 1);
  EXPECT_TRUE(run(&NuvWidget::flasher_parenthesis, 1, NuvWidget::key_arg(')')));
  EXPECT_EQ(text(), "a)");
  EXPECT_EQ(at(), 2);
}

TEST_F(ParagraphTest, Counters) {
  set_text("x\nab cd\nz", 7);
  w->mark() = w->buf_start + 2;
  run(&NuvWidget::word_counter, 1, nullptr);
  EXPECT_TRUE(said("2 words in the region"));
  w->move_point_to(w->buf_start + 6);   // inside cd: not counted
  run(&NuvWidget::word_counter, 1, nullptr);
  EXPECT_TRUE(said("1 words in the region"));

  set_text("l1\nl2\nl3\nl4\nl5", 7);
  run(&NuvWidget::line_counter, 1, nullptr);
  EXPECT_TRUE(said("3 / 5"));
}

TEST_F(ParagraphTest, UndoAndRedoCountBlocks) {
  type({'a', 'b', kEsc, '3', kCtrlUnderscore});   // a new buffer: two blocks
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(said("Bottom of Undo Stack"));
  EXPECT_TRUE(run(&NuvWidget::redo, 2, nullptr));
  EXPECT_EQ(text(), "ab");
  EXPECT_FALSE(run(&NuvWidget::redo, 1, nullptr));
  EXPECT_TRUE(said("Top of Undo Stack"));
  w->read_only = true;
  EXPECT_FALSE(run(&NuvWidget::undo, 1, nullptr));
  EXPECT_EQ(text(), "ab");
  w->read_only = false;
}

}  // namespace
