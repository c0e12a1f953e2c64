// The startup-file language: tokens, values, conditions, variables, includes and the errors
// with their file and line. Built without the toolkit.
#include <cstring>
#include <string>

#include "core/modes/builtin_variables.h"
#include "startup_fixture.h"

namespace {

using StartupLanguage = StartupFixture;

// One lexer case: the input text and the expected rendering of its tokens.
struct LexCase {
  const char* text;
  const char* tokens;                       // kind:text, blank-separated; values as [..]
};

// Lexes a writable copy, because next_lex advances a pointer into it. Each token is rendered as
// its kind name from ltypes, followed by ":number" for integers or ":text" when the token has
// text. After '=' or ':' the next read is done in value mode and shown in brackets, so "a = 1
// \nb" gives "<ident>:a = [1   ] <ident>:b".
std::string lex_all(const char* text) {
  std::string copy = text;
  char* pos = &copy[0];
  std::string out;
  Token t;
  // The guard caps the loop at 100 tokens, so a lexer that never reaches kEof ends the test
  // instead of looping forever.
  for (int guard = 0; guard < 100; guard++) {
    TLex k = next_lex(pos, t);
    if (k == kEof) break;
    if (!out.empty()) out += ' ';
    out += ltypes[k];
    if (k == kInteger) out += ":" + std::to_string(t.value);
    else if (t.text) out += std::string(":") + t.text;
    bool value = k == kAssign || k == kColon;
    // The token's text is released before next_lex fills t again.
    t.release();
    if (value) {
      // The true argument reads a value: to the end of the line, with trailing blanks kept, as the
      // Tokens cases show.
      next_lex(pos, t, true);
      out += std::string(" [") + t.text + "]";
      t.release();
    }
  }
  return out;
}

TEST_F(StartupLanguage, Tokens) {
  const LexCase cases[] = {
      // Keywords need a blank after them: if( is an identifier.
      {"if(x", "<ident>:if ( <ident>:x"},
      {"if (x", "if ( <ident>:x"},
      {"a==-12&b|c !=d<=e>=f", "<ident>:a == <integer>:-12 && <ident>:b || <ident>:c != <ident>:d <= <ident>:e >= <ident>:f"},
      {"\"a\\\"b\" \"x\\y\"", "<string>:a\"b <string>:x\\y"},
      {"\"one\\\n    two\"", "<string>:one two"},
      {"# comment\nx_1+y-z # more", "<ident>:x_1+y-z"},
      // Values: to the end of the line, trailing blanks kept, may begin on the next line.
      {"a = 1   \nb", "<ident>:a = [1   ] <ident>:b"},
      {"a =\n  next line\n", "<ident>:a = [next line]"},
      {"a : x \\\n# skipped\n  y\nb", "<ident>:a : [x \\\n# skipped\n  y] <ident>:b"},
  };
  for (const LexCase& c : cases) EXPECT_EQ(lex_all(c.text), c.tokens) << c.text;
  // None of the well-formed cases may set the syntax error flag.
  EXPECT_FALSE(StartupFile::syntax_error);
}

TEST_F(StartupLanguage, BytesThatBeginNoTokenAreReportedAndSkipped) {
  // Non-fatal errors (as for macro files): the lexer moves on over each bad byte.
  EXPECT_EQ(lex_all("~ . \xe9 x"), "<ident>:x");
  EXPECT_TRUE(StartupFile::syntax_error);
  // The flag stays set until it is cleared, so it is reset here to show the next case sets it on
  // its own.
  StartupFile::syntax_error = false;
  // The unterminated string stops at its line end, and x is still read after it.
  EXPECT_EQ(lex_all("\"abc\nx"), "<string>:abc <ident>:x");   // ends at its line
  EXPECT_TRUE(StartupFile::syntax_error);
}

TEST_F(StartupLanguage, SetVariablesAreCleanedAndExpandedInKeywords) {
  // In the file, v's value is a backslash followed by a newline; the stored value keeps the
  // newline but not the backslash. $kw expands in keywords and is joined to "while" with no blank,
  // giving "if elsewhile", while the undefined $nothing stays as written.
  load("set v = a\\\nb\n"
       "set kw = if else\n"
       "defmode C {\n  keywords: $kw while $nothing\n}\n");
  EXPECT_STREQ(StartupParser::variable("v", 1), "a\nb");
  ASSERT_TRUE(mode("C"));
  EXPECT_STREQ(mode("C")->keywords, "if elsewhile $nothing");
  // No error prefixed with the file path may appear: nothing in this text is reported.
  EXPECT_EQ(err.find(dir + "/"), std::string::npos) << err;
}

struct CondCase {
  const char* cond;
  bool holds;
};

TEST_F(StartupLanguage, Conditions) {
  // os_type is fixed before the cases that compare SYSTEM and OS with Linux.
  BufferView::os_type = "Linux";
  // Worked example for the first precedence case: it reads as false && (false || true), which is
  // false. With && binding tighter it would be (false && false) || true, which is true.
  const CondCase cases[] = {
      {"SYSTEM == Linux", true},
      {"OS != \"Linux\"", false},
      {"\"b\" > \"a\"", true},
      {"SCREEN_COUNT >= 1", true},
      {"NO_SUCH_VARIABLE == \"\"", true},
      {"\"true\"", true},
      {"\"yes\"", false},
      // No precedence: A && B || C is A && (B || C); !A || B is !(A || B).
      {"\"x\" == \"y\" && \"x\" == \"y\" || \"t\" == \"t\"", false},
      {"! \"x\" == \"y\" || \"t\" == \"t\"", false},
      {"(\"x\" == \"y\" || \"t\" == \"t\") && Linux == Linux", true},
      {"ALT_DISPLAY", false},
  };
  for (const CondCase& c : cases) {
    // Each condition picks one of two branches, so r is "yes" or "no" whenever the text parses.
    std::string text = std::string("if (") + c.cond + ") set r = yes\nelse set r = no\n";
    // Modes and variables are reset between cases, so an r left over from the previous case cannot
    // satisfy the check.
    NuvMode::reset_all();
    load(text);
    const char* r = StartupParser::variable("r", 1);
    ASSERT_TRUE(r) << c.cond << err;
    EXPECT_STREQ(r, c.holds ? "yes" : "no") << c.cond;
    EXPECT_EQ(err.find(dir + "/"), std::string::npos) << c.cond << err;
  }
  // Mixed kinds are an error, and false.
  NuvMode::reset_all();
  // An integer variable is compared with a string. The error is reported and the condition counts
  // as false, and with no else branch r is never set.
  load("if (SCREEN_COUNT == \"1\") set r = yes\n");
  EXPECT_NE(err.find("integer variable or numeric constant expected"), std::string::npos);
  EXPECT_EQ(StartupParser::variable("r", 1), nullptr);
}

TEST_F(StartupLanguage, BranchNotTakenIsCheckedButHasNoEffect) {
  // In a branch not taken, the assignment and the defmode have no effect: shape_timeout keeps its
  // default of 500 and X is never made, and the unknown key bogus draws no error.
  load("if (Linux == Windows) {\n  shape_timeout = 1\n  defmode X {\n    bogus: 1\n  }\n}\n");
  EXPECT_EQ(event_options.shape_timeout, 500);
  EXPECT_EQ(mode("X"), nullptr);
  EXPECT_EQ(err.find(dir + "/"), std::string::npos) << "keys are checked only where they take effect";
  load("if (Linux == Windows) {\n  defmode X {\n    tabsize 4\n  }\n}\n");
  EXPECT_EQ(err.find(error_at("rc", 3, "syntax error: '=' or ':' expected, got <integer>: '4'")), 0u)
      << err;
}

struct ErrorCase {
  const char* text;
  int line;
  const char* message;
};

// Each text is loaded alone, and its message must begin err, prefixed with the rc path and line
// number in the form error_at builds.
TEST_F(StartupLanguage, ErrorsNameTheFileAndTheLine) {
  const ErrorCase cases[] = {
      {"shape_timeout = 800\n\nif(SYSTEM == Linux) x = 1\n", 3,
       "syntax error: '=' or ':' expected, got (: ''"},
      {"# one\nbogus_option = 1\n", 2, "unknown global option: 'bogus_option'"},
      {"defmode C {\n  suffix: *.c\n  frob: 1\n}\n", 3, "Unkown keyword: 'frob'."},
      {"\ninclude /nonexistent\n", 2, "cannot open include file: /nonexistent"},
      {"defmode C {\n  tabsize: 4\n", 3, "'}' expected, got: 'EOF'"},
      {"defmode C {\n defmode D { }\n}\n", 2, "Cannot nest 'defmode'"},
      {"set 1 = 2\n", 1, "syntax error: set var = value"},
      {"\"text\"\n", 1, "syntax error"},
      {"case_sensitive = maybe\n", 1, "Value must be 'true' or 'false', got: 'maybe'"},
      {"defcmd m ( { }\n", 1, "')' expected, got: '{'"},
      {"defcmd m ( ) { \"help\" 12 }\n", 1, "'}' expected, got: '12'"},
  };
  for (const ErrorCase& c : cases) {
    NuvMode::reset_all();
    load(c.text);
    // A result of 0 means err starts with this message, so any earlier error fails the case.
    EXPECT_EQ(err.find(error_at("rc", c.line, c.message)), 0u) << c.text << "\n" << err;
  }
}

TEST_F(StartupLanguage, IncludeRecordsItsFileAndComesBackToTheMode) {
  write("inc", "\n\nshape_timeout = 700\n");
  write("keys", "tabsize: 3\n");
  load("include " + dir + "/inc\n"
       "click_interval = 300\n"
       "defmode C {\n  include " + dir + "/keys\n  suffix: *.c\n}\n");
  EXPECT_EQ(event_options.shape_timeout, 700);
  const char* path;
  // After the include the startup file (index 0) and its own line are recorded.
  EXPECT_EQ(GlobalOptions::get_global_option_ln("shape_timeout", path), 3);
  EXPECT_EQ(std::string(path), dir + "/inc");
  EXPECT_EQ(GlobalOptions::get_global_option_ln("click_interval", path), 2);
  EXPECT_EQ(std::string(path), dir + "/rc");
  // The included file's lines are outside any defmode: tabsize is no global option.
  EXPECT_NE(err.find("unknown global option: 'tabsize'"), std::string::npos) << err;
  ASSERT_TRUE(mode("C"));
  EXPECT_STREQ(mode("C")->suffix, "*.c");
  int row;
  EXPECT_EQ(ModeKeys::get_mode_option_ln("suffix", path, row, 1), 5);
  EXPECT_EQ(std::string(path), dir + "/rc");
}

TEST_F(StartupLanguage, IncludeStackAndFileListAreBounded) {
  // A chain of distinct files deeper than the stack: refused once it is full, never overrun.
  for (int i = 0; i < 70; i++)
    write("f" + std::to_string(i), "include " + dir + "/f" + std::to_string(i + 1) + "\n");
  write("f70", "");
  load("include " + dir + "/f0\n");
  EXPECT_NE(err.find("(max = 64)"), std::string::npos) << err.substr(0, 300);
  // sp back at 0 shows every file that was pushed was popped again.
  EXPECT_EQ(StartupFile::sp, 0);
}

// An include cycle is reported where it closes, naming the file included again, under any of
// its names.
TEST_F(StartupLanguage, IncludeCycleNamesTheFileIncludedAgain) {
  const std::string a = dir + "/a", b = dir + "/b";
  write("a", "shape_timeout = 7\ninclude " + b + "\n");
  write("b", "\ninclude " + dir + "/./a\n");
  load("include " + a + "\n");
  EXPECT_NE(err.find(b + ":2: include cycle: " + dir + "/./a is included again while it is read"),
            std::string::npos) << err;
  EXPECT_EQ(err.find("too many"), std::string::npos) << err;
  // The value set before the cycle closed still takes effect.
  EXPECT_EQ(event_options.shape_timeout, 7);
  EXPECT_EQ(StartupFile::sp, 0);
  // A file that includes itself is the shortest cycle.
  write("self", "include " + dir + "/self\n");
  load("include " + dir + "/self\n");
  EXPECT_NE(err.find("include cycle: " + dir + "/self is included again"), std::string::npos) << err;
}

// Line ends written on another system read as LF: values carry no CR, lines count the same.
TEST_F(StartupLanguage, CrLfFilesReadAsLf) {
  write("inc", "pdf_viewer_cmd = evince\r\n");
  load("shape_timeout = 9\r\ninclude " + dir + "/inc\r\ndefmode C {\r\n tabsize: 3\r\n}\r\n"
       "fontsize = 99999\r\n");
  EXPECT_EQ(event_options.shape_timeout, 9);
  // The value stops before the CR.
  EXPECT_STREQ(pending_options.pdf_viewer_cmd, "evince");
  ASSERT_TRUE(mode("C"));
  EXPECT_EQ(mode("C")->tabsize, 3);
  EXPECT_NE(err.find(":6: fontsize must be from 6 to 128, got: 99999\n"), std::string::npos) << err;
  EXPECT_EQ(err.find('\r'), std::string::npos) << err;
}

TEST_F(StartupLanguage, LongTextsAreErrorsNotOverflows) {
  // A 10000-byte text is placed in each spot; each one gets its own message, and the keywords
  // value, too long after seven expansions of v, is left unset while C is still made.
  std::string big(10000, 'A');
  load("styles = " + big + "Style\n"
       "include /" + big + "\n"
       "set v = " + big + "\n"
       "defmode C {\n  submode_x: " + big + "\n  keywords: $v $v $v $v $v $v $v\n}\n");
  EXPECT_NE(err.find("a style name must be made of letters"), std::string::npos);
  EXPECT_NE(err.find("include path too long"), std::string::npos);
  EXPECT_NE(err.find("keywords: text too long after $ expansion"), std::string::npos);
  ASSERT_TRUE(mode("C"));
  EXPECT_EQ(mode("C")->keywords, nullptr);
}

TEST_F(StartupLanguage, NestingIsBounded) {
  std::string deep;
  // The test passes if the nesting message appears at least once, either for the 5000 nested ifs
  // or for the condition with 5000 && operators.
  for (int i = 0; i < 5000; i++) deep += "if (\"true\") ";
  deep += "shape_timeout = 1\n";
  std::string cond = "if (";
  for (int i = 0; i < 5000; i++) cond += "Linux == Linux && ";
  cond += "Linux == Linux) click_interval = 1\n";
  load(deep + cond);
  EXPECT_NE(err.find("nested too deeply"), std::string::npos);
}

TEST_F(StartupLanguage, BuiltInVariables) {
  // The global is a plain char pointer, so const_cast is needed; it is put back to null at the
  // end.
  BufferView::user_name = const_cast<char*>("t");
  machine_facts.resolution = 0;
  machine_facts.screen_width = 1000;
  EXPECT_STREQ(get_variable_value("LOGIN").text, "t");
  EXPECT_STREQ(get_variable_value("GER").text, "de");
  EXPECT_STREQ(get_variable_value("nothing").text, "");
  // With resolution 0 the width in inches is 0, with no division. At 96, the integer result for
  // 1000 pixels is 10 (1000 / 96 = 10.4).
  EXPECT_EQ(get_variable_value("SCREEN_WIDTH_IN").number, 0);   // no resolution: no division
  machine_facts.resolution = 96;
  EXPECT_EQ(get_variable_value("SCREEN_WIDTH_IN").number, 10);
  char text[32] = "$(USER)/x/$(nothing)/$y";
  // subst_vars rewrites the buffer in place within its size. $(USER) becomes "t", while $(nothing)
  // and the bare $y stay as written.
  subst_vars(text, sizeof text);
  EXPECT_STREQ(text, "t/x/$(nothing)/$y");
  BufferView::user_name = nullptr;
}

}  // namespace
