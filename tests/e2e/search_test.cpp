#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"

// Searching and query-replace through the real program: keys typed into its window, the
// file saved with ^X^S, the status-line messages read from the message log.

namespace {

const char kFullPrompt[] =
    "Skip: SP   Change: CR   Repl-all: ^R   Undo: ^U, ^-   Exit: ^G   Repl-last: ^L";

// Opens name holding text, answers query-replace (Esc % plain, Esc $ regexp) with the
// combined form, types the answer keys and saves.
struct Session {
  E2eSession s;
  std::string path;
  Session(const std::string& text) {
    path = s.path("f.txt");
    E2eSession::write_file(path, text);
  }
  bool replace(bool regexp, const std::string& form, const std::vector<std::string>& answers) {
    if (s.run_nuvk({"f.txt"}).status != 0 || !s.wait_window("f.txt")) return false;
    std::vector<std::string> keys = {"Escape", regexp ? "dollar" : "percent"};
    for (const std::string& k : keys_of(form)) keys.push_back(k);
    keys.push_back("Return");
    // Keys typed while the prompt's own loop is still ending are handled before the command
    // goes on: the answers wait for the question.
    if (!s.send_keys("f.txt", keys) || !s.wait_message(kFullPrompt)) return false;
    std::vector<std::string> rest = answers;
    rest.push_back("ctrl+x");
    rest.push_back("ctrl+s");
    return s.send_keys("f.txt", rest);
  }
};

TEST(Search, RegexpQueryReplaceAllWithGroups) {
  Session t("abbc ac abc\n");
  ASSERT_TRUE(t.replace(true, "/a\\(b*\\)c/[\\1]/", {"ctrl+r"}));
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "[bb] [] [b]\n")) << t.s.messages();
  EXPECT_TRUE(t.s.wait_message("3 occurrences replaced")) << t.s.messages();
}

TEST(Search, PlainQueryReplaceAll) {
  Session t("old old old\n");
  ASSERT_TRUE(t.replace(false, "/old/new/", {"ctrl+r"}));
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "new new new\n")) << t.s.messages();
  EXPECT_TRUE(t.s.wait_message("3 occurrences replaced")) << t.s.messages();
}

// A plain replacement holding CJK and an emoji outside the one-byte table, typed at the
// prompt, is saved as those characters, in a UTF-8 file and in a Latin-1 one made UTF-8.
TEST(Search, PlainQueryReplaceInsertsCharactersOfAnyScript) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"caf\xC3\xA9 x\n", "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\xA6\x8A\n"},
      {"caf\xE9 x\n", "caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\xA6\x8A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Session t(c.in);
    ASSERT_EQ(t.s.run_nuvk({"f.txt"}).status, 0);
    ASSERT_TRUE(t.s.wait_window("f.txt"));
    ASSERT_TRUE(t.s.send_keys("f.txt", {"Escape", "percent", "slash", "x", "slash", "U4E2D",
                                        "U1F98A", "slash", "Return"}));
    ASSERT_TRUE(t.s.wait_message(kFullPrompt)) << t.s.messages();
    // The Latin-1 file asks to become UTF-8; Return takes the default yes.
    if (c.in[3] == '\xE9') {
      ASSERT_TRUE(t.s.send_keys_to_prompt("f.txt", {"ctrl+r", "ctrl+x", "ctrl+s"}));
      ASSERT_TRUE(t.s.send_keys("f.txt", {"Return"}));
    } else {
      ASSERT_TRUE(t.s.send_keys("f.txt", {"ctrl+r", "ctrl+x", "ctrl+s"}));
    }
    EXPECT_TRUE(E2eSession::wait_file_text(t.path, c.out))
        << E2eSession::read_file(t.path) << t.s.messages();
  }
}

TEST(Search, QueryReplaceExitAtOnceReplacesNothing) {
  Session t("old old old\n");
  // A key typed after the exit makes the buffer modified, so the save writes it: the cursor
  // stayed at the end of the occurrence offered.
  ASSERT_TRUE(t.replace(false, "/old/new/", {"ctrl+g", "x"}));
  EXPECT_TRUE(t.s.wait_message("0 occurrence replaced")) << t.s.messages();
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "oldx old old\n")) << t.s.messages();
}

TEST(Search, QueryReplaceSkipAndChange) {
  Session t("old old old\n");
  ASSERT_TRUE(t.replace(false, "/old/new/", {"space", "Return", "ctrl+g"}));
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "old new old\n")) << t.s.messages();
  EXPECT_TRUE(t.s.wait_message("1 occurrence replaced")) << t.s.messages();
}

// Past the last occurrence the loop ends by itself: the ^X^S typed next saves the file.
TEST(Search, QueryReplaceEndsAfterTheLastOccurrence) {
  Session t("old old\n");
  ASSERT_TRUE(t.replace(false, "/old/new/", {"Return", "Return"}));
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "new new\n")) << t.s.messages();
  EXPECT_TRUE(t.s.wait_message("2 occurrences replaced")) << t.s.messages();
}

TEST(Search, IncrementalSearchMovesTheCursor) {
  E2eSession s;
  std::string path = s.path("f.txt");
  E2eSession::write_file(path, "one two three two\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  // ^S t searches "t" at once; "wo" extends it; ^N finds the next; Return confirms. The keys
  // typed next wait for the prompt's loop to end.
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"ctrl+s", "t", "w", "o", "ctrl+n"}));
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("f.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(path, "one two three twoX\n")) << s.messages();
}

TEST(Search, AFailedIncrementalSearchSaysSo) {
  E2eSession s;
  std::string path = s.path("f.txt");
  E2eSession::write_file(path, "abc\n");
  E2eSession::Run run = s.run_nuvk({"f.txt"});
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"ctrl+s", "z"}));
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("f.txt", {"X", "ctrl+x", "ctrl+s"})) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_TRUE(E2eSession::wait_file_text(path, "Xabc\n")) << s.messages();
  EXPECT_TRUE(s.wait_message("Search Fails", 1)) << s.messages();
}

// Each typed character searches on from the occurrence the text before it found: the longer
// text is found further on, one that failed fails on, and a text no longer extending the last
// (a character erased) is searched from where the search began.
TEST(Search, IncrementalStepsResumeAtTheLastOccurrence) {
  struct Case {
    const char* text;
    std::vector<std::string> keys;
    const char* saved;
  } cases[] = {
      {"tab ta tax tab\n", {"ctrl+s", "t", "a", "x"}, "tab ta taxX tab\n"},
      {"abd abc\n", {"ctrl+s", "a", "b", "z", "BackSpace", "c"}, "abd abcX\n"},
      {"abd abc\n", {"ctrl+s", "a", "z", "b"}, "Xabd abc\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    E2eSession s;
    std::string path = s.path("f.txt");
    E2eSession::write_file(path, c.text);
    ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("f.txt"));
    ASSERT_TRUE(s.send_keys_to_prompt("f.txt", c.keys));
    ASSERT_TRUE(s.send_keys_to_prompt("f.txt", {"Return"}));
    ASSERT_TRUE(s.send_keys("f.txt", {"X", "ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(path, c.saved)) << s.messages();
  }
}

// A search of a large file runs between events: another window takes keys meanwhile, the
// status line says how far it is, its window stays open, and ^G stops it with the cursor back where the search began.
// The text makes each chunk slow: every other byte ends a partial match.
TEST(Search, ALongSearchLeavesOtherWindowsAnsweringAndStopsOnCtrlG) {
  E2eSession s;
  std::string big = s.path("big.dat"), small = s.path("small.txt");
  {
    std::string text = "bz";
    text.append(120 << 20, 'a');
    text += "ba\n";
    E2eSession::write_file(big, text);
  }
  E2eSession::write_file(small, "hello\n");
  ASSERT_EQ(s.run_nuvk({"big.dat"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.dat", 60));
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt"));
  // "b" is found at the start; "ba" only at the end, past the whole file.
  ASSERT_TRUE(s.send_keys_to_prompt("big.dat", {"ctrl+s", "b"}));
  ASSERT_TRUE(s.send_keys("big.dat", {"a"}));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().find("Searching... ") != std::string::npos;
  }, 30, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("small.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "Xhello\n")) << s.messages();
  EXPECT_EQ(s.messages().find("Search stopped"), std::string::npos) << "the search ended too soon";
  // Closing the window searched waits too, even with a prompt open in the other window.
  ASSERT_TRUE(s.send_keys_to_prompt("small.txt", {"ctrl+x", "ctrl+f"}));
  ASSERT_TRUE(s.close_window("big\\.dat"));
  ASSERT_TRUE(s.send_keys("small.txt", {"ctrl+g"}));
  // A client's request waits for the search (it could close the pane searched), then is served.
  E2eSession::write_file(s.path("third.txt"), "third\n");
  pid_t client = s.spawn_nuvk({"third.txt"});
  ASSERT_GT(client, 0);
  ASSERT_TRUE(s.send_keys("big.dat", {"ctrl+g"}));
  EXPECT_TRUE(s.wait_message("Search stopped", 30)) << s.messages();
  EXPECT_EQ(s.wait_exit(client, 30), 0);
  EXPECT_TRUE(s.wait_window("third.txt", 10));
  // The prompt still waits: ^G ends it, and a key typed then lands where the search began.
  ASSERT_TRUE(s.send_keys_to_prompt("big.dat", {"ctrl+g"}));
  ASSERT_TRUE(s.send_keys("big.dat", {"Q", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("the saved file", [&] {
    std::string t = E2eSession::read_file(big);
    return t.compare(0, 4, "Qbza") == 0;
  }, 60));
}

// Keys typed into the window of a long search wait for it, then are handled in order: the
// prompt ends where the text was found, the next key lands there, and the file is saved.
TEST(Search, KeysTypedDuringALongSearchAreHandledAfterIt) {
  E2eSession s;
  std::string big = s.path("big.dat");
  {
    std::string text = "bz";
    text.append(120 << 20, 'a');
    text += "ba\n";
    E2eSession::write_file(big, text);
  }
  ASSERT_EQ(s.run_nuvk({"big.dat"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.dat", 60));
  ASSERT_TRUE(s.send_keys_to_prompt("big.dat", {"ctrl+s", "b"}));
  ASSERT_TRUE(s.send_keys("big.dat", {"a"}));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().find("Searching... ") != std::string::npos;
  }, 30, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("big.dat", {"Return", "Q", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("the saved file", [&] {
    std::string t = E2eSession::read_file(big);
    return t.size() > 4 && t.compare(t.size() - 4, 4, "baQ\n") == 0;
  }, 120, [&] { return s.messages(); }));
}

// A regexp search of a large file runs between events too, a chunk of whole lines at a time:
// a ^G typed right after the search began stops it, with the cursor where it was.
TEST(Search, ALongRegexpSearchStopsOnCtrlG) {
  E2eSession s;
  std::string big = s.path("lines.dat");
  {
    std::string line(79, 'a'), text = "bz\n";
    line += '\n';
    while (text.size() < (120u << 20)) text += line;
    text += "ba\n";
    E2eSession::write_file(big, text);
  }
  ASSERT_EQ(s.run_nuvk({"lines.dat"}).status, 0);
  ASSERT_TRUE(s.wait_window("lines.dat", 60));
  ASSERT_TRUE(s.send_keys_to_prompt("lines.dat", {"ctrl+s", "ctrl+f"}));
  // No literal run to skip to: each line is tried.
  ASSERT_TRUE(s.send_keys_to_prompt(
      "lines.dat", {"bracketleft", "b", "bracketright", "a", "Return", "ctrl+g"}));
  EXPECT_TRUE(s.wait_message("Search stopped", 30)) << s.messages();
  ASSERT_TRUE(s.send_keys("lines.dat", {"Q", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_until("the saved file", [&] {
    return E2eSession::read_file(big).compare(0, 4, "Qbz\n") == 0;
  }, 60, [&] { return s.messages(); }));
}

// A regexp search finds the match after a line on which its expression backtracks a lot;
// Replace-all as the user meets it: whole characters in a UTF-8 file, an anchored expression
// once a line whatever it is replaced by, and nothing at the place after the final newline.
TEST(Search, RegexpReplaceAllKeepsCharactersLinesAndTheFinalNewline) {
  struct Case {
    const char *in, *form, *out, *said;
  } cases[] = {
      {"\xE4\xB8\xAD\xE6\x96\x87\n", "/.$/X/", "\xE4\xB8\xADX\n", "1 occurrence replaced"},
      {"\xCE\xA9" "ab\n", "/^./_/", "_ab\n", "1 occurrence replaced"},
      {"caf\xC3\xA9 \xF0\x9F\x98\xBA \xE4\xB8\xAD\xE6\x96\x87\n", "/[^a-z]/<&>/",
       "caf<\xC3\xA9>< ><\xF0\x9F\x98\xBA>< ><\xE4\xB8\xAD><\xE6\x96\x87>\n",
       "6 occurrences replaced"},
      {"abc\nxyz\n", "/^.//", "bc\nyz\n", "2 occurrences replaced"},
      {"  a\n b\n", "/^ //", " a\nb\n", "2 occurrences replaced"},
      {"ab\ncd\n", "/^/> /", "> ab\n> cd\n", "2 occurrences replaced"},
      {"ab\ncd\n", "/$/;/", "ab;\ncd;\n", "2 occurrences replaced"},
      {"ab\ncd\n", "/x*/-/", "-a-b-\n-c-d-\n", "6 occurrences replaced"},
      // lines ending both ways: a CR before a newline is part of the line end
      {"a\r\nb\nc\r\n", "/$/;/", "a;\r\nb;\nc;\r\n", "3 occurrences replaced"},
      {"a1\r\nb\n", "/[^a-z]/_/", "a_\r\nb\n", "1 occurrence replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Session t(c.in);
    ASSERT_TRUE(t.replace(true, c.form, {"ctrl+r"}));
    EXPECT_TRUE(E2eSession::wait_file_text(t.path, c.out)) << t.s.messages();
    EXPECT_TRUE(t.s.wait_message(c.said)) << t.s.messages();
  }
}

// A bracket expression holds whole characters of any script, in a Text file and in a C one:
// a negated class takes no piece of one, a class of CJK follows a literal, a class of Greek
// and emoji is replaced character by character, and a range of Greek is found backward.
TEST(Search, RegexpClassesHoldWholeCharactersOfAnyScript) {
  for (const char* name : {"f.txt", "f.c"}) {
    SCOPED_TRACE(name);
    E2eSession s;
    const std::string path = s.path(name);
    E2eSession::write_file(path, "abc \xE6\x97\xA5\xE6\x9C\xAC x \xCE\xB1\xCE\xB2\xCE\xB3 y "
                                 "\xF0\x9F\x8E\x89\n");
    ASSERT_EQ(s.run_nuvk({name}).status, 0);
    ASSERT_TRUE(s.wait_window(name));
    // [^日]本
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"Escape", "s"}));
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys_to_prompt(
        name, {"bracketleft", "asciicircum", "U65E5", "bracketright", "U672C", "Return"}));
    EXPECT_TRUE(s.wait_message("Regular expression not found", 5, mark)) << s.messages();
    // 日[本], then X typed where the search left the cursor
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"Escape", "s"}));
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"U65E5", "bracketleft", "U672C", "bracketright", "Return"}));
    ASSERT_TRUE(s.send_keys(name, {"X"}));
    // /[αβγ🎉]/<&>/ replaced everywhere after the cursor
    mark = s.message_mark();
    ASSERT_TRUE(s.send_keys(name, {"Escape", "dollar", "slash", "bracketleft", "U03B1", "U03B2", "U03B3",
                                   "U1F389", "bracketright", "slash", "less", "ampersand", "greater",
                                   "slash", "Return"}));
    ASSERT_TRUE(s.wait_message(kFullPrompt, 5, mark)) << s.messages();
    ASSERT_TRUE(s.send_keys(name, {"ctrl+r"}));
    EXPECT_TRUE(s.wait_message("4 occurrences replaced", 5, mark)) << s.messages();
    // [α-ω] backward from the end of the line: its leftmost match, Y typed before it
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"Escape", "r"}));
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"bracketleft", "U03B1", "minus", "U03C9", "bracketright", "Return"}));
    ASSERT_TRUE(s.send_keys(name, {"Y", "ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(
        path, "abc \xE6\x97\xA5\xE6\x9C\xACX x <Y\xCE\xB1><\xCE\xB2><\xCE\xB3> y <\xF0\x9F\x8E\x89>\n"))
        << E2eSession::read_file(path) << s.messages();
  }
}

// A "*" after a character of several bytes repeats the whole character, typed at the prompt:
// found forward after a literal and before "$", replaced, and found backward after "^"; "+" and
// "?" after one stay literals.
TEST(Search, RegexpRepeatsACharacterOfSeveralBytesWhole) {
  for (const char* name : {"f.txt", "f.c"}) {
    SCOPED_TRACE(name);
    E2eSession s;
    const std::string path = s.path(name);
    E2eSession::write_file(path, "ab \xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xAC x\xE6\x97\xA5?\xE6\x9C\xAC "
                                 "\xE6\x9C\xAC+ \xE6\x9C\xAC\xE6\x9C\xAC\n");
    ASSERT_EQ(s.run_nuvk({name}).status, 0);
    ASSERT_TRUE(s.wait_window(name));
    // 日*本, x日?本 and 本+, each followed by a letter typed where the search left the cursor
    const std::vector<std::vector<std::string>> searches = {
        {"U65E5", "asterisk", "U672C"}, {"x", "U65E5", "question", "U672C"}, {"U672C", "plus"}};
    const char* typed[] = {"X", "Y", "Z"};
    for (size_t i = 0; i < searches.size(); i++) {
      ASSERT_TRUE(s.send_keys_to_prompt(name, {"Escape", "s"}));
      std::vector<std::string> keys = searches[i];
      keys.push_back("Return");
      ASSERT_TRUE(s.send_keys_to_prompt(name, keys));
      ASSERT_TRUE(s.send_keys(name, {typed[i]}));
    }
    // /本本*$/<&>/ replaced after the cursor
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys(name, {"Escape", "dollar", "slash", "U672C", "U672C", "asterisk", "dollar",
                                   "slash", "less", "ampersand", "greater", "slash", "Return"}));
    ASSERT_TRUE(s.wait_message(kFullPrompt, 5, mark)) << s.messages();
    ASSERT_TRUE(s.send_keys(name, {"ctrl+r"}));
    EXPECT_TRUE(s.wait_message("1 occurrence replaced", 5, mark)) << s.messages();
    // ^ab 日* backward: W typed at the line's start
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"Escape", "r"}));
    ASSERT_TRUE(s.send_keys_to_prompt(name, {"asciicircum", "a", "b", "space", "U65E5", "asterisk", "Return"}));
    ASSERT_TRUE(s.send_keys(name, {"W", "ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(
        path, "Wab \xE6\x97\xA5\xE6\x97\xA5\xE6\x9C\xACX x\xE6\x97\xA5?\xE6\x9C\xACY \xE6\x9C\xAC+Z "
              "<\xE6\x9C\xAC\xE6\x9C\xAC>\n"))
        << E2eSession::read_file(path) << s.messages();
  }
}

// The previous regular expression is the user's: the patterns the editor matches for itself
// (a mode's magic lines, the Text mode's paragraph patterns) never take its place.
TEST(Search, AnEmptyRegexpSearchUsesOnlyWhatTheUserSearchedFor) {
  E2eSession s;
  const std::string notes = s.path("notes.txt");
  E2eSession::write_file(notes, "12. first\n\nalpha zeta\n");
  ASSERT_EQ(s.run_nuvk({"notes.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("notes.txt", 10));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Escape", "s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Return"}));
  EXPECT_TRUE(s.wait_message("No previous regular expression")) << s.messages();

  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"Escape", "s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("notes.txt", {"z", "e", "t", "a", "Return"}));
  const std::string script = s.path("run");
  E2eSession::write_file(script, "#!/bin/sh\necho zeta\n");
  ASSERT_EQ(s.run_nuvk({"run"}).status, 0);
  ASSERT_TRUE(s.wait_window("run", 10));
  ASSERT_TRUE(s.send_keys_to_prompt("run", {"Escape", "s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("run", {"ctrl+a", "ctrl+k", "Return"}));   // an empty answer
  ASSERT_TRUE(s.send_keys("run", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(script, "#!/bin/sh\necho zetaX\n")) << s.messages();
}

// one that a line makes too costly says that it stopped rather than that nothing is there, and
// query-replace's ^R does not pass the stop off as a complete count.
TEST(Search, RegexpSearchAfterALongLineFindsTheMatch) {
  E2eSession s;
  std::string path = s.path("f.txt");
  E2eSession::write_file(path, std::string(60000, 'a') + "\nb\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  std::vector<std::string> keys = {"Escape", "s"};
  for (const std::string& k : keys_of("a*[b]")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys_to_prompt("f.txt", keys));   // the prompt's loop ends
  ASSERT_TRUE(s.send_keys("f.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(path, std::string(60000, 'a') + "\nbX\n", 10))
      << s.messages();
  EXPECT_EQ(s.messages().find("Search Fails"), std::string::npos) << s.messages();
}

// The costly line holds a match after the costly part, and the back-reference keeps the line
// automaton out, so that no cheaper test passes over it or finds where the match begins.
TEST(Search, ACostlyRegexpSaysItStopped) {
  const std::string costly = std::string(20000, 'a') + "bx";
  Session t("x\n" + costly + "\nx\n");
  ASSERT_TRUE(t.replace(true, "/\\(a*\\)a*a*a*a*a*\\1[x]/y/", {"ctrl+r"}));
  EXPECT_TRUE(E2eSession::wait_file_text(t.path, "y\n" + costly + "\nx\n", 10))
      << t.s.messages();
  EXPECT_TRUE(t.s.wait_message("1 occurrence replaced; Search stopped: pattern too costly", 5))
      << t.s.messages();
  // The search command says the same, never that the pattern is absent.
  ASSERT_TRUE(t.s.send_keys("f.txt", {"Escape", "s", "Return"}));
  EXPECT_TRUE(t.s.wait_message("Search stopped: pattern too costly", 5)) << t.s.messages();
  EXPECT_EQ(t.s.messages().find("Search Fails"), std::string::npos) << t.s.messages();
}

}  // namespace
