#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "harness.h"
#include "core/modes/builtin_startup.h"

// The startup file as the real program reads it: the -o and -v dumps, the errors that end the
// start-up, and the first run that writes the built-in text out.

namespace {

TEST(StartupFile, OptionDumpShowsWhatTheFileSet) {
  E2eSession s;
  E2eSession::write_file(s.path(".nuvkrc"),
                         "# colours\nselection_colour = #102030\nmisspell_colour = #ff0000 [dot 2]\n");
  E2eSession::Run r = s.run_nuvk({"-o"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("\nGlobal options:\n\n      highlight_colour = #643c32 #c87864\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("      selection_colour = #102030 #132639\n"), std::string::npos);
  EXPECT_NE(r.out.find("       misspell_colour = #ff0000 [dot 2]\n"), std::string::npos) << r.out;
}

// The option of the older rotor cipher is still accepted; start-up says that it does nothing.
TEST(StartupFile, AesCryptOffIsAcceptedAndSaidToBeIgnored) {
  const std::string said =
      "nuvk: aes_crypt = false is ignored: ciphered files are always written with AES-256\n";
  for (const char* value : {"false", "true"}) {
    E2eSession s;
    E2eSession::write_file(s.path(".nuvkrc"), std::string("aes_crypt = ") + value + "\n");
    E2eSession::Run r = s.run_nuvk({"-o"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find(said) != std::string::npos, value[0] == 'f') << r.err;
  }
}

TEST(StartupFile, ErrorsEndTheStartUpWithFileAndLine) {
  const struct {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"shape_timeout = 800\n\nif(SYSTEM == Linux) x = 1\n", 3,
       "syntax error: '=' or ':' expected, got (: ''"},
      {"defmode C {\n  frob: 1\n}\n", 2, "Unkown keyword: 'frob'."},
      {"include /nonexistent\n", 1, "cannot open include file: /nonexistent"},
      {"defmode C {\n  tabsize: 4\n", 3, "'}' expected, got: 'EOF'"},
      // A value is the number alone, shown as written when refused.
      {"fontsize = 12abc\n", 1, "integer value expected, got: '12abc'"},
      {"fontsize = 0x7fffffff\n", 1, "integer value expected, got: '0x7fffffff'"},
      {"fontsize = 1e9\n", 1, "integer value expected, got: '1e9'"},
      {"fontsize = 99999999999\n", 1, "fontsize must be from 6 to 128, got: 99999999999"},
      {"defmode C {\n  tabsize: 4x\n}\n", 2, "tabsize: integer value expected, got: '4x'"},
      // A range says what it holds, and a refused start says nothing of a reset.
      {"defmode C {\n  tabsize: 0\n}\n", 2, "tab equivalent out of range [1, 24] : 0"},
      {"defmode C {\n  priority: 99999\n}\n", 2, "Mode C: priority out of range [0-9]: 99999"},
      {"defmode C {\n  wrap_column: -1\n}\n", 2, "wrap column out of range [0, 10000] : -1"},
      // A mode cannot be based on itself.
      {"defmode T5 : T5 {\n  tabsize: 4\n}\n", 3, "defmode T5: a mode cannot be based on itself"},
  };
  for (const auto& c : cases) {
    E2eSession s;
    E2eSession::write_file(s.path(".nuvkrc"), c.text);
    E2eSession::Run r = s.run_nuvk({"-o"});
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.out, "") << c.text;
    // Written to a file, the place is plain text: colour is for a terminal.
    std::string want = s.path(".nuvkrc") + ":" + std::to_string(c.line) + ": " + c.message + "\n";
    EXPECT_EQ(r.err, want) << c.text;
  }
}

TEST(StartupFile, VariableDumpShowsTheUser) {
  E2eSession s;
  const char* user = getenv("USER");
  std::string saved = user ? user : "";
  setenv("USER", "t", 1);
  E2eSession::Run r = s.run_nuvk({"-v"});
  if (user) setenv("USER", saved.c_str(), 1);
  else unsetenv("USER");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("NUVEK V.2511.13\n\nOS = Linux\nOSTYPE = Linux\nSYSTEM = Linux\nUSER = t\n"
                       "LOGIN = t\nUSERNAME = t\n"),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nSCREEN_COUNT = 1\n"), std::string::npos);
}

TEST(StartupFile, FirstRunWritesTheBuiltInTextAndTheSecondIsSilent) {
  E2eSession s;
  unlink(s.path(".nuvkrc").c_str());
  E2eSession::Run first = s.run_nuvk({"-o"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("No configuration file has been found;\nA standard one has been written in: '" +
                           s.path(".nuvkrc") + "'\n"),
            std::string::npos)
      << first.err;
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvkrc")),
            std::string(builtin_startup_text, builtin_startup_size));
  E2eSession::Run second = s.run_nuvk({"-o"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err.find("No configuration file"), std::string::npos) << second.err;
}

TEST(StartupFile, AfterTheFirstRunTheSplashComesInsteadOfTheAboutWindow) {
  E2eSession s;
  unlink(s.path(".nuvkrc").c_str());
  ASSERT_EQ(s.run_nuvk({"-o"}).status, 0);   // writes ~/.nuvkrc
  E2eSession::write_file(s.path("f.txt"), "text\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  EXPECT_FALSE(s.xdotool({"search", "--name", "About NUVEK"}));
}

}  // namespace
