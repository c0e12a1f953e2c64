// expand-alias on Tab: aliases with their escapes, the completion cycle through the buffer, the
// personal and the main list, and the use counts it leaves.
#include <zlib.h>

#include <fstream>
#include <memory>

#include "command_fixture.h"
#include "commands/macro.h"
#include "editor_window_stub.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "core/spelling/word_list.h"
#include "core/text/raw_ranges.h"

namespace {

class Completion : public CommandTest {
protected:
  void TearDown() override {
    for (NuvWidget* v : made) v->mode = v->eff_mode = nullptr;
    mode_.reset();
    free_word_lists();
    CommandTest::TearDown();
  }
  std::string file(const std::string& name) { return home + "/" + name; }
  void make_mode(const char* alias, const std::string& main, const std::string& perso) {
    std::ofstream(file("main.txt")) << main;
    std::ofstream(file("perso.txt")) << perso;
    NuvMode::Spec s;
    s.name = "Words";
    s.word_delimiters = ".,;:!?()\"'";
    s.alias = alias;
    std::string m = file("main.txt"), p = file("perso.txt");
    s.main_dictionary = m.c_str();
    s.user_dictionary = p.c_str();
    mode_.reset(new NuvMode(s));
    w->mode = w->eff_mode = mode_.get();
  }
  void tab() { type({'\t'}); }

  std::unique_ptr<NuvMode> mode_;
  EditorWindowStub window;   // macros are learned in editor windows only
};

TEST_F(Completion, AliasesExpandWithTheirEscapes) {
  make_mode("btw by the way\npr printf(\"|*\");\nblk {|+body|-}\n", "", "");
  set_text("say btw", 7);
  tab();
  EXPECT_EQ(text(), "say by the way");
  set_text("pr", 2);
  tab();
  type({'x', ' '});
  EXPECT_EQ(text(), "printf(\"x \");");
  set_text("  blk", 5);
  tab();
  EXPECT_EQ(text(), "  {\n" + std::string(2 + 8, ' ') + "body\n  }");   // one tab step deeper
  // In a CR-LF line of a file that keeps its CRs, the new lines end as the line they split.
  set_text("  blk\r\nz\n", 5);
  w->buffer->cr_line_ends = true;
  tab();
  EXPECT_EQ(text(), "  {\r\n" + std::string(2 + 8, ' ') + "body\r\n  }\r\nz\n");
  w->buffer->cr_line_ends = false;
  // Nothing to complete: the key itself.
  set_text("zz ", 3);
  tab();
  EXPECT_EQ(text(), "zz \t");
}

// A pattern alias replaces the part of the word it matches by its substitution; '^' and '$'
// tie it to the start and the end of the line.
TEST_F(Completion, PatternAliasesSubstituteWhatTheyMatch) {
  make_mode("^s\\([0-9][0-9]*\\) Section \\1\n"
            "\\([a-z]*\\)ize$ \\1ise\n"
            "n[0-9]* No.|*!\n",
            "", "");
  struct Case {
    std::string text;
    int cursor;
    std::string after;
    int at;
  } cases[] = {
      {"s12", 3, "Section 12", 10},
      {"x s12", 5, "x s12\t", 6},              // not at the start of the line
      {"to realize", 10, "to realise", 10},
      {"realize it", 7, "realize\t it", 8},    // not at the end of the line
      {"n5", 2, "No.!", 3},                   // the cursor where "|*" stands
      {"xn5", 3, "xNo.!", 4},                 // the part before the match stays
      {"n5x", 3, "No.!x", 3},                 // and the part after it
  };
  for (const Case& c : cases) {
    set_text(c.text, c.cursor);
    tab();
    EXPECT_EQ(text(), c.after) << c.text;
    EXPECT_EQ(at(), c.at) << c.text;
    type({' '});   // ends the cycle
  }
  // The next Tab puts the word back as it was typed.
  set_text("s7", 2);
  tab();
  EXPECT_EQ(text(), "Section 7");
  tab();
  EXPECT_EQ(text(), "s7");
}

TEST_F(Completion, TheCycleGoesThroughEverySourceThenStartsAgain) {
  make_mode(nullptr, "able\nabout\n", "abbey\n");
  std::string far = " and some more words to make it far away from the cursor: abacus";
  set_text("abdomen ab" + far, 10);
  const char* expected[] = {"abdomen", "abacus", "abbey", "able", "about", "ab", "abdomen"};
  for (const char* e : expected) {
    tab();
    EXPECT_EQ(text(), std::string("abdomen ") + e + far) << e;
  }
}

// A word of the buffer followed by an emoji kept as raw UTF-8 is offered without the emoji's
// lead byte, which would come in as a stray Latin-1 letter.
TEST_F(Completion, BufferWordsEndAtARawCharacter) {
  make_mode(nullptr, "", "");
  std::string t = "hello\xf0\x9f\x98\x80 hel";
  set_text(t, (int)t.size());
  RawRanges rel;
  ASSERT_TRUE(rel.add(0, 4));
  w->mark_raw(5, 4, rel);
  tab();
  EXPECT_EQ(text(), "hello\xf0\x9f\x98\x80 hello");
  EXPECT_EQ(w->raw_len_at(w->buf_start + 5), 4);
}

// A word of a UTF-8 list with a character the buffer keeps in UTF-8 (here CJK, whose lead byte
// folds like "a") is not offered: its bytes would come in as Latin-1 letters and symbols.
TEST_F(Completion, ListWordsOutsideTheOneByteCodeAreNotOffered) {
  make_mode(nullptr, "ab\xe6\x97\xa5\nable\nna\xc3\xafve\n", "");
  set_text("ab", 2);
  tab();
  EXPECT_EQ(text(), "able");
  tab();
  EXPECT_EQ(text(), "ab");
}

TEST_F(Completion, MainListWordsKeepTheCapitalAndCountTheirUse) {
  make_mode(nullptr, "able\nabout\n", "");
  set_text("Abo", 3);
  tab();
  EXPECT_EQ(text(), "About");
  type({' '});   // ends the cycle: one use of "about"
  save_frequencies();
  gzFile gz = gzopen(file("main.txt-fq.gz").c_str(), "rb");
  ASSERT_TRUE(gz);
  char buf[64] = {};
  gzread(gz, buf, sizeof buf - 1);
  gzclose(gz);
  EXPECT_STREQ(buf, "1\tabout\n");
  // The most used word is offered first.
  set_text("ab", 2);
  tab();
  EXPECT_EQ(text(), "about");
}

TEST_F(Completion, AMacroRecordsTheExpansionItsCycleLeft) {
  make_mode("btw by the way\n", "", "");
  NuvWidget::macro.clear();
  w->edit = &window;
  set_text("", 0);
  type({keys::kCtrlX, '(', 'b', 't', 'w', '\t', ' ', keys::kCtrlX, ')'});
  EXPECT_EQ(text(), "by the way ");
  type({keys::kCtrlX, keys::kCtrlE});
  EXPECT_EQ(text(), "by the way by the way ") << all_messages();
  NuvWidget::macro.clear();
  w->edit = nullptr;
}

// The mode a UTF-8 startup file defines, its alias table holding characters with no one-byte
// code (CJK, Greek, emoji, full-width) in its words and replacements, an included file's too.
class ScriptAliases : public Completion {
protected:
  void SetUp() override {
    Completion::SetUp();
    StartupFile::exit_on_syntax = false;
    std::ofstream(file("more.rc")) << "defmode More {\n"
                                      "    alias: \u03A9x \u03A9\u03C9\u03BB\u03AD\u03B3\u03B1\n"
                                      "}\n";
    std::ofstream(file("rc")) << "include " + file("more.rc") + "\n"
        "defmode Scripts {\n"
        "    word_delimiters: .,;\n"
        "    alias: nihon \u65E5\u672C|*!\\\n"
        "ome \u03A9\u03C9\u03BB\u03AD\u03B3\u03B1\\\n"
        "# a comment line between\\\n"
        "\u65E5 \u65E5\u672C\u8A9E \U0001F389 \uFF1A\\\n"
        "\u03A9 omega\\\n"
        "caf caf\u00E9 \u00C3\u00A9|+\U0001F389\n"
        "}\n";
    ASSERT_TRUE(NuvMode::load_prefs(file("rc").c_str()));
    StartupFile::exit_on_syntax = true;
    scripts = NuvMode::name2mode("Scripts");
    ASSERT_TRUE(scripts);
    w->mode = w->eff_mode = scripts;
  }
  // The buffer as saving it in UTF-8 writes it.
  std::string saved() {
    std::string path = file("out.txt");
    w->take_utf8();
    EXPECT_TRUE(w->save_file(path.c_str())) << last_message();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  NuvMode* scripts = nullptr;
};

TEST_F(ScriptAliases, ExpansionsAndKeysKeepTheirCharacters) {
  struct Case {
    std::string before;   // UTF-8 sequences are characters with no one-byte code
    bool latin1;          // ... or, when set, Latin-1 letters of those bytes
    std::string tabs;     // keys
    std::string after;    // as saved in UTF-8
    int cursor;           // bytes of the buffer before the cursor, -1: the end
  };
  const std::string tab_indent = "\n" + std::string(8, ' ');
  const Case cases[] = {
      {"x nihon", false, "\t", "x \u65E5\u672C!", 8},
      {"ome", false, "\t", "\u03A9\u03C9\u03BB\u03AD\u03B3\u03B1", -1},
      {"\u65E5", false, "\t", "\u65E5\u672C\u8A9E \U0001F389 \uFF1A", -1},
      // the prefix, put back when the cycle ends, keeps its character
      {"\u65E5", false, "\t\t", "\u65E5", -1},
      {"\u03A9", false, "\t", "omega", -1},
      // Latin-1 letters whose bytes are those of the alias's character are not it
      {"\u03A9", true, "\t", "\u00CE\u00A9\t", -1},
      {"caf", false, "\t", "caf\u00E9 \u00C3\u00A9" + tab_indent + "\U0001F389", -1},
  };
  for (const Case& c : cases) {
    set_text(c.before, (int)c.before.size());
    if (c.latin1) w->raw->clear();
    for (char k : c.tabs) type({(int)(unsigned char)k});
    EXPECT_EQ(saved(), c.after) << c.before << " " << c.tabs.size();
    if (c.cursor >= 0) EXPECT_EQ(at(), c.cursor) << c.before;
  }
  // The alias of an included UTF-8 file.
  NuvMode* more = NuvMode::name2mode("More");
  ASSERT_TRUE(more);
  w->mode = w->eff_mode = more;
  set_text("\u03A9x", 3);
  tab();
  EXPECT_EQ(saved(), "\u03A9\u03C9\u03BB\u03AD\u03B3\u03B1");
}

// Undone, the expansion gives back the prefix; a macro learned with it types its characters.
TEST_F(ScriptAliases, UndoAndMacrosKeepTheCharacters) {
  set_text("", 0);
  type({'a', ' '});
  set_text("\u65E5", 3);
  tab();
  type({keys::kCtrlUnderscore});
  EXPECT_EQ(saved(), "\u65E5");
  NuvWidget::macro.clear();
  w->edit = &window;
  set_text("", 0);
  type({keys::kCtrlX, '(', 'o', 'm', 'e', '\t', ' ', keys::kCtrlX, ')'});
  type({keys::kCtrlX, keys::kCtrlE});
  EXPECT_EQ(saved(), "\u03A9\u03C9\u03BB\u03AD\u03B3\u03B1 \u03A9\u03C9\u03BB\u03AD\u03B3\u03B1 ")
      << all_messages();
  NuvWidget::macro.clear();
  w->edit = nullptr;
}

TEST_F(Completion, OverLongPrefixIsRefused) {
  make_mode(nullptr, "able\n", "");
  std::string longw(300, 'a');
  set_text(longw, 300);
  EXPECT_FALSE(run(&NuvWidget::expand_alias, 1, (void*)(intptr_t)'\t'));
  EXPECT_EQ(text(), longw);
}

}  // namespace
