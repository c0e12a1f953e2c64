#include <cstring>

#include "command_fixture.h"
#include "commands/query_replace_state.h"

// query-replace's answer loop, driven key by key through the dispatcher on a pane without a
// window (the prompts are tried end to end under X), and the search commands given their text
// as argument.

namespace {

using namespace keys;

const char kFullPrompt[] =
    "Skip: SP   Change: CR   Repl-all: ^R   Undo: ^U, ^-   Exit: ^G   Repl-last: ^L";

class QueryReplaceTest : public CommandTest {
protected:
  // What query-replace does once both texts are known: offer the first occurrence from the
  // cursor and wait for answer keys.
  bool start(const char* find, const char* repl, bool regexp, NuvWidget* v = nullptr) {
    NuvWidget* x = v ? v : w;
    snprintf(ReplaceTexts::find_pattern, sizeof ReplaceTexts::find_pattern, "%s", find);
    snprintf(ReplaceTexts::repl_pattern, sizeof ReplaceTexts::repl_pattern, "%s", repl);
    x->replace_state->prepare(regexp);
    x->replace_state->start_count();
    x->search_state.re_resume_tail = -1;
    if (!x->qr_find_next(false)) return false;
    x->replace_state->loop_started();
    x->dispatch->submode = NuvWidget::kSubmodeQueryReplace;
    return true;
  }
  int hl_from() const { return (int)(w->hl_start - w->buf_start); }
};

TEST_F(QueryReplaceTest, AnswerKeysSkipReplaceAndCount) {
  set_text("old old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  EXPECT_EQ(at(), 3);
  EXPECT_EQ(hl_from(), 0);
  type({kReturn, kSpace, kReturn});
  // Past the last occurrence the loop ends by itself: the next key is an ordinary one.
  EXPECT_EQ(text(), "new old new");
  EXPECT_EQ(w->replace_state->state(), 0);
  EXPECT_EQ(last_message(), "2 occurrences replaced");
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(w->hl_start, nullptr);
  type({'z'});
  EXPECT_EQ(text(), "new old newz");

  // Skipping the last one ends it the same way.
  set_text("old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  type({kReturn, kSpace});
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(last_message(), "1 occurrence replaced");
}

TEST_F(QueryReplaceTest, CountersUseThePluralFromTwo) {
  struct Case {
    std::vector<int> keys;
    const char* text;
    const char* said;
  } cases[] = {
      {{kCtrlG}, "old old old", "0 occurrence replaced"},
      {{kCtrlL}, "new old old", "1 occurrence replaced"},
      {{kSpace, kCtrlR}, "old new new", "2 occurrences replaced"},
      {{kCtrlR}, "new new new", "3 occurrences replaced"},
  };
  for (const Case& c : cases) {
    set_text("old old old", 0);
    ASSERT_TRUE(start("old", "new", false));
    type(c.keys);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(last_message(), c.said);
    EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  }
}

TEST_F(QueryReplaceTest, RegexpReplaceAllTable) {
  struct Case {
    const char *in, *find, *repl, *out;
  } cases[] = {
      {"abbc ac abc", "a\\(b*\\)c", "[\\1]", "[bb] [] [b]"},
      {"foofoo", "^foo", "bar", "barfoo"},            // "^" only at a true line start
      {"foo\nfoo x", "^foo", "bar", "bar\nbar x"},
      {"abc", "x*", "y", "yaybycy"},                   // empty matches step on and end
      {"a.b", "\\.", "&&", "a..b"},
      {"key=val", "\\([a-z]*\\)=\\([a-z]*\\)", "\\2=\\1", "val=key"},
  };
  for (const Case& c : cases) {
    set_text(c.in, 0);
    ASSERT_TRUE(start(c.find, c.repl, true)) << c.find;
    type({kCtrlR});
    EXPECT_EQ(text(), c.out) << c.find;
  }
}

// A line too costly for the expression stops the replacing there, and the count says that
// it stopped rather than looking complete.
// The costly line holds a match after the costly part, so that no cheaper test passes over it.
TEST_F(QueryReplaceTest, ACostlyLineStopsTheReplacingAndSaysSo) {
  const std::string costly = std::string(20000, 'a') + "bx";
  // The back-reference keeps the line automaton, which would find the x at once, out.
  const char* pattern = "\\(a*\\)a*a*a*a*a*\\1[x]";
  set_text("x\n" + costly + "\nx\n", 0);
  ASSERT_TRUE(start(pattern, "y", true));
  type({kCtrlR});
  EXPECT_EQ(text(), "y\n" + costly + "\nx\n");
  EXPECT_EQ(last_message(), "1 occurrence replaced; Search stopped: pattern too costly");

  set_text("x\n" + costly + "\nx\n", 0);
  ASSERT_TRUE(start(pattern, "y", true));
  type({kSpace});
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(last_message(), "0 occurrence replaced; Search stopped: pattern too costly");
}

TEST_F(QueryReplaceTest, NothingFoundDoesNotStart) {
  set_text("abc", 0);
  EXPECT_FALSE(start("zz", "y", false));
  EXPECT_FALSE(start("", "y", false));
  EXPECT_FALSE(start("z*q", "y", true));
}

TEST_F(QueryReplaceTest, AnOverlongExpansionIsRefusedNotCut) {
  std::string group(200, 'b');
  set_text("a" + group + "c", 0);
  // The template doubles a 200-byte group: more than the replacement buffer holds.
  EXPECT_FALSE(start("a\\(b*\\)c", "\\1\\1", true));
  EXPECT_EQ(text(), "a" + group + "c");
  EXPECT_EQ(at(), 0);
}

// The occurrence on offer is replaced only while it is intact.
TEST_F(QueryReplaceTest, AClickMeanwhileNeverDeletesOtherText) {
  set_text("old xyz old", 0);
  ASSERT_TRUE(start("old", "new", false));
  w->move_point_to(w->buf_start + 7);   // a click after "xyz"
  type({kReturn});
  EXPECT_EQ(text(), "old xyz old");
  EXPECT_TRUE(said("The occurrence changed meanwhile: searched again"));
  EXPECT_EQ(hl_from(), 8);   // the next one from the cursor is offered instead
  type({kReturn});
  EXPECT_EQ(text(), "old xyz new");
  type({kCtrlG});
  EXPECT_EQ(last_message(), "1 occurrence replaced");
}

TEST_F(QueryReplaceTest, AnEditInTheOtherPaneNeverDeletesOtherText) {
  set_text("ab old cd old", 0);
  NuvWidget* other = new NuvWidget(0, 0, 600, 400, false, w);
  made.push_back(other);
  w->move_point_to(w->buf_start);
  ASSERT_TRUE(start("old", "new", false));
  ASSERT_EQ(at(), 6);
  // The other pane deletes "ab " before the occurrence: its bytes move left.
  other->move_point_to(other->buf_start);
  ASSERT_TRUE(other->delete_char(3));
  type({kReturn});
  EXPECT_EQ(text(), "old cd old");   // nothing replaced in the wrong place
  type({kCtrlR});
  EXPECT_EQ(text(), "old cd new");

  // An edit inside the occurrence itself.
  set_text("old", 0);
  ASSERT_TRUE(start("old", "new", false));
  other->move_point_to(other->buf_start + 1);
  ASSERT_TRUE(other->insert_string((const unsigned char*)"X", 1));
  type({kCtrlR});
  EXPECT_EQ(text(), "oXld");
  // Searched again: no occurrence left, so the loop ended.
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(last_message(), "0 occurrence replaced");
}

TEST_F(QueryReplaceTest, UndoTakesBackTheLastReplacement) {
  set_text("old old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  type({kReturn, kReturn});
  EXPECT_EQ(text(), "new new old");
  type({kCtrlU});
  EXPECT_EQ(text(), "new old old");
  EXPECT_EQ(w->replace_state->count(), 1);
  EXPECT_EQ(w->hl_start, nullptr);
  type({kCtrlU, kCtrlU});   // the second goes below zero: nothing more
  EXPECT_EQ(text(), "old old old");
  EXPECT_EQ(w->replace_state->count(), 0);
  type({kCtrlG});
  EXPECT_EQ(last_message(), "0 occurrence replaced");
}

// After the loop has ended at the last occurrence, ^_ is the ordinary undo: it takes back
// the last replacement and leaves the loop ended.
TEST_F(QueryReplaceTest, UndoAfterTheLastOccurrenceIsTheOrdinaryUndo) {
  set_text("old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  type({kReturn, kReturn});
  ASSERT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(text(), "new new");
  EXPECT_EQ(last_message(), "2 occurrences replaced");
  type({kCtrlUnderscore});
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  EXPECT_EQ(text(), "new old");
}

TEST_F(QueryReplaceTest, EachReplacementIsItsOwnUndoBlock) {
  set_text("old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  type({kCtrlR});
  ASSERT_EQ(text(), "new new");
  bool file_event;
  ASSERT_TRUE(w->undo_block(file_event));
  EXPECT_EQ(text(), "new old");
}

TEST_F(QueryReplaceTest, TheCombinedFormIsOfferedAgain) {
  set_text("old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  w->replace_state->set_combined('|');
  type({kCtrlG});
  EXPECT_STREQ(ReplaceTexts::find_pattern, "|old|new|");

  // A form that would not fit in the pattern buffer keeps the search text alone.
  std::string longer(250, 'r');
  set_text("old", 0);
  ASSERT_TRUE(start("old", longer.c_str(), false));
  w->replace_state->set_combined('|');
  type({kCtrlG});
  EXPECT_STREQ(ReplaceTexts::find_pattern, "old");
}

TEST_F(QueryReplaceTest, AReadOnlyBufferEndsTheLoop) {
  set_text("old old", 0);
  ASSERT_TRUE(start("old", "new", false));
  w->read_only = true;
  type({kReturn});
  EXPECT_EQ(text(), "old old");
  EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
  w->read_only = false;
}

// ---- the search commands given their text

TEST_F(QueryReplaceTest, SearchCommandsWithATextArgument) {
  set_text("one two one two", 0);
  char two[] = "two";
  EXPECT_TRUE(run(&NuvWidget::forward_search_cmd, 0, two));
  EXPECT_EQ(at(), 7);
  EXPECT_EQ(hl_from(), 4);
  EXPECT_STREQ(NuvWidget::search_pattern, "two");
  EXPECT_TRUE(run(&NuvWidget::forward_search_cmd, 0, two));
  EXPECT_EQ(at(), 15);
  // Backward from the end of an occurrence: the previous one, not the same one.
  EXPECT_TRUE(run(&NuvWidget::backward_search_cmd, 0, two));
  EXPECT_EQ(at(), 4);
  // And forward again: past the one the cursor stands on.
  EXPECT_TRUE(run(&NuvWidget::forward_search_cmd, 0, two));
  EXPECT_EQ(at(), 15);
  char absent[] = "three";
  EXPECT_FALSE(run(&NuvWidget::forward_search_cmd, 0, absent));
  EXPECT_EQ(at(), 15);
  EXPECT_FALSE(run(&NuvWidget::backward_search_cmd, 0, absent));
  EXPECT_EQ(at(), 15);
}

TEST_F(QueryReplaceTest, SearchCommandsFoldCaseByTheOption) {
  set_text("x \311tude", 0);
  char etude[] = "etude";
  search_options.case_sensitive = true;
  EXPECT_FALSE(run(&NuvWidget::forward_search_cmd, 0, etude));
  search_options.case_sensitive = false;
  EXPECT_TRUE(run(&NuvWidget::forward_search_cmd, 0, etude));
  search_options.case_sensitive = true;
  EXPECT_EQ(at(), 7);
}

TEST_F(QueryReplaceTest, RegexpSearchCommandsReportAndHighlight) {
  set_text("ab abbb x", 0);
  char re[] = "ab*";
  EXPECT_TRUE(run(&NuvWidget::forward_regexp_search, 0, re));
  EXPECT_EQ(at(), 2);
  EXPECT_TRUE(run(&NuvWidget::forward_regexp_search, 0, re));
  EXPECT_EQ(at(), 7);
  EXPECT_EQ(hl_from(), 3);
  EXPECT_TRUE(run(&NuvWidget::backward_regexp_search, 0, re));
  EXPECT_EQ(at(), 0);   // the leftmost match of the line before the cursor
  EXPECT_EQ((int)(w->hl_end - w->buf_start), 2);
  char bad[] = "[ab", none[] = "q";
  EXPECT_FALSE(run(&NuvWidget::forward_regexp_search, 0, bad));
  EXPECT_EQ(last_message(), "missing ]");
  EXPECT_FALSE(run(&NuvWidget::forward_regexp_search, 0, none));
  EXPECT_EQ(last_message(), "Regular expression not found");
  EXPECT_EQ(at(), 0);
}

// ---- the typing aids

TEST_F(QueryReplaceTest, ReplaceCharRewritesThePreviousCharacter) {
  char pairs[] = "e\351\351eE\311";
  struct Case {
    const char* in;
    int key;
    const char* out;
  } cases[] = {
      {"caf", '\'', "caf'"},         // no pair: the key's own character
      {"cafe", '\'', "caf\351"},
      {"caf\351", '\'', "cafe"},     // again: back
      {"E", '\'', "\311"},
      {"", '\'', "'"},
  };
  for (const Case& c : cases) {
    set_text(c.in, (int)strlen(c.in));
    EXPECT_TRUE(run(&NuvWidget::replace_char, c.key, pairs)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
    EXPECT_EQ(at(), (int)strlen(c.out));
  }
  w->read_only = true;
  EXPECT_FALSE(run(&NuvWidget::replace_char, '\'', pairs));
  w->read_only = false;
}

TEST_F(QueryReplaceTest, ReplaceStringRewritesTheTextBeforeTheCursor) {
  char pairs[] = "\"->\" \"\342\" \"<=\" \"\\\"le\\\"\" \"teh\" \"the\"";
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a->", "a\342"},
      {"x<=", "x\"le\""},
      {"teh", "the"},
      {"tex", "tex;"},   // none ends at the cursor: the key itself
  };
  for (const Case& c : cases) {
    set_text(c.in, (int)strlen(c.in));
    EXPECT_TRUE(run(&NuvWidget::replace_string, ';', pairs)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
  }
  char unpaired[] = "\"a\" \"b\" \"c\"";
  set_text("zz", 2);
  EXPECT_FALSE(run(&NuvWidget::replace_string, ';', unpaired));
  EXPECT_EQ(text(), "zz");
}

// A newline in the replacement splits the line it goes into: in a CR-LF line of a file whose
// lines end both ways (its CR bytes kept in the text) each new line ends in CR-LF too; in an
// LF line, and in a file without kept CRs, it stays a newline. Plain and regular expressions
// alike, one occurrence or all.
TEST_F(QueryReplaceTest, ANewlineInTheReplacementTakesTheEndingOfTheLineItSplits) {
  const struct {
    const char* in;
    bool kept_cr;
    const char *find, *repl;
    bool regexp;
    std::vector<int> keys;
    const char* out;
  } cases[] = {
      {"one\nab,cd\r\ntwo\n", true, ",", "\n", false, {kCtrlR}, "one\nab\r\ncd\r\ntwo\n"},
      {"one\nab,cd\r\ntwo\n", true, ",", "\n", true, {kCtrlR}, "one\nab\r\ncd\r\ntwo\n"},
      {"a,b,c\r\nx\n", true, ",", "<\n>", false, {kReturn, kReturn}, "a<\r\n>b<\r\n>c\r\nx\n"},
      {"a,b\r\nx\n", true, ",", "\n\n", true, {kCtrlL}, "a\r\n\r\nb\r\nx\n"},
      {"k=v\r\nx\n", true, "\\([a-z]\\)=\\([a-z]\\)", "\\2\n\\1", true, {kCtrlR}, "v\r\nk\r\nx\n"},
      // a CR-LF already in the replacement is kept as it is
      {"a,b\r\nx\n", true, ",", "\r\n", false, {kCtrlR}, "a\r\nb\r\nx\n"},
      {"ab,cd\nx\r\n", true, ",", "\n", false, {kCtrlR}, "ab\ncd\nx\r\n"},
      {"x\r\nab,cd", true, ",", "\n", true, {kCtrlR}, "x\r\nab\ncd"},   // no line end to give
      {"ab,cd\nx\n", false, ",", "\n", false, {kCtrlR}, "ab\ncd\nx\n"},
  };
  for (const auto& c : cases) {
    set_text(c.in, 0);
    w->buffer->cr_line_ends = c.kept_cr;
    ASSERT_TRUE(start(c.find, c.repl, c.regexp)) << c.in << " " << c.repl;
    type(c.keys);
    EXPECT_EQ(text(), c.out) << c.in << " " << c.repl;
  }
  w->buffer->cr_line_ends = false;
}

// A replacement with a character of no one-byte code and a newline in a CR-LF line: the
// character stays one character after the CR put before the newline.
TEST_F(QueryReplaceTest, ACharacterAfterANewlineOfTheReplacementStaysWhole) {
  set_text("a,b\r\nx\n", 0);
  w->buffer->cr_line_ends = true;
  ASSERT_TRUE(start(",", "\n\342\202\254", false));
  type({kCtrlR});
  EXPECT_EQ(text(), "a\r\n\342\202\254b\r\nx\n");
  EXPECT_EQ(w->raw_len_at(w->buf_start + 3), 3);
  w->buffer->cr_line_ends = false;
}

// The typing aids and insert-string split a line the same way.
TEST_F(QueryReplaceTest, ReplaceStringAndInsertStringEndNewLinesAsTheLineTheySplit) {
  char pairs[] = "\"//\" \"\n\"";
  char text_arg[] = "p\nq";
  const struct {
    const char* in;
    int at;
    bool kept_cr;
    bool insert;
    const char* out;
  } cases[] = {
      {"a//b\r\nx\n", 3, true, false, "a\r\nb\r\nx\n"},
      {"a//b\nx\r\n", 3, true, false, "a\nb\nx\r\n"},
      {"a//b\nx\n", 3, false, false, "a\nb\nx\n"},
      {"ab\r\nx\n", 1, true, true, "ap\r\nqb\r\nx\n"},
      {"ab\nx\r\n", 1, true, true, "ap\nqb\nx\r\n"},
  };
  for (const auto& c : cases) {
    set_text(c.in, c.at);
    w->buffer->cr_line_ends = c.kept_cr;
    if (c.insert)
      EXPECT_TRUE(run(&NuvWidget::insert_string_cmd, 3, text_arg)) << c.in;
    else
      EXPECT_TRUE(run(&NuvWidget::replace_string, ';', pairs)) << c.in;
    EXPECT_EQ(text(), c.out) << c.in;
  }
  // Pasted text goes in as insert-string's: its characters of no one-byte code stay whole
  // after the CRs put before its newlines.
  set_text("ab\r\nx\n", 1);
  w->buffer->cr_line_ends = true;
  w->paste("p\n\305\202\nq", 6);
  EXPECT_EQ(text(), "ap\r\n\305\202\r\nqb\r\nx\n");
  EXPECT_EQ(w->raw_len_at(w->buf_start + 4), 2);
  EXPECT_EQ(at(), 9);
  w->buffer->cr_line_ends = false;
}

}  // namespace
