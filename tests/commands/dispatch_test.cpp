#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_home.h"
#include "commands/keymap.h"
#include "commands/macro.h"
#include "widget/key_codes.h"
#include "../support/gap_probe.h"

namespace fs = std::filesystem;

namespace {

using namespace keys;

const int kUnbound = kCtrlRightBracket;   // bound to nothing

const unsigned char* U(const char* s) { return (const unsigned char*)s; }

// Each test types into a fresh pane of the default keymap, in a home directory of its own
// (for the undo logs), with the status-line messages logged to a file.
class DispatchTest : public testing::Test, public TempHome {
protected:
  void SetUp() override {
    ASSERT_TRUE(enter_home("nuvk-dispatch"));
    NuvWidget::init_command_table();
    saved_default = NuvWidget::default_trans_table;
    w = new NuvWidget(0, 0, 600, 400, false, nullptr);
  }
  void TearDown() override {
    delete w;
    NuvWidget::default_trans_table = saved_default;
    NuvWidget::delete_keymap(test_keymap);
    NuvWidget::macro.clear();
    edit_options.checkpoint_interval = 0;
    file_options.dir_umask = nullptr;
    leave_home();
  }

  void type(std::initializer_list<int> keys) {
    for (int k : keys) w->key_to_command(k);
  }
  void type(const char* keys) {
    for (const char* k = keys; *k; k++) w->key_to_command((unsigned char)*k);
  }
  std::string text() const { return buffer_text(w->buffer); }
  void set_text(const char* s, int cursor) {
    w->value(U(s));
    w->move_point_to(w->buf_start + cursor);
  }
  // Types with a keymap of the given bindings over the default one.
  void use_keymap(const char* bindings) {
    NuvWidget::delete_keymap(test_keymap);
    test_keymap = NuvWidget::duplicate_keymap(saved_default);
    NuvWidget::override_keymap(bindings, test_keymap);
    NuvWidget::default_trans_table = test_keymap;
  }
  void drop_keymap() {
    NuvWidget::default_trans_table = saved_default;
    NuvWidget::delete_keymap(test_keymap);
    test_keymap = nullptr;
  }
  void clear_messages() { unlink(msg_path.c_str()); }

  NuvWidget* w = nullptr;
  NuvMap* saved_default = nullptr;
  NuvMap* test_keymap = nullptr;
};

// Numeric arguments and octal codes typed as keys are key cases in tests/keys.

TEST_F(DispatchTest, TypedArgumentIsFlaggedForOneCommand) {
  static bool typed_seen;
  typed_seen = false;
  w->after_paste_cb = [](NuvWidget* v, int, int, int) { typed_seen = v->dispatch->numarg_typed; };
  type({kCtrlU, 'a'});
  EXPECT_FALSE(typed_seen);
  type({kEsc, '5', 'a'});
  EXPECT_TRUE(typed_seen);
  EXPECT_FALSE(w->dispatch->numarg_typed);
  type("a");
  EXPECT_FALSE(typed_seen);
}

// Numeric arguments stop at the most lines a buffer can hold instead of overflowing, and a
// count of any size goes into the buffer as one insertion.
TEST_F(DispatchTest, ArgumentsSaturateAndCountsInsertOnce) {
  type({kEsc, '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9'});
  EXPECT_EQ(w->dispatch->numarg, NuvWidget::kMaxNumarg);
  EXPECT_EQ(last_message(), "Esc-" + std::to_string(BufferView::kMaxBufferSize));
  type({kCtrlG});
  type({kEsc, '1', '2', '3', '4', '5', '6', '7'});
  EXPECT_EQ(last_message(), "Esc-1234567");
  type({kCtrlG});
  for (int i = 0; i < 17; i++) type({kCtrlU});
  EXPECT_EQ(w->dispatch->numarg, NuvWidget::kMaxNumarg);
  type({kCtrlG});
  int edits = w->edit_count;
  type({kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, kCtrlU, 'x'});
  EXPECT_EQ(text().size(), 1048576u);
  EXPECT_EQ(w->edit_count, edits + 1);
}

// No edit makes the text longer than the largest file the editor opens: typed, counted,
// yanked, inserted from a file or replaced, the edit that would pass it is refused whole and
// says why; what stays in is saved and opens again.
TEST_F(DispatchTest, EditsPastTheLargestFileAreRefused) {
  struct Limit {
    int64_t saved = BufferView::max_text;
    ~Limit() { BufferView::max_text = saved; }
  } limit;
  BufferView::max_text = 20;
  const std::string refused =
      "Not done: the text would pass 20 bytes, the largest file the editor opens";
  struct Case {
    const char* name;
    std::vector<int> keys;
    const char* after;   // null: refused, the text unchanged
  };
  const Case cases[] = {
      {"typed up to the limit", {'a', 'b'}, "012345678901234567ab"},
      {"typed past it", {'a', 'b', 'c'}, nullptr},
      {"counted", {kEsc, '3', 'x'}, nullptr},
      {"counted newlines", {kEsc, '3', kReturn}, nullptr},
      {"yanked", {kCtrlA, kCtrlK, kCtrlY, kCtrlY}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_text("012345678901234567", 18);
    clear_messages();
    for (int k : c.keys) w->key_to_command(k);
    if (c.after) {
      EXPECT_EQ(text(), c.after);
    } else {
      EXPECT_EQ(last_message(), refused);
      EXPECT_LE(w->length(), 20);
    }
  }

  set_text("012345678901234567", 18);
  const unsigned char* at = w->buf_start + 2;
  EXPECT_FALSE(w->replace((unsigned char*)at, 1, U("abcd"), 4));
  EXPECT_EQ(text(), "012345678901234567");
  EXPECT_TRUE(w->replace((unsigned char*)at, 1, U("abc"), 3));
  EXPECT_EQ(text(), "01abc345678901234567");

  const std::string path = home + "/five";
  std::ofstream(path) << "12345";
  set_text("0123456789012345", 16);
  clear_messages();
  FILE* fp = fopen(path.c_str(), "rb");
  ASSERT_TRUE(fp);
  EXPECT_FALSE(w->insert_file(fp, path.c_str(), false));
  fclose(fp);
  EXPECT_EQ(text(), "0123456789012345");
  EXPECT_NE(last_message().find("too large"), std::string::npos) << last_message();

  // The longest text there may be is saved and loaded back whole.
  set_text("01234567890123456789", 0);
  const std::string full = home + "/full";
  ASSERT_TRUE(w->save_file(full.c_str()));
  EXPECT_EQ(fs::file_size(full), 20u);
  NuvWidget* again = new NuvWidget(0, 0, 600, 400, false, nullptr);
  EXPECT_TRUE(again->load_file(full.c_str()));
  EXPECT_EQ(again->length(), 20);
  delete again;
}

TEST_F(DispatchTest, OverwriteModeStopsAtTheLineEnd) {
  set_text("abc\ndef", 1);
  w->drawing.overwrite_mode = true;
  type({kEsc, '5', 'x'});
  EXPECT_EQ(text(), "axxxxx\ndef");
  EXPECT_EQ(w->point - w->buf_start, 6);
}

TEST_F(DispatchTest, PrefixKeysAndUnboundKeys) {
  const struct {
    const char* what;
    std::vector<int> keys;
    std::vector<std::string> messages;
  } cases[] = {
      {"unbound key", {kUnbound}, {"Invalid Command"}},
      {"unbound after ^X", {kCtrlX, 'q'}, {"^X", "Invalid Command"}},
      {"unbound after Esc", {kEsc, '!'}, {"Esc-", "Invalid Command"}},
      {"^S then a key under it", {kCtrlS, 11}, {"^S", "This project does not exist."}},
      {"^X then a key under it", {kCtrlX, 4}, {"^X", "No personal dictionary in the Fundamental mode"}},
      {"unbound Meta key", {kMetaBase + 'J'}, {"Invalid Command"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_text("abc", 1);
    clear_messages();
    for (int k : c.keys) w->key_to_command(k);
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(w->point - w->buf_start, 1);
    EXPECT_EQ(w->dispatch->submode, NuvWidget::kSubmodeNormal);
    type("z");   // the next key is looked up from the top again
    EXPECT_EQ(text(), "azbc");
  }
}

TEST_F(DispatchTest, EditingPreambleRefusals) {
  set_text("abc", 1);
  w->read_only = true;
  type("x");
  EXPECT_EQ(text(), "abc");
  w->read_only = false;

  set_text("a\nb", 1);
  w->attr_start[1] = 1;   // a comparison filler line
  type("x");
  EXPECT_EQ(text(), "a\nb");

  set_text("abcd", 1);
  w->sel_start = w->buf_start + 1;
  w->sel_end = w->buf_start + 3;
  w->sel_shown = 1;
  type("x");
  EXPECT_EQ(text(), "axd");
}

TEST_F(DispatchTest, OneCommandStatesAreCleared) {
  set_text("abcd", 1);
  w->sel_start = w->buf_start + 1;
  w->sel_end = w->buf_start + 2;
  w->sel_shown = 1;
  w->dispatch->keep_selection = true;
  type({kUnbound});
  EXPECT_TRUE(w->sel_shown);   // kept for one more command
  EXPECT_FALSE(w->dispatch->keep_selection);
  type({kUnbound});
  EXPECT_FALSE(w->sel_shown);

  w->dispatch->highlight_age = 1;
  w->hl_start = w->buf_start;
  w->hl_end = w->buf_start + 2;
  w->highlight_string((unsigned char*)"ab");   // as a search shows its matches
  ASSERT_EQ(w->attr_start[0], 7 << 5);
  type({kUnbound});
  EXPECT_EQ(w->dispatch->highlight_age, 0);
  EXPECT_NE(w->hl_start, nullptr);
  type({kUnbound});
  EXPECT_EQ(w->dispatch->highlight_age, -1);
  EXPECT_EQ(w->hl_start, nullptr);
  EXPECT_EQ(w->attr_start[0], 0);

  w->dispatch->kill_append = 1;
  w->search_state.search_case_sensitive = false;
  type({kUnbound});
  EXPECT_EQ(w->dispatch->kill_append, 0);
  EXPECT_TRUE(w->search_state.search_case_sensitive);
}

// The states one command may hand to the next survive only the commands whose row says so;
// any other command ends them.
TEST_F(DispatchTest, OnlyTheNamedCommandsKeepTheStatesOfTheOneBefore) {
  enum State { kKillAppend, kFoundHighlight, kMacroStep };
  const struct {
    const char* command;
    State state;
    bool kept;
  } cases[] = {
      // a kill-line after a kill-line: the kill command tests
      {"forward-char", kKillAppend, false},
      {"yank-previous", kKillAppend, false},
      {"next-underlined-word", kFoundHighlight, true},
      {"prev-underlined-word", kFoundHighlight, true},
      {"forward-char", kFoundHighlight, false},
      {"end-word", kFoundHighlight, false},
      // kept: the command is a step of the macro being learned
      {"forward-char", kMacroStep, true},
      {"insert-string(xy)", kMacroStep, true},
      {"multiplier", kMacroStep, false},
      {"repeat-command", kMacroStep, false},
  };
  const bool highlight_all = search_options.highlight_all_found;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.state));
    use_keymap((std::string("^A ") + c.command + "\n").c_str());
    set_text("ab cd ab\nef\n", 0);
    w->dispatch->kill_append = c.state == kKillAppend;
    search_options.highlight_all_found = c.state == kFoundHighlight;
    if (c.state == kFoundHighlight) {
      w->highlight_string((unsigned char*)"ab");   // as a search shows its matches
      w->dispatch->highlight_age = 0;
      ASSERT_NE(w->attr_start[0], 0);
    }
    NuvWidget::macro.clear();
    w->dispatch->recording_macro = c.state == kMacroStep;
    type({1});
    switch (c.state) {
      case kKillAppend: EXPECT_EQ(w->dispatch->kill_append != 0, c.kept); break;
      case kFoundHighlight: EXPECT_EQ(w->attr_start[6] != 0, c.kept); break;
      case kMacroStep:   // a step left out neither joins the macro nor ends the learning
        EXPECT_EQ(NuvWidget::macro.length(), c.kept ? 1 : 0);
        EXPECT_TRUE(w->dispatch->recording_macro);
        break;
    }
    w->dispatch->recording_macro = false;
    w->dispatch->numarg = 1;
    drop_keymap();
  }
  search_options.highlight_all_found = highlight_all;
}

// A bound text runs through insert-string; the recorded step keeps its own copy, so freeing
// the keymap leaves repeat and macros intact.
TEST_F(DispatchTest, RecordedStepsOwnTheirText) {
  use_keymap("^A insert-string(hello)\n");
  const char* bound = (const char*)test_keymap[1].arg;
  w->dispatch->recording_macro = true;
  type({1});
  EXPECT_EQ(text(), "hello");
  EXPECT_EQ(w->dispatch->last_step.op, &NuvWidget::insert_string_cmd);
  EXPECT_EQ(w->dispatch->last_step.numarg, 5);
  EXPECT_NE(w->dispatch->last_step.arg, (void*)bound);
  ASSERT_EQ(NuvWidget::macro.length(), 1);
  EXPECT_NE(NuvWidget::macro.step(0).arg, (void*)bound);
  EXPECT_NE(NuvWidget::macro.step(0).arg, w->dispatch->last_step.arg);
  drop_keymap();

  EXPECT_STREQ((const char*)w->dispatch->last_step.arg, "hello");
  NuvWidget* v = w;
  NuvWidget::Command repeat = v->dispatch->last_step.op;
  int n = v->dispatch->last_step.numarg;
  void* a = v->dispatch->last_step.arg;
  bool again = (v->*repeat)(n, a);
  EXPECT_TRUE(again);
  EXPECT_EQ(text(), "hellohello");
  const NuvWidget::CommandStep& step = NuvWidget::macro.step(0);
  EXPECT_STREQ((const char*)step.arg, "hello");

  // a step set from its own text survives
  w->dispatch->last_step.set(w->dispatch->last_step.op, w->dispatch->last_step.numarg,
                            w->dispatch->last_step.arg);
  EXPECT_STREQ((const char*)w->dispatch->last_step.arg, "hello");
}

TEST_F(DispatchTest, MacroLearning) {
  w->dispatch->recording_macro = true;
  type({kCtrlU, 'x'});
  type({kCtrlQ, '1', '0', '1'});
  ASSERT_EQ(NuvWidget::macro.length(), 2);   // neither ^U nor ^Q is a step of its own
  EXPECT_EQ(NuvWidget::macro.step(0).op, &NuvWidget::self_insert);
  EXPECT_EQ(NuvWidget::macro.step(0).numarg, 4);
  EXPECT_EQ(NuvWidget::macro.step(0).arg, NuvWidget::key_arg('x'));
  EXPECT_EQ(NuvWidget::macro.step(1).numarg, 1);
  EXPECT_EQ(NuvWidget::macro.step(1).arg, NuvWidget::key_arg('A'));
  EXPECT_TRUE(w->dispatch->recording_macro);

  type({kCtrlF});   // fails: learning ends and the macro is gone
  EXPECT_FALSE(w->dispatch->recording_macro);
  EXPECT_EQ(NuvWidget::macro.length(), 0);
  EXPECT_EQ(last_message(), "Error during macro collection");

  // A macro has no bound on its steps but memory.
  w->dispatch->recording_macro = true;
  for (int i = 0; i < 3000; i++) type("a");
  EXPECT_TRUE(w->dispatch->recording_macro);
  EXPECT_EQ(NuvWidget::macro.length(), 3000);
  EXPECT_EQ(NuvWidget::macro.step(2999).arg, NuvWidget::key_arg('a'));
  w->dispatch->recording_macro = false;
  NuvWidget::macro.clear();
}

TEST_F(DispatchTest, InsertStringNeedsItsText) {
  set_text("ab", 1);
  EXPECT_FALSE(w->insert_string_cmd(3, nullptr));
  EXPECT_FALSE(w->insert_string_cmd(3, NuvWidget::key_arg('x')));
  EXPECT_FALSE(w->insert_string_cmd(0, (void*)"xyz"));
  EXPECT_TRUE(w->insert_string_cmd(10, (void*)"xyz"));   // never past the text's end
  EXPECT_EQ(text(), "axyzb");
  w->no_newline = true;
  EXPECT_FALSE(w->insert_string_cmd(3, (void*)"x\ny"));
  EXPECT_EQ(text(), "axyzb");
}

// ---- the checkpoint file

class CheckpointTest : public DispatchTest {
protected:
  void SetUp() override {
    DispatchTest::SetUp();
    char tmpl[] = "/tmp/nuvk-checkpoint-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    char* real = realpath(tmpl, nullptr);
    dir = real;
    free(real);
    saved_umask = umask(022);
  }
  void TearDown() override {
    umask(saved_umask);
    std::error_code ec;
    fs::remove_all(dir, ec);
    DispatchTest::TearDown();
  }
  void name_file(const std::string& path) {
    free(w->file_name);
    w->file_name = strdup(path.c_str());
    w->file_name_len = (int)path.size();
  }
  int files_in(const std::string& d) {
    int n = 0;
    for (auto& e : fs::directory_iterator(d)) n += e.is_regular_file();
    return n;
  }

  std::string dir;
  mode_t saved_umask = 022;
};

TEST_F(CheckpointTest, WrittenEveryIntervalEdits) {
  std::string path = dir + "/notes.txt";
  name_file(path);
  edit_options.checkpoint_interval = 3;
  type("ab");
  EXPECT_FALSE(fs::exists(path + "#"));
  type("c");
  EXPECT_EQ(read_bytes(path + "#"), "abc");
  EXPECT_EQ(last_message(), "auto saved in '" + path + "#'");
  type("de");
  EXPECT_EQ(read_bytes(path + "#"), "abc");
  type("f");
  EXPECT_EQ(read_bytes(path + "#"), "abcdef");
  EXPECT_EQ(files_in(dir), 1);   // no temporary file left
  EXPECT_FALSE(fs::exists(path));   // the file itself is not written
  EXPECT_TRUE(w->modified);
  struct stat st;
  ASSERT_EQ(stat((path + "#").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(CheckpointTest, NeverWrittenWhenOff) {
  std::string path = dir + "/notes.txt";
  name_file(path);
  edit_options.checkpoint_interval = 0;
  type("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(files_in(dir), 0);
}

TEST_F(CheckpointTest, BufferWithoutName) {
  edit_options.checkpoint_interval = 2;
  type("ab");
  EXPECT_EQ(last_message(), "Cannot auto-save the buffer: no filename provided");
}

// A failed checkpoint says why and leaves the count of edits alone: the next command tries
// again.
TEST_F(CheckpointTest, FailureIsReportedAndRetried) {
  std::string sub = dir + "/later";
  std::string path = sub + "/notes.txt";
  name_file(path);
  edit_options.checkpoint_interval = 2;
  type("ab");
  EXPECT_EQ(last_message(), "Cannot auto-save in '" + path + "#': No such file or directory");
  ASSERT_TRUE(fs::create_directory(sub));
  type("c");
  EXPECT_EQ(read_bytes(path + "#"), "abc");
  EXPECT_EQ(files_in(sub), 1);
}

// The checkpoint holds the file's text: it takes the file's permissions, never wider ones.
TEST_F(CheckpointTest, TakesTheModeOfTheFile) {
  const mode_t modes[] = {0600, 0640, 0664};
  for (mode_t m : modes) {
    SCOPED_TRACE(m);
    std::string path = dir + "/private" + std::to_string(m) + ".txt";
    write_bytes(path, "");
    ASSERT_EQ(chmod(path.c_str(), m), 0);
    name_file(path);
    edit_options.checkpoint_interval = 1;
    type("a");
    struct stat st;
    ASSERT_EQ(stat((path + "#").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, m);
  }
}

TEST_F(CheckpointTest, DirectoryMaskGivesTheMode) {
  std::string path = dir + "/notes.txt";
  name_file(path);
  std::string masks = "/nowhere(077):" + dir + "(027)";
  file_options.dir_umask = (char*)masks.c_str();
  edit_options.checkpoint_interval = 1;
  type("a");
  struct stat st;
  ASSERT_EQ(stat((path + "#").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(umask(022), 022u);   // the process mask was left alone
}

}  // namespace
