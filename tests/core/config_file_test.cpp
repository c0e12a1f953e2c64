// Options changed while the editor runs, written back into the startup file: undo and redo,
// and the file kept whole whatever goes wrong.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <random>

#include "core/modes/config_file.h"
#include "core/modes/option_text.h"
#include "startup_fixture.h"
#include "core/text/safe_write.h"

namespace {

// Collects every message ConfigFile reports through its report hook, so a test can check the
// newest one with reported.back(); SetUp clears it before each test.
std::vector<std::string> reported;
void keep_report(const char* text) { reported.push_back(text); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test starts from reset ConfigFile state with the report hook installed. TearDown also
// restores no_write and safe_write_rename, so a test that switches off writing or swaps the rename
// call cannot affect the next test.
class ConfigFileTest : public StartupFixture {
protected:
  void SetUp() override {
    StartupFixture::SetUp();
    ConfigFile::reset();
    reported.clear();
    ConfigFile::report = keep_report;
  }
  void TearDown() override {
    ConfigFile::reset();
    ConfigFile::no_write = false;
    safe_write_rename = ::rename;
    StartupFixture::TearDown();
  }
  // The user's startup file, read as at start-up.
  std::string start_with(const std::string& text) {
    // The file is written into the fixture directory and loaded as at start-up. A load failure or
    // any escape character in err fails the test at once, with err shown.
    std::string path = write(".nuvkrc", text);
    EXPECT_TRUE(load_path(path.c_str())) << err;
    EXPECT_EQ(err.find("\033"), std::string::npos) << err;
    return path;
  }
  // Goes through option_text::change_global, as a running edit would. The message is kept in
  // last_message so tests can compare refusal texts. False means refused, and also unchanged, as
  // shown by fontsize 14 against 14.
  bool change(const char* name, const char* value) {
    std::string message;
    bool ok = option_text::change_global(name, value, message);
    last_message = message;
    return ok;
  }
  std::string last_message;
};

TEST_F(ConfigFileTest, UndoAndRedoPutBackTheLineAndTheRunningValue) {
  // The indented fontsize line and the list_fontsize line, whose name also contains "fontsize",
  // check that only the exact option's line is rewritten and that its leading spaces survive.
  std::string rc = "# sizes\nlist_fontsize = 12\n   fontsize = 14\n";
  std::string path = start_with(rc);
  ASSERT_TRUE(change("fontsize", "16"));
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "# sizes\nlist_fontsize = 12\n   fontsize = 16\n");
  // The first write leaves the text as it was loaded in path + ".bak".
  EXPECT_EQ(read_file(path + ".bak"), rc);
  EXPECT_EQ(BufferView::default_font_size, 16);

  // Undo puts back both the running value and the pending file text; the file itself changes only
  // on the next update().
  ASSERT_TRUE(ConfigFile::undo());
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), rc);
  EXPECT_EQ(BufferView::default_font_size, 14);
  ASSERT_TRUE(ConfigFile::redo());
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "# sizes\nlist_fontsize = 12\n   fontsize = 16\n");
  EXPECT_EQ(BufferView::default_font_size, 16);

  // Two changes, two undos, then a new change: nothing is left to redo.
  ASSERT_TRUE(change("list_fontsize", "10"));
  // The first undo takes back list_fontsize 10 and the second takes back the redone fontsize 16,
  // so fontsize is 14 and list_fontsize is 12 again.
  ASSERT_TRUE(ConfigFile::undo());
  ASSERT_TRUE(ConfigFile::undo());
  EXPECT_EQ(BufferView::default_font_size, 14);
  EXPECT_EQ(pending_options.list_font_size, 12);
  // A new change after undos drops what could have been redone, so the redo below fails with its
  // message.
  ASSERT_TRUE(change("list_fontsize", "11"));
  EXPECT_FALSE(ConfigFile::redo());
  EXPECT_EQ(reported.back(), "Nothing more to redo");
  ASSERT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "# sizes\nlist_fontsize = 11\n   fontsize = 14\n");
  // The history now holds only the list_fontsize 11 change: one undo brings back 12, and a second
  // finds nothing.
  ASSERT_TRUE(ConfigFile::undo());
  EXPECT_FALSE(ConfigFile::undo());
  EXPECT_EQ(reported.back(), "Nothing more to undo");
  EXPECT_EQ(pending_options.list_font_size, 12);
}

// A UTF-8 startup file gets UTF-8 back whatever the characters: the value read from it is the
// value written into it.
TEST_F(ConfigFileTest, AValueOutsideLatin1IsWrittenAsUtf8AndReadBack) {
  // The comment line holds multi-byte UTF-8 and must come back byte for byte in the written file.
  std::string path = start_with("# Gr\xc3\xb6\xc3\x9f\xc3\xa9\npdf_viewer_cmd = evince\n");
  // Latin-1 letters and emojis have one-byte codes; other characters keep their UTF-8.
  const std::string value = "\xe9vince \xe6\xbc\xa2\xe5\xad\x97 \x80";
  ASSERT_TRUE(change("pdf_viewer_cmd", value.c_str())) << last_message;
  ASSERT_TRUE(ConfigFile::update());
  // Bytes of the value that are not valid UTF-8 on their own come out as multi-byte UTF-8
  // sequences, while the bytes that already were UTF-8 are copied as they are.
  EXPECT_EQ(read_file(path),
            "# Gr\xc3\xb6\xc3\x9f\xc3\xa9\npdf_viewer_cmd = \xc3\xa9vince "
            "\xe6\xbc\xa2\xe5\xad\x97 \xf0\x9f\x98\x80\n");
  // Reloading the written file must give back exactly the bytes passed to change, so the
  // conversion round-trips.
  start_with(read_file(path));
  EXPECT_EQ(std::string(pending_options.pdf_viewer_cmd), value);
}

TEST_F(ConfigFileTest, AValueTheReaderWouldRefuseChangesNothing) {
  // info_path and an empty linecomment_name are set here, so the checks below can show those
  // running values were left untouched by the refused changes.
  std::string rc = "fontsize = 14\ninfo_path = /a(5)\nlinecomment_name = \n";
  std::string path = start_with(rc);
  const struct {
    const char* option;
    const char* value;
    const char* message;
  } refused[] = {
      {"fontsize", "big", "integer value expected, got: 'big'"},
      {"lift_width", "3 4", "only one value expected, got two: '3 4'"},
      {"info_path", "/a(x)", "Bad syntax for \"info_path\", got: '/a(x)'"},
      {"selection_colour", "blue", "Bad colour specification (#rrggbb), got: 'blue'"},
      {"case_sensitive", "yes", "Value must be 'true' or 'false', got: 'yes'"},
      {"pdf_viewer_cmd", "evince \\", "a value cannot end with a backslash"},
      {"linecomment_name", "NoSuchStyle", "Unknown line comment style name"},
      // Values no font, window or timer can take.
      {"fontsize", "100000", "fontsize must be from 6 to 128, got: 100000"},
      {"fontsize", "-5", "fontsize must be from 6 to 128, got: -5"},
      {"fontsize", "0", "fontsize must be from 6 to 128, got: 0"},
      {"gui_fontsize", "5", "gui_fontsize must be from 6 to 128, got: 5"},
      {"num_columns", "0", "num_columns must be from 10 to 1000, got: 0"},
      {"alt_num_lines", "100000", "alt_num_lines must be from 2 to 500, got: 100000"},
      {"wm_x_offset", "-16385", "wm_x_offset must be from -16384 to 16384, got: -16385"},
      {"click_interval", "86400001", "click_interval must be from 0 to 86400000, got: 86400001"},
      {"wheel_acceleration", "2 101", "wheel_acceleration must be from 1 to 100, got: 101"},
      {"wheel_acceleration", "0 2", "wheel_acceleration must be from 1 to 100, got: 0"},
      {"lift_width", "99999999999", "lift_width must be from 0 to 16384, got: 99999999999"},
  };
  // Every refused value returns false with exactly the reader's own message. For
  // wheel_acceleration each of the two numbers is range-checked and the bad one is named. The
  // lift_width case shows a number too large for an int is reported with all its digits.
  for (const auto& c : refused) {
    EXPECT_FALSE(change(c.option, c.value)) << c.option;
    EXPECT_EQ(last_message, c.message) << c.option;
  }
  EXPECT_EQ(BufferView::default_font_size, 14);
  EXPECT_STREQ(pending_options.info_path, "/a(5)");
  EXPECT_STREQ(NuvMode::linecomment_name, "");
  // An unchanged value is no change either.
  EXPECT_FALSE(change("fontsize", "14"));
  EXPECT_EQ(last_message, "");
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), rc);
  EXPECT_TRUE(ConfigFile::files().empty());
}

TEST_F(ConfigFileTest, ManyFilesAndManyAppendedLinesAreAllWritten) {
  std::string path = start_with("list_fontsize = 12\n");
  // The file has no fontsize line, so each of these 120 changes is appended as a line of its own;
  // odd i gives 15 and even i gives 16.
  for (int i = 0; i < 120; i++) ASSERT_TRUE(change("fontsize", i % 2 ? "15" : "16"));
  std::vector<std::string> others;
  for (int i = 0; i < 9; i++) {
    others.push_back(write("rc" + std::to_string(i), "fontsize = 14\n"));
    ASSERT_TRUE(ConfigFile::record_change(others.back().c_str(), 1, nullptr, 0, "fontsize", false, "18", "14"));
  }
  ASSERT_TRUE(ConfigFile::update());
  std::string text = read_file(path);
  // The one original line plus 120 appended lines gives 121 newlines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 121);
  // The last change has i = 119, which is odd, so the last line is "fontsize = 15\n", 14
  // characters long.
  EXPECT_EQ(text.substr(text.size() - 14), "fontsize = 15\n");
  for (const std::string& o : others) EXPECT_EQ(read_file(o), "fontsize = 18\n");
}

TEST_F(ConfigFileTest, AModeKeyWhoseLineChangedIsNotAppendedOutsideItsBlock) {
  std::string rc = "defmode C {\n  tabsize: 4\n}\n";
  std::string path = start_with(rc);
  write(".nuvkrc", "# moved\n" + rc);
  NuvMode* c = mode("C");
  ASSERT_TRUE(c);
  int row = ModeKeys::find_key("tabsize");
  std::string message;
  EXPECT_TRUE(option_text::change_mode_key(c, row, path.c_str(), 2, "8", message));
  EXPECT_EQ(c->tabsize, 8);
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "# moved\n" + rc);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], path + " no longer sets tabsize on line 2: the change is not written into it");
}

TEST_F(ConfigFileTest, ASymlinkedPrivateFileStaysALinkWithItsMode) {
  ASSERT_EQ(mkdir((dir + "/dotfiles").c_str(), 0700), 0);
  std::string rc = "fontsize = 14\n";
  std::string target = write("dotfiles/nuvkrc", rc);
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  std::string link = dir + "/.nuvkrc";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(load_path(link.c_str())) << err;
  ASSERT_TRUE(change("fontsize", "16"));
  ASSERT_TRUE(ConfigFile::update());

  struct stat st;
  // lstat looks at the link itself: it must still be a symlink, so the new text went into the
  // target rather than replacing the link.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(target), "fontsize = 16\n");
  // The backup sits beside the link's name, holds the old text, and has no group or other
  // permission bits.
  EXPECT_EQ(read_file(link + ".bak"), rc);
  ASSERT_EQ(stat((link + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// Fails every call with EIO, so a write through safe_write_rename cannot finish and the message
// ends with "Input/output error".
int failing_rename(const char*, const char*) {
  errno = EIO;
  return -1;
}

TEST_F(ConfigFileTest, AFailedWriteLeavesTheFileAndKeepsTheChangePending) {
  std::string rc = "fontsize = 14\n";
  std::string path = start_with(rc);
  ASSERT_TRUE(change("fontsize", "16"));
  safe_write_rename = failing_rename;
  EXPECT_FALSE(ConfigFile::update());
  EXPECT_EQ(read_file(path), rc);
  ASSERT_FALSE(reported.empty());
  // The file is not marked written, so the change stays pending; restoring ::rename below lets the
  // next update() write it.
  EXPECT_EQ(reported.back(), "cannot write " + path + ": Input/output error");
  EXPECT_FALSE(ConfigFile::files()[0]->written());
  // No temporary is left beside it.
  EXPECT_EQ(system(("test $(ls -A '" + dir + "' | wc -l) -eq 3").c_str()), 0);  // rc, .bak, stderr

  safe_write_rename = ::rename;
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(read_file(path), "fontsize = 16\n");
}

TEST_F(ConfigFileTest, AFileTheUserMayNotWriteIsLeftAlone) {
  // Permission bits do not stop root, so the 0444 file could be written and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  std::string rc = "fontsize = 14\n";
  std::string path = start_with(rc);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_TRUE(change("fontsize", "16"));
  EXPECT_FALSE(ConfigFile::update());
  EXPECT_EQ(read_file(path), rc);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), "cannot write " + path + ": Permission denied");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(ConfigFileTest, AFileSizeLimitLeavesTheFileWhole) {
  // Bigger than the limit: the write fails half way (SIGXFSZ ignored, so write says EFBIG).
  std::string rc = "# " + std::string(3000, 'x') + "\nfontsize = 14\n";
  std::string path = start_with(rc);
  ASSERT_TRUE(change("fontsize", "16"));
  // The file-size limit and the ignored SIGXFSZ affect only the forked child, so the parent can
  // still read the file and run the other tests.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    bool ok = ConfigFile::update();
    // Exit 0 means update() failed and reported it, 1 means it wrongly succeeded, and 2 means it
    // failed without a report. _exit skips the test framework's exit handlers in the child.
    _exit(ok ? 1 : reported.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(path), rc);
}

TEST_F(ConfigFileTest, AFileChangedByAnotherProgramIsNotOverwritten) {
  std::string path = start_with("fontsize = 14\n");
  ASSERT_TRUE(change("fontsize", "16"));
  std::string theirs = "fontsize = 14\n# added meanwhile by another program\n";
  // The file is rewritten on disk after loading, so its contents no longer match what was read at
  // start-up.
  write(".nuvkrc", theirs);
  EXPECT_FALSE(ConfigFile::update());
  EXPECT_EQ(read_file(path), theirs);
  ASSERT_FALSE(reported.empty());
  EXPECT_NE(reported.back().find("was changed by another program"), std::string::npos);
}

TEST_F(ConfigFileTest, WithoutTheStartupFileNothingIsWritten) {
  std::string rc = "fontsize = 14\n";
  std::string path = start_with(rc);
  ConfigFile::no_write = true;
  // Both the file's and the directory's modification times are compared to the nanosecond;
  // creating a backup or a temporary file in the directory would change the directory's time.
  struct stat file_before, dir_before, file_after, dir_after;
  ASSERT_EQ(stat(path.c_str(), &file_before), 0);
  ASSERT_EQ(stat(dir.c_str(), &dir_before), 0);
  ASSERT_TRUE(change("fontsize", "16"));
  EXPECT_TRUE(ConfigFile::update());
  EXPECT_EQ(BufferView::default_font_size, 16);
  ASSERT_EQ(stat(path.c_str(), &file_after), 0);
  ASSERT_EQ(stat(dir.c_str(), &dir_after), 0);
  EXPECT_EQ(file_after.st_mtim.tv_nsec, file_before.st_mtim.tv_nsec);
  EXPECT_EQ(file_after.st_mtim.tv_sec, file_before.st_mtim.tv_sec);
  EXPECT_EQ(dir_after.st_mtim.tv_nsec, dir_before.st_mtim.tv_nsec);
  EXPECT_EQ(dir_after.st_mtim.tv_sec, dir_before.st_mtim.tv_sec);
  EXPECT_EQ(read_file(path), rc);
  // Undo still works on the running value.
  ASSERT_TRUE(ConfigFile::undo());
  EXPECT_EQ(BufferView::default_font_size, 14);
}

TEST_F(ConfigFileTest, AWriterKilledAtAnyMomentLeavesOldOrNewBytes) {
  // About 20 KB of padding makes each write long enough to be cut off part way through.
  std::string padding = "# " + std::string(20000, '-') + "\n";
  std::string old_rc = padding + "fontsize = 14\n", new_rc = padding + "fontsize = 16\n";
  std::string path = start_with(old_rc);
  // A fixed seed makes the kill times the same in every run.
  std::mt19937 random(12345);
  for (int round = 0; round < 25; round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child alternates fontsize 16 and 14 and writes each one, so at any moment the file
      // should hold either the old text or the new one.
      for (int i = 0; i < 200; i++) {
        change("fontsize", i % 2 ? "14" : "16");
        if (!ConfigFile::update()) _exit(1);
      }
      _exit(0);
    }
    // The child is killed after a random 0 to 30 ms. If it finished first, it must have exited
    // with 0, meaning every update() succeeded.
    usleep(std::uniform_int_distribution<int>(0, 30000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
    }
    std::string now = read_file(path);
    // Any mix of old and new bytes, or a cut-off file, matches neither text and fails the round.
    ASSERT_TRUE(now == old_rc || now == new_rc) << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST(ColourText, UnderlinesAndPairs) {
  // In the table, the top three bytes of a colour come out as #rrggbb. A nonzero low byte adds the
  // bracketed suffix, and a second colour adds a second #rrggbb.
  const uint32_t second = 0x13263900;
  const struct {
    uint32_t colour;
    const uint32_t* second;
    const char* text;
  } cases[] = {
      {0xff000022, nullptr, "#ff0000 [dot 2]"},
      {0x10203000, &second, "#102030 #132639"},
      {0x0000ff00, nullptr, "#0000ff"},
      {0x00ff0010, nullptr, "#00ff00 [solid 1]"},
  };
  for (const auto& c : cases) {
    char text[64];
    rgb_option2string(text, sizeof text, c.colour, c.second);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace

namespace {

TEST_F(ConfigFileTest, ModeKeysAreCheckedAsTheBlockWouldReadThem) {
  // Cpp inherits from C, and Fundamental sets its own tabsize, so the test can tell which modes a
  // change to C reaches.
  start_with(
      "styles = LineCommentStyle, StringStyle\n"
      "defmode Fundamental {\n  tabsize: 8\n}\n"
      "defmode C {\n  tabsize: 4\n  string_colour: #ff0000\n  word_delimiters: ,;\n}\n"
      "defmode Cpp : C {\n  suffix: *.cc\n}\n");
  NuvMode* c = mode("C");
  NuvMode* cpp = mode("Cpp");
  ASSERT_TRUE(c && cpp);
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } refused[] = {
      {"tabsize", "0", "tab equivalent out of range [1, 24] : 0"},
      {"priority", "12", "Mode C: priority out of range [0-9]: 12"},
      {"jump_type", "misspell, typos", "unknown spelling type: 'typos'"},
      {"user_font_offset_1", "6", "font size offset out of range [-5, +5] : 6"},
      {"string", "\"a\" \"b\" true false true", "Syntax error in open/close attr definition: 'a ... b'"},
      {"string_submode", "NoSuchMode", "Unknown mode name"},
      {"string_font", "mono bogus", "Invalid font specification"},
      {"auto_wrap", "yes", "Value must be 'true' or 'false', got : 'yes'"},
  };
  // check_mode is given the mode name "C", which appears in the priority message. Each value is
  // refused with the same text the defmode block reader gives.
  for (const auto& r : refused) {
    std::string message;
    EXPECT_FALSE(option_text::check_mode(ModeKeys::find_key(r.key), r.value, message, "C")) << r.key;
    EXPECT_EQ(message, r.message) << r.key;
  }
  // Checking records no location: Fundamental still sets tabsize on line 3.
  std::string message;
  EXPECT_FALSE(option_text::check_mode(ModeKeys::find_key("tabsize"), "0", message, "Fundamental"));
  const char* file;
  int row;
  EXPECT_EQ(ModeKeys::get_mode_option_ln("tabsize", file, row, 0), 3);

  // Accepted values reach the modes that inherit them, not those that set their own.
  const struct {
    const char* key;
    const char* value;
  } taken[] = {{"tabsize", "6"}, {"string_colour", "#00ff00 #000080"}, {"word_delimiters", ".:"},
               {"string", "\"'\" \"'\" true true false false"}};
  for (const auto& t : taken) {
    int r = ModeKeys::find_key(t.key);
    int line = ModeKeys::get_mode_option_ln(t.key, file, row, 1);
    ASSERT_TRUE(option_text::change_mode_key(c, r, file, line ? line : 7, t.value, message)) << t.key << message;
  }
  int s = ModeKeys::string2style("StringStyle");
  for (NuvMode* m : {c, cpp}) {
    EXPECT_EQ(m->tabsize, 6);
    // "#00ff00" is stored as 0x00ff0000 and the second colour "#000080" goes into pdf_colours, for
    // C and for the inheriting Cpp alike.
    EXPECT_EQ(m->colours[s], 0x00ff0000u);
    EXPECT_EQ(m->pdf_colours[s], 0x00008000u);
    // The stored delimiters have " \t\n" put in front of the given ".:", but mode_value below
    // gives back only ".:".
    EXPECT_STREQ(m->word_delimiters, " \t\n.:");
    EXPECT_STREQ(m->region_start[s], "'");
    EXPECT_EQ(m->region_flags[s], 3);
  }
  EXPECT_EQ(mode("Fundamental")->tabsize, 8);
  EXPECT_EQ(option_text::mode_value(cpp, ModeKeys::find_key("word_delimiters")), ".:");
  EXPECT_EQ(option_text::mode_value(cpp, ModeKeys::find_key("string_colour")), "colour");
}

}  // namespace
