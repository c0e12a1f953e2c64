#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../prompt/dialog_script.h"
#include "harness.h"
#include "screen_shot.h"
#include "shared_display.h"
#include "prompt/query.h"
#include "shell/file_info.h"
#include "shell/nuv_edit.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// The file commands on editor windows built in this process (the questions answered by keys
// typed into the window's prompt), then through the real program.

namespace {

using namespace keys;

template <typename T>
struct Scoped {
  T& ref;
  T old;
  Scoped(T& r, T v) : ref(r), old(r) { ref = v; }
  ~Scoped() { ref = old; }
};

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

int open_fds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

int window_count() {
  int n = 0;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) n++;
  return n;
}

// Types into the window's prompt as keys typed there do.
void type(NuvEdit* w, const std::string& keys) {
  for (unsigned char c : keys) w->query->entry->key_to_command(c);
}

// A directory nobody may write into, root included (root ignores the permission bits: the
// immutable attribute stops it). False when that cannot be had here.
bool make_unwritable(const std::string& dir) {
  if (chmod(dir.c_str(), 0555) != 0) return false;
  if (geteuid() != 0) return true;
  std::string cmd = "chattr +i '" + dir + "' 2>/dev/null";
  return system(cmd.c_str()) == 0;
}

void make_writable(const std::string& dir) {
  if (geteuid() == 0) {
    std::string cmd = "chattr -i '" + dir + "' 2>/dev/null";
    if (system(cmd.c_str()) != 0) return;
  }
  chmod(dir.c_str(), 0755);
}

class FileCommands : public ::testing::Test {
protected:
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    log = shared_session().path("file_commands.log");
    setenv("NUVK_MESSAGE_LOG", log.c_str(), 1);
    E2eSession::write_file(log, "");
    win = new NuvEdit(60, 12, -1, -1, 0);
    pane = win->pane;
  }
  void TearDown() override {
    close_all_windows();
    unsetenv("NUVK_MESSAGE_LOG");
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = shared_session().path(name);
    E2eSession::write_file(p, text);
    return p;
  }
  std::string messages() const { return E2eSession::read_file(log); }
  bool said(const std::string& line) const {
    return ("\n" + messages()).find("\n" + line + "\n") != std::string::npos;
  }
  // Runs a command bound without text, its questions answered by the script.
  bool run(NuvWidget* w, NuvWidget::Command op, int numarg, DialogScript& s) {
    s.start();
    return (w->*op)(numarg, NuvWidget::key_arg(0));
  }
  bool run_with(NuvWidget* w, NuvWidget::Command op, int numarg, const std::string& path) {
    return (w->*op)(numarg, (void*)path.c_str());
  }

  std::string log;
  NuvEdit* win = nullptr;
  NuvWidget* pane = nullptr;
};

TEST_F(FileCommands, LoadNamesTheBufferAndSaysTheCharset) {
  std::string p = file("plain.txt", "hello\nworld\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_EQ(text_of(pane), "hello\nworld\n");
  EXPECT_STREQ(pane->file_name, p.c_str());
  EXPECT_STREQ(pane->short_name, "~/plain.txt");
  EXPECT_STREQ(win->win->label(), "~/plain.txt");
  EXPECT_FALSE(pane->modified);
  EXPECT_TRUE(said("ASCII text"));

  std::string dos = file("dos.txt", "a\r\nb\r\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, dos));
  EXPECT_TRUE(said("ASCII text with CR+LF line terminators"));
  EXPECT_STREQ(pane->cur_dir, "~");
}

TEST_F(FileCommands, LoadRefusesWhatItCannotLoadAndClosesWhatItOpened) {
  std::string p = file("keep.txt", "kept\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  int fds = open_fds();

  std::string missing = shared_session().path("nothing-here.txt");
  EXPECT_FALSE(run_with(pane, &NuvWidget::load_file_cmd, 1, missing));
  EXPECT_TRUE(said("File not found: nothing-here.txt"));
  std::string dir = shared_session().path("a_directory");
  mkdir(dir.c_str(), 0755);
  EXPECT_FALSE(run_with(pane, &NuvWidget::load_file_cmd, 1, dir));
  std::string fifo = shared_session().path("a_fifo");
  mkfifo(fifo.c_str(), 0644);
  EXPECT_FALSE(run_with(pane, &NuvWidget::load_file_cmd, 0, fifo));   // and it does not block
  EXPECT_EQ(text_of(pane), "kept\n");
  EXPECT_STREQ(pane->file_name, p.c_str());
  EXPECT_EQ(open_fds(), fds);

  // With 0 a file that does not exist names the buffer (a new file); the text stays.
  EXPECT_FALSE(run_with(pane, &NuvWidget::load_file_cmd, 0, missing));
  EXPECT_STREQ(pane->file_name, missing.c_str());
  EXPECT_EQ(text_of(pane), "kept\n");
  EXPECT_EQ(open_fds(), fds);
}

TEST_F(FileCommands, LoadAsksBeforeReplacingAModifiedBuffer) {
  std::string p = file("other.txt", "other\n");
  pane->insert_string((const unsigned char*)"precious", 8);
  ASSERT_TRUE(pane->modified);
  int fds = open_fds();
  std::string question;
  DialogScript s;
  s.add([&] {
     question = win->query->label_box->label();
     type(win, "n");
   }).add([&] { type(win, "\r"); });
  s.start();
  EXPECT_FALSE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_EQ(question, "Modified buffer, replace it? [Y/n]");
  EXPECT_EQ(text_of(pane), "precious");
  EXPECT_TRUE(pane->modified);
  EXPECT_EQ(open_fds(), fds);

  DialogScript yes;
  yes.add([&] { win->query->entry->key_to_command(kReturn); });   // the default: Yes
  yes.start();
  EXPECT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_EQ(text_of(pane), "other\n");
}

TEST_F(FileCommands, FileEditedInAnotherWindowIsShownThere) {
  std::string p = file("shared.txt", "one\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  NuvEdit* second = new NuvEdit(60, 12, -1, -1, 0);
  NuvWidget* other = second->pane;
  other->insert_string((const unsigned char*)"mine", 4);

  EXPECT_FALSE(run_with(other, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_TRUE(said("File already being edited here!"));
  EXPECT_EQ(text_of(other), "mine");
  EXPECT_EQ(other->file_name, nullptr);
  EXPECT_EQ(window_count(), 2);

  // With 0 the asking window closes (its modified buffer asks first: yes).
  DialogScript s;
  s.add([&] { type(second, "y\r"); });
  s.start();
  EXPECT_FALSE(run_with(other, &NuvWidget::load_file_cmd, 0, p));
  EXPECT_EQ(window_count(), 1);
  EXPECT_EQ(NuvEdit::the_windows, win);
}

TEST_F(FileCommands, MultipleEditLoadsReadOnly) {
  Scoped<bool> multiple(file_options.multiple_edit, true);
  std::string p = file("twice.txt", "two\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  NuvEdit* second = new NuvEdit(60, 12, -1, -1, 0);
  ASSERT_TRUE(run_with(second->pane, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_TRUE(second->pane->read_only);
  EXPECT_FALSE(pane->read_only);
  EXPECT_TRUE(said("File '~' already being edited"));
}

TEST_F(FileCommands, RawLoadKeepsTheBytesInFundamental) {
  std::string p = file("raw.bin", std::string("a\xe9\r\n", 4));
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 4, p));
  EXPECT_EQ(pane->mode, NuvWidget::fundamental_mode);
  EXPECT_TRUE(pane->octal);
  EXPECT_EQ(pane->length(), 4);
  EXPECT_TRUE(said("Binary Data"));
}

// A mode asking for UTF-8 changes the character set only: the gzip bit stays, so the file is
// saved compressed again.
TEST_F(FileCommands, Utf8ModeKeepsTheCompression) {
  Scoped<bool (*)(NuvMode*)> hook(NuvWidget::mode_utf8_charset, [](NuvMode*) { return true; });
  std::string p = shared_session().path("packed.txt.gz");
  gzFile gz = gzopen(p.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzputs(gz, "plain text\n");
  ASSERT_EQ(gzclose(gz), Z_OK);
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  EXPECT_EQ(pane->file_flags & 7, NuvWidget::kFileUtf8);
  EXPECT_TRUE(pane->file_flags & NuvWidget::kFileGzip);
  EXPECT_TRUE(pane->utf8_file);
  EXPECT_TRUE(said("UTF8 Unicode text"));

  pane->insert_string((const unsigned char*)"more ", 5);
  EXPECT_FALSE(pane->save_same_file(1, NuvWidget::key_arg(0)));
  EXPECT_FALSE(pane->modified);
  std::string bytes = E2eSession::read_file(p);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ((unsigned char)bytes[0], 0x1f);   // still gzip
  EXPECT_EQ((unsigned char)bytes[1], 0x8b);
}

TEST_F(FileCommands, InsertFileIsOneUndoStep) {
  std::string p = file("part.txt", "PART");
  pane->open_command_block(false);
  pane->insert_string((const unsigned char*)"typed ", 6);
  ASSERT_TRUE(run_with(pane, &NuvWidget::insert_file, 1, p));
  EXPECT_EQ(text_of(pane), "typed PART");
  bool file_event;
  ASSERT_TRUE(pane->undo_block(file_event));
  EXPECT_EQ(text_of(pane), "typed ");

  pane->read_only = true;
  EXPECT_FALSE(run_with(pane, &NuvWidget::insert_file, 1, p));
  EXPECT_EQ(text_of(pane), "typed ");
}

// write-file chosen through the prompt: an existing file asks first; after the save, undo
// puts the old content of that file back.
TEST_F(FileCommands, WriteFileOverAnExistingFileAsksAndUndoBringsItBack) {
  std::string mine = file("mine.txt", "mine\n");
  std::string target = file("zz_target.txt", "old bytes\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, mine));
  std::string question;
  DialogScript no;
  // The prompt lists the buffer's directory (the home directory); "z" Tab completes the name.
  no.add([&] { type(win, "z\t"); })
      .add([&] { win->query->entry->key_to_command(kReturn); })
      .add([&] {
        question = win->query->label_box->label();
        type(win, "n\r");
      });
  EXPECT_FALSE(run(pane, &NuvWidget::write_file, 1, no));
  EXPECT_EQ(question, "File exists, overwrite it? [Y/n]");
  EXPECT_EQ(E2eSession::read_file(target), "old bytes\n");
  EXPECT_STREQ(pane->file_name, mine.c_str());

  DialogScript yes;
  yes.add([&] { type(win, "z\t"); })
      .add([&] { win->query->entry->key_to_command(kReturn); })
      .add([&] { win->query->entry->key_to_command(kReturn); });
  run(pane, &NuvWidget::write_file, 1, yes);
  EXPECT_EQ(E2eSession::read_file(target), "mine\n");
  EXPECT_STREQ(pane->file_name, target.c_str());
  EXPECT_STREQ(pane->short_name, "~/zz_target.txt");
  EXPECT_FALSE(pane->modified);

  bool file_event = false;
  for (int i = 0; i < 4 && E2eSession::read_file(target) != "old bytes\n"; i++)
    if (!pane->undo_block(file_event)) break;
  EXPECT_EQ(E2eSession::read_file(target), "old bytes\n");
  EXPECT_TRUE(said("Retrieving: zz_target.txt"));
  EXPECT_STREQ(pane->file_name, mine.c_str());
}

TEST_F(FileCommands, WriteIntoAReadOnlyDirectoryIsRefused) {
  std::string dir = shared_session().path("locked");
  mkdir(dir.c_str(), 0755);
  if (!make_unwritable(dir)) {
    make_writable(dir);
    GTEST_SKIP() << "no way to make a directory unwritable here";
  }
  std::string p = file("before.txt", "text\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  pane->insert_string((const unsigned char*)"x", 1);
  EXPECT_FALSE(run_with(pane, &NuvWidget::write_file, 1, dir + "/new.txt"));
  bool exists = access((dir + "/new.txt").c_str(), F_OK) == 0;
  // A writable file inside it is written in place.
  make_writable(dir);
  std::string inside = dir + "/inside.txt";
  E2eSession::write_file(inside, "in\n");
  pane->modify_buffer(false);
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, inside));
  pane->insert_string((const unsigned char*)"y", 1);
  ASSERT_TRUE(make_unwritable(dir));
  EXPECT_FALSE(pane->save_same_file(1, NuvWidget::key_arg(0)));
  EXPECT_FALSE(pane->modified);
  make_writable(dir);
  EXPECT_FALSE(exists);
  EXPECT_TRUE(said("Cannot create the file (access denied)"));
  EXPECT_STREQ(pane->file_name, inside.c_str());
  EXPECT_EQ(E2eSession::read_file(inside), "yin\n");
}

TEST_F(FileCommands, DirUmaskGivesTheModeOfANewFile) {
  std::string dir = shared_session().path("um");
  mkdir(dir.c_str(), 0755);
  char option[] = "~/um(077)";
  Scoped<char*> umasks(file_options.dir_umask, option);
  mode_t before = umask(022);
  pane->insert_string((const unsigned char*)"secret\n", 7);
  run_with(pane, &NuvWidget::write_file, 1, dir + "/new.txt");
  mode_t after = umask(before);
  struct stat st;
  ASSERT_EQ(stat((dir + "/new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(after, 022u);   // put back
}

TEST_F(FileCommands, SaveAfterAnotherProgramChangedTheFileAsks) {
  std::string p = file("changed.txt", "first\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  pane->insert_string((const unsigned char*)"edit ", 5);
  E2eSession::write_file(p, "by another program\n");
  struct utimbuf times = {(time_t)(pane->mtime + 10), (time_t)(pane->mtime + 10)};
  ASSERT_EQ(utime(p.c_str(), &times), 0);

  // The other program's text is lost by a yes: a bare Return is a no.
  std::string question;
  for (const char* answer : {"n\r", "\r"}) {
    DialogScript no;
    no.add([&] {
        question = win->query->label_box->label();
        type(win, answer);
      });
    EXPECT_FALSE(run(pane, &NuvWidget::save_same_file, 1, no));
    EXPECT_EQ(question, "Modified by another app, overwrite? [y/N]");
    EXPECT_TRUE(said("File not overwritten"));
    EXPECT_EQ(E2eSession::read_file(p), "by another program\n");
    EXPECT_TRUE(pane->modified);
  }

  DialogScript yes;
  yes.add([&] { type(win, "y\r"); });
  run(pane, &NuvWidget::save_same_file, 1, yes);
  EXPECT_EQ(E2eSession::read_file(p), "edit first\n");
  EXPECT_FALSE(pane->modified);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(pane->mtime, (int64_t)st.st_mtime);
}

// The file was deleted by another program: the question says so, a no keeps the disk as it
// is, a yes writes the buffer there again.
TEST_F(FileCommands, SaveAfterTheFileWasDeletedAsks) {
  std::string p = file("gone.txt", "first\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  pane->insert_string((const unsigned char*)"edit ", 5);
  ASSERT_EQ(unlink(p.c_str()), 0);
  std::string question;
  DialogScript no;
  no.add([&] {
      question = win->query->label_box->label();
      type(win, "\r");
    });
  EXPECT_FALSE(run(pane, &NuvWidget::save_same_file, 1, no));
  EXPECT_EQ(question, "gone.txt was deleted on disk, save it again? [y/N]");
  EXPECT_TRUE(said("File not saved"));
  EXPECT_EQ(access(p.c_str(), F_OK), -1);
  EXPECT_TRUE(pane->modified);

  DialogScript yes;
  yes.add([&] { type(win, "y\r"); });
  run(pane, &NuvWidget::save_same_file, 1, yes);
  EXPECT_EQ(E2eSession::read_file(p), "edit first\n");
  EXPECT_FALSE(pane->modified);
}

TEST_F(FileCommands, RepositoryCheckSavesToTheBackupName) {
  Scoped<bool> checking(NuvWidget::checking_repos, true);
  Scoped<NuvWidget*> head(NuvWidget::head, nullptr);
  std::string p = file("tracked.txt", "v1\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::load_file_cmd, 1, p));
  for (int i = 0; i < 2; i++) {
    pane->insert_string((const unsigned char*)"+", 1);
    pane->save_same_file(1, NuvWidget::key_arg(0));
  }
  EXPECT_EQ(E2eSession::read_file(p), "v1\n");
  EXPECT_EQ(E2eSession::read_file(p + "-bkp"), "++v1\n");
  EXPECT_EQ(NuvWidget::head, pane);
  EXPECT_EQ(pane->next_bkp, nullptr);   // linked once

  // A backup name longer than a path is refused, not cut to another name.
  std::string dir = shared_session().path("long");
  ASSERT_LT(dir.size(), 200u);
  mkdir(dir.c_str(), 0755);
  std::string longer = dir + "/" + std::string(253 - dir.size() - 1, 'f');   // 253 bytes
  E2eSession::write_file(longer, "x\n");
  NuvEdit* second = new NuvEdit(60, 12, -1, -1, 0);
  ASSERT_TRUE(run_with(second->pane, &NuvWidget::load_file_cmd, 1, longer));
  second->pane->insert_string((const unsigned char*)"y", 1);
  second->pane->save_same_file(1, NuvWidget::key_arg(0));
  EXPECT_TRUE(second->pane->modified);
  EXPECT_NE(access((longer + "-bkp").c_str(), F_OK), 0);
  EXPECT_EQ(NuvWidget::head, pane);
}

TEST_F(FileCommands, OpenFileOffersTheHistoryAndKeepsTheMarkInTheBuffer) {
  unlink(file_info_path());
  EXPECT_FALSE(pane->open_file(1, NuvWidget::key_arg(0)));
  EXPECT_TRUE(said("History empty"));

  std::string p = file("history.txt", "0123456789\n");
  FileInfoRecord rec;
  memset(&rec, 0, sizeof rec);
  snprintf(rec.path, sizeof rec.path, "%s", p.c_str());
  rec.x = 10;
  rec.y = 10;
  rec.columns = 50;
  rec.lines = 10;
  rec.position = 4;
  rec.mark = 5000;   // the file was longer when the record was written
  rec.time = (int32_t)time(nullptr);
  rec.days = 5;
  ASSERT_TRUE(write_file_info(rec));
  DialogScript s;
  s.add([&] { win->query->entry->key_to_command(kReturn); });
  ASSERT_TRUE(run(pane, &NuvWidget::open_file, 1, s));
  EXPECT_STREQ(pane->file_name, p.c_str());
  EXPECT_EQ(pane->point - pane->buf_start, 4);
  EXPECT_EQ(pane->mark(), pane->buf_end);
  unlink(file_info_path());
}

TEST_F(FileCommands, ReadFileFillsAnEmptyPane) {
  std::string p = file("read.txt", "read\n");
  ASSERT_TRUE(run_with(pane, &NuvWidget::read_file, 1, p));
  EXPECT_EQ(text_of(pane), "read\n");
  // A named pane needs a new tab.
  Scoped<NuvWidget* (*)(NuvWidget*)> tabs(NuvWidget::new_tab_hook, nullptr);
  EXPECT_FALSE(run_with(pane, &NuvWidget::read_file, 1, p));
}

TEST_F(FileCommands, UnmodifyAndBinaryDisplay) {
  pane->insert_string((const unsigned char*)"x", 1);
  EXPECT_FALSE(pane->unmodify_buffer(1, nullptr));
  EXPECT_FALSE(pane->modified);
  EXPECT_TRUE(pane->binary_display(1, nullptr));
  EXPECT_TRUE(pane->octal);
  EXPECT_TRUE(pane->binary_display(1, nullptr));
  EXPECT_FALSE(pane->octal);
}

// ---- through the real program

// The window of the session's server that shows `title`.
bool start_with(E2eSession& s, const std::string& name, const std::string& text) {
  E2eSession::write_file(s.path(name), text);
  if (s.run_nuvk({name}).status != 0) return false;
  return static_cast<bool>(s.wait_window(name));
}

TEST(FileCommandsProgram, CompletionThenReturnLoadsTheFile) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "first.txt", "first\n"));
  E2eSession::write_file(s.path("unique_target.txt"), "loaded by completion\n");
  ASSERT_TRUE(s.send_keys("first.txt", {"ctrl+x", "ctrl+f"}));
  // The prompt lists the home directory; "u" Tab completes to the one file that begins so.
  ASSERT_TRUE(s.send_keys("first.txt", {"u", "Tab"}));
  ASSERT_TRUE(s.send_keys("first.txt", {"Return"}));
  EXPECT_TRUE(s.wait_window("unique_target.txt", 5));
  EXPECT_TRUE(s.wait_message("ASCII text"));
}

TEST(FileCommandsProgram, PrefixMatchingNothingLeavesTheServerRunning) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "here.txt", "here\n"));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  // The window laid out again once the prompt went shows every key handled.
  ASSERT_TRUE(s.send_keys_to_prompt("here.txt", {"ctrl+x", "ctrl+f", "z", "q", "z", "q",
                                                "BackSpace", "Tab"}));
  EXPECT_TRUE(s.send_keys_to_prompt("here.txt", {"ctrl+g"}));
  EXPECT_TRUE(s.running(server));
  EXPECT_EQ(s.run_nuvk({"again.txt"}).status, 0);
  EXPECT_TRUE(s.wait_window("again.txt", 5));
  EXPECT_EQ(s.server_pid(), server);
}

TEST(FileCommandsProgram, SaveAfterAnotherProgramAsksAndNoKeepsTheirFile) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "shared.txt", "original\n"));
  ASSERT_TRUE(s.send_keys("shared.txt", {"a"}));
  E2eSession::write_file(s.path("shared.txt"), "their version\n");
  // A modification time of its own, later than the one loaded.
  struct stat st;
  ASSERT_EQ(stat(s.path("shared.txt").c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += 2;
  ASSERT_EQ(utimensat(AT_FDCWD, s.path("shared.txt").c_str(), times, 0), 0);
  ASSERT_TRUE(s.send_keys_to_prompt("shared.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("shared.txt", {"n", "Return"}));
  EXPECT_TRUE(s.wait_message("File not overwritten"));
  EXPECT_EQ(E2eSession::read_file(s.path("shared.txt")), "their version\n");
  // Asked again, the default answer keeps their file; a yes writes the buffer.
  ASSERT_TRUE(s.send_keys_to_prompt("shared.txt", {"ctrl+x", "ctrl+s"}));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("shared.txt", {"Return"}));
  EXPECT_TRUE(s.wait_message("File not overwritten", 5, mark));
  EXPECT_EQ(E2eSession::read_file(s.path("shared.txt")), "their version\n");
  ASSERT_TRUE(s.send_keys_to_prompt("shared.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("shared.txt", {"y", "Return"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("shared.txt"), "aoriginal\n"));
}

TEST(FileCommandsProgram, WriteFileOverAnExistingFileAsksAndUndoBringsItBack) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "source.txt", "source text\n"));
  std::string target = s.path("zz_target.txt");
  E2eSession::write_file(target, "old target\n");
  // The prompt lists the home directory: "z" Tab completes the name.
  ASSERT_TRUE(s.send_keys_to_prompt("source.txt", {"ctrl+x", "ctrl+w", "z", "Tab"}));
  // The question takes the file prompt's place, at its size: nothing is laid out again.
  ASSERT_TRUE(s.send_keys("source.txt", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("source.txt", {"Return"}));   // File exists, overwrite it? Yes
  ASSERT_TRUE(E2eSession::wait_file_text(target, "source text\n"));
  ASSERT_TRUE(s.wait_window("zz_target.txt", 5));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("zz_target.txt", {"ctrl+underscore"}));
  EXPECT_TRUE(E2eSession::wait_file_text(target, "old target\n"));
  EXPECT_TRUE(s.wait_message("Retrieving: zz_target.txt", 10, mark));
}

TEST(FileCommandsProgram, ReadOnlyDirectoryCannotBeWritten) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "text.txt", "text\n"));
  std::string dir = s.path("ro");
  mkdir(dir.c_str(), 0755);
  if (!make_unwritable(dir)) {
    make_writable(dir);
    GTEST_SKIP() << "no way to make a directory unwritable here";
  }
  // "~/r" Tab completes to "~/ro/", the only name there beginning with r.
  ASSERT_TRUE(s.send_keys("text.txt", {"ctrl+x", "ctrl+w", "asciitilde", "slash", "r", "Tab", "n",
                                       "e", "w", "Return"}));
  testing::AssertionResult said = s.wait_message("Cannot create the file (access denied)");
  make_writable(dir);
  EXPECT_TRUE(said);
  EXPECT_NE(access((dir + "/new").c_str(), F_OK), 0);
}

int count_messages(E2eSession& s, const std::string& line) {
  std::string all = "\n" + s.messages();
  int n = 0;
  for (size_t at = all.find("\n" + line + "\n"); at != std::string::npos;
       at = all.find("\n" + line + "\n", at + 1))
    n++;
  return n;
}

testing::AssertionResult wait_count(E2eSession& s, const std::string& line, int n,
                                    double timeout_s = 5) {
  return E2eSession::wait_until(
      std::to_string(n) + " times the message " + line,
      [&] { return count_messages(s, line) >= n; }, timeout_s, [&] { return s.messages(); });
}

// The save prompt writes only the name the user saw and confirmed: a directory holding one file
// does not hand that file over as the answer, and what is typed, even key by key through a
// path whose parts each have one completion, stays as typed.
TEST(FileCommandsProgram, SavePromptWritesOnlyTheNameTyped) {
  E2eSession s;
  std::string one = s.path("one");
  ASSERT_EQ(mkdir(one.c_str(), 0755), 0);
  std::string precious = one + "/precious.txt";
  E2eSession::write_file(precious, "precious\n");
  std::string deep = s.path("a2/E0");
  ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
  E2eSession::write_file(deep + "/alpha_one.txt", "alpha\n");
  // A new file in that directory: the prompt lists it, and precious.txt is its only file.
  ASSERT_EQ(s.run_nuvk({"one/draft.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("draft.txt", 10));
  ASSERT_TRUE(s.send_keys("draft.txt", {"x"}));

  // Return Return on the empty prompt: the directory is no file to write.
  ASSERT_TRUE(s.send_keys("draft.txt", {"ctrl+x", "ctrl+w", "Return", "Return"}));
  EXPECT_TRUE(s.wait_message(one + ": is a directory"));
  EXPECT_EQ(E2eSession::read_file(precious), "precious\n");

  std::vector<std::string> keys = {"BackSpace", "ctrl+x", "ctrl+w"};
  for (const std::string& k : keys_of("named.txt")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("draft.txt", keys));
  std::string named = one + "/named.txt";
  ASSERT_TRUE(E2eSession::wait_for(named, 5));
  EXPECT_TRUE(E2eSession::wait_file_text(named, "x"));
  EXPECT_EQ(E2eSession::read_file(precious), "precious\n");
  EXPECT_NE(access((one + "/precious.txtnamed.txt").c_str(), F_OK), 0);

  // Typed key by key from the root, a path stays the path typed.
  ASSERT_TRUE(s.wait_window("named.txt", 5));
  keys = {"ctrl+x", "ctrl+w"};
  for (const std::string& k : keys_of(deep + "/a")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("named.txt", keys));
  EXPECT_TRUE(E2eSession::wait_file_text(deep + "/a", "x"));
  EXPECT_EQ(E2eSession::read_file(deep + "/alpha_one.txt"), "alpha\n");
}

// Another program changes the file within the same second as our save, keeping its size: the
// save asks first. So it does when the file was replaced by another with the same time.
TEST(FileCommandsProgram, ChangeInTheSameSecondAsOurSaveIsSeen) {
  E2eSession s;
  ASSERT_TRUE(start_with(s, "same.txt", "original\n"));
  std::string p = s.path("same.txt");
  ASSERT_TRUE(s.send_keys("same.txt", {"a", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(p, "aoriginal\n"));
  struct stat ours;
  ASSERT_EQ(stat(p.c_str(), &ours), 0);

  // Rewritten in place, same size, the time moved by a nanosecond within the same second.
  E2eSession::write_file(p, "AORIGINAL\n");
  struct timespec times[2] = {ours.st_atim, ours.st_mtim};
  times[1].tv_nsec = ours.st_mtim.tv_nsec == 0 ? 1 : ours.st_mtim.tv_nsec - 1;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  ASSERT_TRUE(s.send_keys("same.txt", {"b", "ctrl+x", "ctrl+s", "n", "Return"}));
  EXPECT_TRUE(wait_count(s, "File not overwritten", 1));
  EXPECT_EQ(E2eSession::read_file(p), "AORIGINAL\n");

  // Replaced through a rename by a file of the same size and exactly the same time.
  struct stat now;
  ASSERT_EQ(stat(p.c_str(), &now), 0);
  std::string other = s.path("other.tmp");
  E2eSession::write_file(other, "XORIGINAL\n");
  struct timespec same[2] = {now.st_atim, now.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
  ASSERT_EQ(rename(other.c_str(), p.c_str()), 0);
  ASSERT_TRUE(s.send_keys("same.txt", {"ctrl+x", "ctrl+s", "n", "Return"}));
  EXPECT_TRUE(wait_count(s, "File not overwritten", 2));
  EXPECT_EQ(E2eSession::read_file(p), "XORIGINAL\n");
}

// A save through a hard link keeps the link: both names show the new text. The temporary a
// crashed save left beside it is removed by the next save.
TEST(FileCommandsProgram, SaveKeepsHardLinksAndRemovesStaleTemporaries) {
  E2eSession s;
  std::string p = s.path("linked.txt"), other = s.path("other-name.txt");
  E2eSession::write_file(p, "one\n");
  ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  std::string stale = s.path(".linked.txt.nuvk-save-" + std::to_string(dead) + "-0");
  E2eSession::write_file(stale, "half a save");
  ASSERT_EQ(s.run_nuvk({"linked.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("linked.txt", 10));
  ASSERT_TRUE(s.send_keys("linked.txt", {"a", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(p, "aone\n"));
  EXPECT_EQ(E2eSession::read_file(other), "aone\n");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_TRUE(E2eSession::wait_gone(stale, 5));
}

// A gzip file that inflates past what memory allows is refused as soon as it passes, with a
// message; the buffer keeps its text and its name (a save still writes its own file).
TEST(FileCommandsProgram, GzipInflatingPastTheMemoryIsRefused) {
  E2eSession s;
  std::string bomb = s.path("bomb.gz");
  gzFile gz = gzopen(bomb.c_str(), "wb9");
  ASSERT_NE(gz, nullptr);
  std::string zeros(1 << 20, '0');
  for (int i = 0; i < 16; i++) ASSERT_EQ(gzwrite(gz, zeros.data(), (unsigned)zeros.size()), (int)zeros.size());
  ASSERT_EQ(gzclose(gz), Z_OK);
  std::string packed = E2eSession::read_file(bomb);
  setenv("NUVK_MEMORY_AVAILABLE", "3000000", 1);   // the server sees a machine with 3 MB to spare
  bool started = start_with(s, "before.txt", "kept\n");
  unsetenv("NUVK_MEMORY_AVAILABLE");
  ASSERT_TRUE(started);
  std::vector<std::string> keys = {"ctrl+x", "ctrl+f"};
  for (const std::string& k : keys_of("bomb.gz")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("before.txt", keys));
  EXPECT_TRUE(s.wait_message(bomb + ": too large to load: it inflates to more than 1000000 bytes"))
      << s.messages();
  ASSERT_TRUE(s.send_keys("before.txt", {"z", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("before.txt"), "zkept\n"));
  EXPECT_EQ(E2eSession::read_file(bomb), packed);
}

// Words of several scripts in a seeded order, lines of about a dozen: `size` bytes or a few more.
std::string word_text(size_t size, unsigned seed) {
  const char* words[] = {"the", "house", "is", "red", "sky", "blue", "maison", "rouge",
                         "Stra\xC3\x9F" "e", "\xE4\xB8\xAD\xE6\x96\x87", "and", "of"};
  std::string text;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += words[(seed >> 16) % 12];
    text += (seed >> 8) % 13 == 0 ? "\n" : " ";
  }
  return text;
}

}  // namespace

// A large save runs between events: it says how far it is, another window takes keys, a key
// typed into its own window says "Saving...". A SIGTERM half way leaves the old file whole,
// no temporary beside it, and the typing in the backup. Compressing makes the save slow.
TEST(FileCommandsProgram, ALongSaveAnswersEventsAndASigtermHalfWayLeavesTheOldFile) {
  E2eSession s;
  std::string big = s.path("big.txt.gz"), small = s.path("small.txt");
  {
    const std::string text = word_text(120u << 20, 7);
    gzFile gz = gzopen(big.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), (unsigned)text.size()), (int)text.size());
    ASSERT_EQ(gzclose(gz), Z_OK);
  }
  const std::string old = E2eSession::read_file(big);
  E2eSession::write_file(small, "hello\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "big.txt.gz"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt.gz", 60));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().find("Saving... ") != std::string::npos;
  }, 60, [&] { return s.messages(); }));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Z"}));
  EXPECT_TRUE(s.wait_message("Saving...", 10, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("small.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "Xhello\n", 10)) << s.messages();
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 60), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_TRUE(E2eSession::read_file(big) == old) << "the old file is not whole";
  DIR* d = opendir(s.path("").c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> left;
  while (const struct dirent* e = readdir(d))
    if (strstr(e->d_name, ".nuvk-save-")) left.push_back(e->d_name);
  closedir(d);
  EXPECT_TRUE(left.empty()) << left[0];
  EXPECT_GT(E2eSession::read_file(s.path("._#big.txt.gz")).size(), 1000u);
}

// A large file with a second hard link is written in place, between events as any large save:
// another window takes keys meanwhile, a key typed into its own window says "Saving...", and
// both names end with the same new bytes in the same file. Compressing makes the save slow.
TEST(FileCommandsProgram, ALongSaveInPlaceAnswersEventsAndKeepsTheLink) {
  E2eSession s;
  std::string big = s.path("big.txt.gz"), twin = s.path("twin.txt.gz"), small = s.path("small.txt");
  std::string text;
  {
    text = word_text(30u << 20, 11);
    gzFile gz = gzopen(big.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), (unsigned)text.size()), (int)text.size());
    ASSERT_EQ(gzclose(gz), Z_OK);
  }
  ASSERT_EQ(link(big.c_str(), twin.c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(big.c_str(), &before), 0);
  E2eSession::write_file(small, "hello\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "big.txt.gz"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt.gz", 60));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().find("Saving... ", mark) != std::string::npos;
  }, 60, [&] { return s.messages(); }));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Z"}));
  EXPECT_TRUE(s.wait_message("Saving...", 10, mark)) << s.messages();
  ASSERT_TRUE(s.send_keys("small.txt", {"X", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "Xhello\n", 10)) << s.messages();
  auto unpacked = [](const std::string& path) {
    std::string got;
    gzFile gz = gzopen(path.c_str(), "rb");
    if (!gz) return got;
    char piece[1 << 16];
    for (int n; (n = gzread(gz, piece, sizeof piece)) > 0;) got.append(piece, (size_t)n);
    gzclose(gz);
    return got;
  };
  const std::string expected = "Q" + text;
  ASSERT_TRUE(E2eSession::wait_until("the save done", [&] { return unpacked(twin) == expected; },
                                     120, [&] { return s.messages(); }));
  struct stat after, after_twin;
  ASSERT_EQ(stat(big.c_str(), &after), 0);
  ASSERT_EQ(stat(twin.c_str(), &after_twin), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after_twin.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_TRUE(E2eSession::read_file(big) == E2eSession::read_file(twin));
}

// A large file loads between events: its status line says how far it is, another window takes
// keys meanwhile, a key typed into the loading buffer says "Loading...", and ^G stops the load
// with the part loaded read-only.
TEST(FileCommandsProgram, ALongLoadAnswersEventsAndStopsOnCtrlG) {
  E2eSession s;
  std::string big = s.path("big.txt"), small = s.path("small.txt");
  {
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += "the house is red, the sky is blue: Stra\xC3\x9F" "e \xE4\xB8\xAD\n";
    FILE* f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 300; i++) ASSERT_EQ(fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
    ASSERT_EQ(fclose(f), 0);
  }
  E2eSession::write_file(small, "hello\n");
  E2eSession::write_file(s.path("other.txt"), "other\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "other.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("other.txt", 10));
  size_t mark = s.message_mark();
  std::vector<std::string> keys = {"ctrl+x", "ctrl+f"};
  for (const std::string& k : keys_of("big.txt")) keys.push_back(k);
  keys.push_back("Return");
  ASSERT_TRUE(s.send_keys("other.txt", keys));
  auto loading = [&] { return s.messages().substr(mark).find("Loading... ") != std::string::npos; };
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", loading, 60, [&] { return s.messages(); }));
  // The keys of both windows go in one run of xdotool, so that they arrive while the load
  // still runs, however busy the machine; they are handled between its slices, in order.
  mark = s.message_mark();
  ASSERT_TRUE(s.xdotool({"search", "--name", "small.txt", "windowfocus", "--sync", "%1", "key",
                         "--delay", "20", "X", "ctrl+x", "ctrl+s", "search", "--name", "big.txt",
                         "windowfocus", "--sync", "%1", "key", "--delay", "20", "Z", "ctrl+g"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "Xhello\n", 10)) << s.messages();
  EXPECT_TRUE(s.wait_message("Loading...", 10, mark)) << s.messages();
  EXPECT_TRUE(E2eSession::wait_until("the load stopped", [&] {
    return s.messages().find("Load stopped: ", mark) != std::string::npos;
  }, 30, [&] { return s.messages(); }));
  // What was loaded is read-only: a save leaves the file as it is (the keys of the other
  // window, typed after, are handled after them).
  struct stat before, after;
  ASSERT_EQ(stat(big.c_str(), &before), 0);
  ASSERT_TRUE(s.send_keys("big.txt", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("small.txt", {"Y", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(small, "XYhello\n", 10)) << s.messages();
  EXPECT_NE(s.messages().find(big + ": not saved: only a part of it was loaded"), std::string::npos)
      << s.messages();
  ASSERT_EQ(stat(big.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A large file is on screen from its first page while the rest of it loads, in Text mode as in
// any other.
TEST(FileCommandsProgram, ALargeFileShowsItsFirstPageWhileTheRestLoads) {
  E2eSession s;
  const std::string big = s.path("big.txt");
  {
    // Text on the first page only: the lines after it are blanks, which show nothing.
    std::string first, chunk;
    for (int i = 0; i < 30; i++)
      first += "Premi\xC3\xA8re ligne de la maison rouge, die Stra\xC3\x9F" "e ist lang \xE4\xB8\xAD\n";
    while (chunk.size() < (1u << 20)) chunk += std::string(63, ' ') + "\n";
    FILE* f = fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(first.data(), 1, first.size(), f), first.size());
    for (int i = 0; i < 300; i++) ASSERT_EQ(fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
    ASSERT_EQ(fclose(f), 0);
  }
  // A server up first: what follows is the load alone.
  E2eSession::write_file(s.path("small.txt"), "hello\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));
  size_t mark = s.message_mark();
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "big.txt"}).status, 0);
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().substr(mark).find("Loading... ") != std::string::npos;
  }, 60, [&] { return s.messages(); }));
  const std::string png = s.path("loading.png");
  ASSERT_TRUE(s.screenshot(png));
  // (the type of the text is said once the load has ended)
  ASSERT_EQ(s.messages().find("UTF8 Unicode text", mark), std::string::npos)
      << "the load ended before the screenshot";
  Shot shot(png);
  ASSERT_TRUE(shot.ok());
  // Rows 2 to 8 of the pane (the cursor stands on the first): text, not one colour.
  const int x0 = 30, y0 = 30, w = 300, h = 120;
  std::map<unsigned, int> colours;
  for (int y = y0; y < y0 + h; y++)
    for (int x = x0; x < x0 + w; x++) colours[shot.rgb(x, y)]++;
  int ground = 0;
  for (const auto& c : colours) ground = std::max(ground, c.second);
  EXPECT_GT(w * h - ground, 200) << "the pane is empty while the file loads";
}

namespace {

// Varied text of about `size` bytes, several scripts, lines of varied length.
std::string varied_text(size_t size) {
  const char* words[] = {"the", "house", "is", "red", "sky", "blue", "maison", "rouge",
                         "Stra\xC3\x9F" "e", "\xE4\xB8\xAD\xE6\x96\x87", "and", "of"};
  std::string text;
  unsigned seed = 11;
  while (text.size() < size) {
    seed = seed * 1103515245 + 12345;
    text += words[(seed >> 16) % 12];
    text += (seed >> 8) % 13 == 0 ? "\n" : " ";
  }
  return text + "\n";
}

void write_gzip(const std::string& path, const std::string& text) {
  gzFile gz = gzopen(path.c_str(), "wb1");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, text.data(), (unsigned)text.size()), (int)text.size());
  ASSERT_EQ(gzclose(gz), Z_OK);
}

// What `gzip -dc` gives of the file.
std::string gzip_dc(E2eSession& s, const std::string& path) {
  std::string out = s.path("gzip-dc.out");
  std::string cmd = "gzip -dc '" + path + "' > '" + out + "'";
  if (system(cmd.c_str()) != 0) return "(gzip -dc failed)";
  std::string text = E2eSession::read_file(out);
  unlink(out.c_str());
  return text;
}

}  // namespace

// A large gzip file opens between events: ^G stops it with the part inflated read-only (never saved over the file). Opened whole,
// edited and saved, `gzip -dc` gives the text back byte for byte; a ^G typed into its window
// meanwhile stops the save with the old file whole, and the file is at every moment the old one
// or the new one.
TEST(FileCommandsProgram, ALargeGzipFileOpensAndSavesBetweenEvents) {
  E2eSession s;
  const std::string text = varied_text(60u << 20);
  const std::string big = s.path("big.txt.gz");
  write_gzip(big, text);
  const std::string old = E2eSession::read_file(big);
  E2eSession::write_file(s.path("small.txt"), "hello\n");
  E2eSession::write_file(s.path("other.txt"), "other\n");
  ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("small.txt", 10));

  size_t mark = s.message_mark();
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "big.txt.gz"}).status, 0);
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().substr(mark).find("Loading... ") != std::string::npos;
  }, 60, [&] { return s.messages(); }));
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"ctrl+g"}));
  // (a request that comes meanwhile is served once the load has ended)
  ASSERT_EQ(s.run_nuvk({"other.txt"}).status, 0);
  ASSERT_TRUE(E2eSession::wait_until("the load stopped", [&] {
    return s.messages().find("Load stopped: ", mark) != std::string::npos;
  }, 30, [&] { return s.messages(); }));
  EXPECT_TRUE(s.wait_window("other.txt", 10));
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Q", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("small.txt", {"Y", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("small.txt"), "Yhello\n", 10)) << s.messages();
  EXPECT_NE(s.messages().find(big + ": not saved: only a part of it was loaded"), std::string::npos)
      << s.messages();
  EXPECT_TRUE(E2eSession::read_file(big) == old);
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"ctrl+x", "ctrl+c"}));
  ASSERT_TRUE(s.wait_quiet(30));

  // Whole this time.
  mark = s.message_mark();
  ASSERT_EQ(s.run_nuvk({"-g", "80x20+0+0", "big.txt.gz"}).status, 0);
  ASSERT_TRUE(s.wait_window("big.txt.gz", 60));
  ASSERT_TRUE(s.wait_quiet(60));
  EXPECT_EQ(s.messages().find("Load stopped: ", mark), std::string::npos) << s.messages();
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"Z", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
    return s.messages().find("Saving... ", mark) != std::string::npos;
  }, 60, [&] { return s.messages(); }));
  // ^G stops the save: the old file stays as it was, never a part of the new one.
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"ctrl+g"}));
  EXPECT_TRUE(s.wait_message("Save stopped: " + big + " left as it was", 30, mark))
      << s.messages();
  EXPECT_EQ(s.messages().find("Cannot write", mark), std::string::npos) << s.messages();
  ASSERT_TRUE(s.wait_quiet(30));
  EXPECT_TRUE(E2eSession::read_file(big) == old);
  // Saved again, whole: until the rename the old file, then the new one.
  ASSERT_TRUE(s.send_keys("big.txt.gz", {"ctrl+x", "ctrl+s"}));
  std::string now;
  ASSERT_TRUE(E2eSession::wait_until("the new file", [&] {
    now = E2eSession::read_file(big);
    return now != old;
  }, 120));
  EXPECT_TRUE(gzip_dc(s, big) == "Z" + text);
  ASSERT_TRUE(s.wait_quiet(30));
  EXPECT_TRUE(gzip_dc(s, big) == "Z" + text);
}

namespace {

// Slices of a few kilobytes: a file of a few megabytes goes in many of them.
struct SmallLoadSlices {
  explicit SmallLoadSlices(const char* bytes) { setenv("NUVK_LOAD_SLICE", bytes, 1); }
  ~SmallLoadSlices() { unsetenv("NUVK_LOAD_SLICE"); }
};

}  // namespace

// insert-file of a file that goes in many slices, at the start, inside and at the end of a
// text: the file saved after it holds the inserted bytes as they were, and one undo takes the
// whole insertion back.
TEST(FileCommandsProgram, AnInsertionInSlicesIsWholeAndUndoneInOneStep) {
  SmallLoadSlices slices("65536");
  E2eSession s;
  const std::string text = varied_text(3u << 20);
  E2eSession::write_file(s.path("big.txt"), text);
  const std::string small = "premi\xC3\xA8re ligne\nzweite Zeile \xE2\x82\xAC\n";
  struct Place {
    const char* file;
    std::vector<std::string> keys;
    size_t at;
  } places[] = {
      {"start.txt", {}, 0},
      {"middle.txt", {"ctrl+n", "ctrl+f", "ctrl+f"}, 18},
      {"end.txt", {"Escape", "greater"}, small.size()},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.file);
    const std::string file = s.path(p.file);
    E2eSession::write_file(file, small);
    ASSERT_EQ(s.run_nuvk({p.file}).status, 0);
    ASSERT_TRUE(s.wait_window(p.file, 10));
    if (!p.keys.empty()) ASSERT_TRUE(s.send_keys(p.file, p.keys));
    ASSERT_TRUE(s.send_keys_to_prompt(p.file, {"ctrl+x", "ctrl+i"}));
    ASSERT_TRUE(s.send_keys(p.file, keys_of("big.txt")));
    // The save typed meanwhile waits for the insertion.
    ASSERT_TRUE(s.send_keys(p.file, {"Return", "ctrl+x", "ctrl+s"}));
    const std::string inserted = small.substr(0, p.at) + text + small.substr(p.at);
    EXPECT_TRUE(E2eSession::wait_file_text(file, inserted, 60)) << s.messages();
    // The save, then the insertion undone: what is typed then goes where the file went in.
    ASSERT_TRUE(s.send_keys(p.file, {"ctrl+underscore", "ctrl+underscore", "X", "ctrl+x",
                                     "ctrl+s"}));
    EXPECT_TRUE(E2eSession::wait_file_text(file, small.substr(0, p.at) + "X" + small.substr(p.at),
                                           60))
        << s.messages();
  }
}

// ^G half way through an insertion takes it back whole; so does a SIGTERM, whose backup of
// the buffer holds the text as it was before the insertion.
TEST(FileCommandsProgram, AnInsertionStoppedHalfWayLeavesTheTextAsItWas) {
  SmallLoadSlices slices("16384");
  const std::string text = varied_text(64u << 20);
  for (bool term : {false, true}) {
    SCOPED_TRACE(term ? "SIGTERM" : "^G");
    E2eSession s;
    E2eSession::write_file(s.path("big.txt"), text);
    const std::string small = s.path("small.txt");
    E2eSession::write_file(small, "hello\nworld\n");
    ASSERT_EQ(s.run_nuvk({"small.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("small.txt", 10));
    ASSERT_TRUE(s.send_keys("small.txt", {"Q", "ctrl+n"}));
    ASSERT_TRUE(s.send_keys_to_prompt("small.txt", {"ctrl+x", "ctrl+i"}));
    ASSERT_TRUE(s.send_keys("small.txt", keys_of("big.txt")));
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys("small.txt", {"Return"}));
    ASSERT_TRUE(E2eSession::wait_until("the progress shown", [&] {
      return s.messages().find("Loading... ", mark) != std::string::npos;
    }, 60, [&] { return s.messages(); }));
    if (!term) {
      mark = s.message_mark();
      ASSERT_TRUE(s.send_keys("small.txt", {"ctrl+g"}));
      EXPECT_TRUE(s.wait_message("Insertion stopped: the text is as it was", 30, mark))
          << s.messages();
      // (the cursor keeps its column: after the "w")
      ASSERT_TRUE(s.send_keys("small.txt", {"Z", "ctrl+x", "ctrl+s"}));
      EXPECT_TRUE(E2eSession::wait_file_text(small, "Qhello\nwZorld\n", 30)) << s.messages();
      continue;
    }
    const pid_t server = s.server_pid();
    ASSERT_GT(server, 0);
    kill(server, SIGTERM);
    ASSERT_EQ(s.wait_exit(server, 60), 0);
    EXPECT_EQ(E2eSession::read_file(small), "hello\nworld\n");
    EXPECT_EQ(E2eSession::read_file(s.path("._#small.txt")), "Qhello\nworld\n");
  }
}
