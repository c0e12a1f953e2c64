#include <gtest/gtest.h>
#include <FL/Fl_Double_Window.H>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "core/search/kept_patterns.h"
#include "core/search/replace_texts.h"
#include "harness.h"
#include "../support/byte_files.h"
#include "shared_display.h"
#include "shell/file_info.h"
#include "shell/nuv_edit.h"
#include "shell/process_buffer.h"
#include "shell/state_file.h"
#include "shell/tab_bar.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// The state file and the backups it names: windows, tabs and cursors written by one server and
// brought back by the next (here the same process plays both), and the real program ended by
// SIGTERM and started again.

namespace {

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int window_count() {
  int n = 0;
  for (NuvEdit* w = NuvEdit::the_windows; w; w = w->next) n++;
  return n;
}

NuvWidget* open_in(NuvEdit* w, bool first, const std::string& path) {
  NuvWidget* p = first ? w->pane : w->add_tab(nullptr, nullptr);
  EXPECT_TRUE(p->load_path(0, path.c_str(), true)) << path;
  return p;
}

void put_cursor(NuvWidget* p, int offset, int mark) {
  p->make_lines(false);
  p->move_point_to(p->buf_start + offset);
  p->mark() = p->buf_start + mark;
}

std::string tab_label(TabBtn* t) { return t->label_text(); }

class StateFile : public ::testing::Test {
protected:
  void SetUp() override {
    open_shared_display();
    dir = shared_session().path("d");
    mkdir(dir.c_str(), 0755);
    state = shared_session().path(".flstate");
  }
  void TearDown() override {
    close_all_windows();
    unlink(state.c_str());
    NuvWidget::search_pattern[0] = ReplaceTexts::find_pattern[0] = 0;
    ReplaceTexts::repl_pattern[0] = NuvWidget::regexp_pattern[0] = 0;
    kept_patterns::reset();
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = dir + "/" + name;
    E2eSession::write_file(p, text);
    return p;
  }
  std::string dir, state;
};

}  // namespace

// Two windows, one of them with two tabs, a name and a pattern holding quotes: the lines come
// in their order, and reading them back makes the same windows, tabs, cursors and patterns.
TEST_F(StateFile, WindowsTabsCursorsAndPatternsComeBack) {
  const std::string a = file("a.txt", "0123456789\nabc\n");
  const std::string b = file("it's b.txt", "one\ntwo\nthree\n");
  const std::string c = file("c.txt", "ccc ccc\n");
  NuvEdit* w1 = new NuvEdit(50, 12, -1, 20, 30);
  put_cursor(open_in(w1, true, a), 12, 3);
  put_cursor(open_in(w1, false, b), 4, 8);
  w1->show_tab(w1->tab_at(1));
  w1->current->with_line_number = true;
  NuvEdit* w2 = new NuvEdit(40, 10, -1, 200, 100);
  put_cursor(open_in(w2, true, c), 5, 0);
  // set as a search in a plain buffer sets them
  snprintf(NuvWidget::search_pattern, 256, "%s", "don't 'x'");
  snprintf(NuvWidget::regexp_pattern, 256, "%s", "a+b");
  kept_patterns::note(kept_patterns::kSearch, NuvWidget::search_pattern, false);
  kept_patterns::note(kept_patterns::kRegexp, NuvWidget::regexp_pattern, false);

  ASSERT_TRUE(save_state(false));
  const std::vector<std::string> lines = lines_of(E2eSession::read_file(state));
  const std::vector<std::string> expected_head = {
      "help_location = -1 0 0", "search_pattern = 'don't 'x''", "find_pattern = ''",
      "repl_pattern = ''", "regexp_pattern = 'a+b'"};
  ASSERT_GE(lines.size(), 5u + 6 + 6 + 4);
  for (size_t i = 0; i < expected_head.size(); i++) EXPECT_EQ(lines[i], expected_head[i]);
  // Newest window first.
  EXPECT_EQ(lines[5].rfind("geometry = 200 100 40 10", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "with_line_number = 0");
  EXPECT_EQ(lines[7], "filename = '" + c + "'");
  EXPECT_EQ(lines[8], "position = 5");
  EXPECT_EQ(lines[9], "the_mark = 0");
  EXPECT_EQ(lines[10], "vshift = 0, current = 1");
  EXPECT_EQ(lines[11].rfind("geometry = 20 30 50 12", 0), 0u) << lines[11];
  EXPECT_EQ(lines[12], "with_line_number = 1");
  EXPECT_EQ(lines[13], "filename = '" + a + "'");
  EXPECT_EQ(lines[16], "vshift = 0, current = 0");
  EXPECT_EQ(lines[17], "filename = '" + b + "'");
  EXPECT_EQ(lines[20], "vshift = 0, current = 1");

  close_all_windows();
  NuvWidget::search_pattern[0] = NuvWidget::regexp_pattern[0] = 0;
  ASSERT_TRUE(restore_state(state.c_str(), false));
  EXPECT_STREQ(NuvWidget::search_pattern, "don't 'x'");
  EXPECT_STREQ(NuvWidget::regexp_pattern, "a+b");
  ASSERT_EQ(window_count(), 2);
  // Restored oldest first, so the newest is again the first of the list.
  NuvEdit* r2 = NuvEdit::the_windows;
  NuvEdit* r1 = r2->next;
  ASSERT_EQ(r1->tab_count(), 2);
  ASSERT_EQ(r2->tab_count(), 1);
  EXPECT_STREQ(r2->pane->file_name, c.c_str());
  EXPECT_EQ(r2->pane->point - r2->pane->buf_start, 5);
  NuvWidget* ra = r1->tab_at(0)->pane;
  NuvWidget* rb = r1->tab_at(1)->pane;
  EXPECT_STREQ(ra->file_name, a.c_str());
  EXPECT_EQ(ra->point - ra->buf_start, 12);
  EXPECT_EQ(ra->mark() - ra->buf_start, 3);
  EXPECT_STREQ(rb->file_name, b.c_str());
  EXPECT_EQ(rb->point - rb->buf_start, 4);
  EXPECT_EQ(rb->mark() - rb->buf_start, 8);
  EXPECT_EQ(r1->current_tab, r1->tab_at(1));
  EXPECT_TRUE(r1->current->with_line_number);
  EXPECT_EQ(r1->win->x(), 20);
  EXPECT_EQ(r1->win->y(), 30);
  EXPECT_FALSE(ra->modified);
}

// Names and patterns with control characters, backslashes and quotes read back as they were;
// those without control characters keep the single-quoted form older state files have.
TEST_F(StateFile, NamesWithControlCharactersReadBack) {
  const std::vector<std::string> names = {"tab\there.txt", "back\\slash\n.txt", "cr\r\"q\".txt",
                                          "del\x7f'.txt", "plain\\.txt"};
  NuvEdit* w = new NuvEdit(50, 12, -1, 20, 30);
  std::vector<std::string> paths;
  for (size_t i = 0; i < names.size(); i++) {
    paths.push_back(file(names[i], names[i] + "\n"));
    open_in(w, i == 0, paths.back());
  }
  snprintf(NuvWidget::search_pattern, 256, "%s", "two\nlines\\");
  kept_patterns::note(kept_patterns::kSearch, NuvWidget::search_pattern, false);
  ASSERT_TRUE(save_state(false));
  const std::string text = E2eSession::read_file(state);
  EXPECT_NE(text.find("filename = \"" + dir + "/tab\\011here.txt\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("filename = '" + dir + "/plain\\.txt'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("search_pattern = \"two\\012lines\\134\"\n"), std::string::npos) << text;

  close_all_windows();
  NuvWidget::search_pattern[0] = 0;
  ASSERT_TRUE(restore_state(state.c_str(), false));
  EXPECT_STREQ(NuvWidget::search_pattern, "two\nlines\\");
  ASSERT_EQ(window_count(), 1);
  ASSERT_EQ(NuvEdit::the_windows->tab_count(), (int)names.size());
  for (size_t i = 0; i < names.size(); i++)
    EXPECT_STREQ(NuvEdit::the_windows->tab_at((int)i)->pane->file_name, paths[i].c_str()) << i;
}

// A file of the state that is gone, unreadable or ciphered is left out; the other tabs and
// windows still come back, even when it was a window's first tab.
TEST_F(StateFile, FilesThatCannotBeReopenedAreLeftOut) {
  const std::string kept = file("kept.txt", "kept\n");
  const std::string ciphered = file("secret.txt", std::string("\xa4\x7f\xb1\x47", 4) + "xxxx");
  const std::string later = file("later.txt", "later\n");
  std::string text = "help_location = -1 0 0\nsearch_pattern = ''\nfind_pattern = ''\n"
                     "repl_pattern = ''\nregexp_pattern = ''\n";
  auto tab = [](const std::string& path, int current) {
    return "filename = '" + path + "'\nposition = 0\nthe_mark = 0\nvshift = 0, current = " +
           std::to_string(current) + "\n";
  };
  text += "geometry = 10 10 40 10\nwith_line_number = 0\n" + tab(dir + "/gone.txt", 1) +
          tab(kept, 0) + tab(ciphered, 0);
  text += "geometry = 10 10 40 10\nwith_line_number = 0\n" + tab(dir + "/gone2.txt", 1);
  text += "geometry = 10 10 40 10\nwith_line_number = 0\n" + tab(later, 1);
  E2eSession::write_file(state, text);
  ASSERT_TRUE(restore_state(state.c_str(), false));
  ASSERT_EQ(window_count(), 2);
  EXPECT_STREQ(NuvEdit::the_windows->next->pane->file_name, later.c_str());
  NuvEdit* first = NuvEdit::the_windows;
  ASSERT_EQ(first->tab_count(), 1);
  EXPECT_STREQ(first->pane->file_name, kept.c_str());
  // -r: the patterns only.
  close_all_windows();
  EXPECT_FALSE(restore_state(state.c_str(), true));
  EXPECT_EQ(window_count(), 0);
}

// In backup mode a modified buffer is kept in a backup that the next start turns back into the
// buffer: named after its file (even one whose name begins with a digit), or untitled; the
// backup goes only once the buffer is saved or closed.
TEST_F(StateFile, ModifiedBuffersComeBackFromTheirBackups) {
  const std::string x = file("x.c", "int x;\n");
  const std::string notes = file("2024-notes.txt", "notes\n");
  NuvEdit* w = new NuvEdit(40, 10, -1, 10, 10);
  NuvWidget* px = open_in(w, true, x);
  px->insert_string_cmd(3, (void*)"// ");
  NuvWidget* pn = open_in(w, false, notes);
  pn->insert_string_cmd(4, (void*)"new ");
  NuvWidget* pu = w->add_tab(nullptr, nullptr);
  memcpy(pu->cur_dir, dir.c_str(), dir.size() + 1);
  pu->insert_string_cmd(8, (void*)"untitled");
  ASSERT_TRUE(px->modified && pn->modified && pu->modified);

  ASSERT_TRUE(save_state(true));
  const std::string bx = dir + "/._#x.c", bn = dir + "/._#2024-notes.txt",
                    bu = dir + "/._untitled#0";
  EXPECT_EQ(E2eSession::read_file(bx), "// int x;\n");
  EXPECT_EQ(E2eSession::read_file(bn), "new notes\n");
  EXPECT_EQ(E2eSession::read_file(bu), "untitled");
  EXPECT_EQ(E2eSession::read_file(x), "int x;\n");   // the file itself is untouched
  const std::string st = E2eSession::read_file(state);
  for (const std::string& b : {bx, bn, bu})
    EXPECT_NE(st.find("filename = '" + b + "'"), std::string::npos) << st;

  close_all_windows();
  ASSERT_TRUE(restore_state(state.c_str(), false));
  ASSERT_EQ(window_count(), 1);
  NuvEdit* r = NuvEdit::the_windows;
  ASSERT_EQ(r->tab_count(), 3);
  NuvWidget* rx = r->tab_at(0)->pane;
  EXPECT_STREQ(rx->file_name, x.c_str());
  EXPECT_EQ(text_of(rx), "// int x;\n");
  EXPECT_TRUE(rx->modified);
  EXPECT_EQ(tab_label(r->tab_at(0)), "*x.c");
  EXPECT_STREQ(r->tab_at(1)->pane->file_name, notes.c_str());
  EXPECT_EQ(tab_label(r->tab_at(1)), "*2024-notes.txt");
  EXPECT_EQ(r->tab_at(2)->pane->file_name, nullptr);
  EXPECT_EQ(tab_label(r->tab_at(2)), "*Untitled");
  // Still there until saved or closed.
  EXPECT_TRUE(exists(bx) && exists(bn) && exists(bu));

  ASSERT_TRUE(rx->save_file(rx->file_name));
  EXPECT_EQ(E2eSession::read_file(x), "// int x;\n");
  EXPECT_FALSE(exists(bx));
  EXPECT_TRUE(exists(bn));
  r->remove_tab(r->tab_at(1));
  EXPECT_FALSE(exists(bn));
  close_all_windows();
  EXPECT_FALSE(exists(bu));
}

TEST(BackupNames, WhereABackupGoesAndWhatItKeeps) {
  const char* home = NuvWidget::home_dir;
  static char fake_home[] = "/h";
  NuvWidget::home_dir = fake_home;
  struct Case {
    const char* name;
    const char* dir;
    int counter;
    bool fallback;
    const char* backup;
  } cases[] = {
      {"/d/x.c", "/d", 0, false, "/d/._#x.c"},
      {"/d/2024-notes.txt", "/d", 0, false, "/d/._#2024-notes.txt"},
      {nullptr, "/d", 3, false, "/d/._untitled#3"},
      {"/d/a%b/x.c", "/d/a%b", 0, true, "/h/.nuvk-backups/._#%2Fd%2Fa%25b%2Fx.c"},
      {nullptr, "/d", 1, true, "/h/.nuvk-backups/._untitled#1"},
  };
  for (const Case& c : cases) {
    char out[512], origin[256];
    ASSERT_TRUE(backup_path(c.name, c.dir, c.counter, c.fallback, out, sizeof out)) << c.backup;
    EXPECT_STREQ(out, c.backup);
    ASSERT_TRUE(backup_origin(out, origin, sizeof origin)) << c.backup;
    EXPECT_STREQ(origin, c.name ? c.name : "") << c.backup;
  }
  char origin[256];
  EXPECT_FALSE(backup_origin("/d/x.c", origin, sizeof origin));
  EXPECT_FALSE(backup_origin("/d/._#", origin, sizeof origin));
  NuvWidget::home_dir = const_cast<char*>(home);
}

// The real program: SIGTERM keeps the typing in a backup beside the file, ends with status 0
// and removes its socket; the next start shows the buffer as "*x.c", and saving it lets the
// backup go.
TEST(StateFileProgram, SigtermKeepsModifiedBuffersForTheNextStart) {
  E2eSession s;
  const std::string d = s.path("d");
  mkdir(d.c_str(), 0755);
  const std::string x = d + "/x.c";
  E2eSession::write_file(x, "int x;\n");
  E2eSession::Run started = s.run_nuvk({x});
  ASSERT_EQ(started.status, 0);
  ASSERT_TRUE(s.wait_window("x.c", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("x.c", {"y", "y"}));
  ASSERT_TRUE(s.wait_quiet());   // the keys are taken
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  EXPECT_EQ(E2eSession::read_file(d + "/._#x.c"), "yyint x;\n");
  EXPECT_EQ(E2eSession::read_file(x), "int x;\n");
  EXPECT_NE(E2eSession::read_file(s.path(".flstate")).find("filename = '" + d + "/._#x.c'"),
            std::string::npos);
  EXPECT_FALSE(exists(s.socket_path()));
  EXPECT_FALSE(exists(s.path(".nuvk-undo")));   // the backup holds the typing, not the log

  // Started again: the window comes back from the state with the typing, under the file's
  // name, not the backup's.
  ASSERT_EQ(s.run_nuvk({}).status, 0);
  ASSERT_TRUE(s.wait_window("x.c", 10));
  EXPECT_TRUE(s.wait_quiet());
  EXPECT_FALSE(s.xdotool({"search", "--name", "\\._#"}));
  ASSERT_TRUE(s.send_keys("x.c", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(x, "yyint x;\n", 5)) << s.messages();
  EXPECT_TRUE(E2eSession::wait_gone(d + "/._#x.c", 5));
  pid_t second = s.server_pid();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(s.wait_exit(second, 5), 0);
}

// A SIGTERM cannot ask whether an ISO-8859 file that received CJK, ł and an emoji may become
// UTF-8: its backup is UTF-8 whole, so the next start shows the same characters and the save
// writes them, CR-LF line ends kept.
TEST(StateFileProgram, SigtermKeepsCharactersIso8859CannotHold) {
  E2eSession s;
  const std::string x = s.path("latin.txt");
  E2eSession::write_file(x, "caf\xe9\r\nfin\r\n");
  ASSERT_EQ(s.run_nuvk({x}).status, 0);
  ASSERT_TRUE(s.wait_window("latin.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("latin.txt", {"ctrl+e", "space", "U65E5", "U672C", "lstroke",
                                        "U1F600", "eacute"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0) << E2eSession::read_file(s.path(".nuvk-log"));
  const std::string typed = "caf\u00e9 \u65e5\u672c\u0142\U0001F600\u00e9\r\nfin\r\n";
  EXPECT_EQ(E2eSession::read_file(s.path("._#latin.txt")), typed);
  EXPECT_EQ(E2eSession::read_file(x), "caf\xe9\r\nfin\r\n");

  ASSERT_EQ(s.run_nuvk({}).status, 0);
  ASSERT_TRUE(s.wait_window("latin.txt", 10));
  EXPECT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("latin.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(x, typed, 5)) << s.messages();
  pid_t second = s.server_pid();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(s.wait_exit(second, 5), 0);
}

// -I lists the oldest record first, -i the newest first, with the age of each.
TEST(StateFileProgram, FileInformationListing) {
  E2eSession s;
  const int32_t now = (int32_t)time(nullptr);
  FileInfoRecord recs[2];
  memset(recs, 0, sizeof recs);
  snprintf(recs[0].path, sizeof recs[0].path, "%s", "/tmp/new.c");
  recs[0].time = now - 5;
  recs[0].days = 5;
  snprintf(recs[1].path, sizeof recs[1].path, "%s", "/tmp/old.c");
  recs[1].time = now - 90061;
  recs[1].days = 5;
  FILE* f = fopen(s.path("._nuvk_file_info").c_str(), "wb");
  ASSERT_TRUE(f);
  ASSERT_EQ(fwrite(recs, sizeof recs[0], 2, f), 2u);
  fclose(f);
  E2eSession::Run oldest = s.run_nuvk({"-I"});
  EXPECT_EQ(oldest.status, 0);
  // A slow start may let a few seconds pass after the records were written.
  EXPECT_TRUE(std::regex_search(
      oldest.err, std::regex("^Edited since\tFile\n1 d 01:01:[0-5][0-9]\t/tmp/old\\.c\n"
                             "    00:00:[0-5][0-9]\t/tmp/new\\.c\n")))
      << oldest.err;
  E2eSession::Run newest = s.run_nuvk({"-i"});
  EXPECT_EQ(newest.status, 0);
  EXPECT_TRUE(std::regex_search(
      newest.err, std::regex("^Edited since\tFile\n    00:00:[0-5][0-9]\t/tmp/new\\.c\n"
                             "1 d 01:01:[0-5][0-9]\t/tmp/old\\.c\n")))
      << newest.err;
}

namespace {

FileInfoRecord info_record(const std::string& path, int32_t time, int32_t days) {
  FileInfoRecord r;
  memset(&r, 0, sizeof r);
  snprintf(r.path, sizeof r.path, "%s", path.c_str());
  r.time = time;
  r.days = days;
  return r;
}

std::vector<FileInfoRecord> records_on_disk() {
  std::string bytes = E2eSession::read_file(file_info_path());
  std::vector<FileInfoRecord> out(bytes.size() / sizeof(FileInfoRecord));
  if (!out.empty()) memcpy(out.data(), bytes.data(), out.size() * sizeof(FileInfoRecord));
  return out;
}

}  // namespace

// The same file written twice keeps one record, the newer; a torn record at the end (a write
// cut short) is overwritten, so the file is whole records again.
TEST(FileInformation, OneRecordPerFileAndATornTailIsRepaired) {
  open_shared_display();
  unlink(file_info_path());
  const int32_t now = (int32_t)time(nullptr);
  ASSERT_TRUE(write_file_info(info_record("/tmp/a", now - 10, 5)));
  {
    FILE* f = fopen(file_info_path(), "ab");
    ASSERT_TRUE(f);
    fwrite("torn", 1, 4, f);
    fclose(f);
  }
  ASSERT_TRUE(write_file_info(info_record("/tmp/b", now, 5)));
  ASSERT_TRUE(write_file_info(info_record("/tmp/a", now, 5)));
  EXPECT_EQ(E2eSession::read_file(file_info_path()).size(), 2 * sizeof(FileInfoRecord));
  std::vector<FileInfoRecord> recs = records_on_disk();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_STREQ(recs[0].path, "/tmp/a");
  EXPECT_EQ(recs[0].time, now);
  EXPECT_STREQ(recs[1].path, "/tmp/b");
  unlink(file_info_path());
}

// The purge keeps, in order, the records whose file exists and whose days have not run out;
// with none left the file goes.
TEST(FileInformation, PurgeKeepsValidRecordsOfExistingFiles) {
  open_shared_display();
  unlink(file_info_path());
  const std::string here = shared_session().path("here.txt");
  const std::string also = shared_session().path("also.txt");
  E2eSession::write_file(here, "x");
  E2eSession::write_file(also, "y");
  const int32_t now = (int32_t)time(nullptr);
  ASSERT_TRUE(write_file_info(info_record(here, now - 86400, 5)));
  ASSERT_TRUE(write_file_info(info_record(shared_session().path("gone.txt"), now, 5)));
  ASSERT_TRUE(write_file_info(info_record(also, now - 6 * 86400, 5)));   // too old
  ASSERT_TRUE(write_file_info(info_record(also + "x", now, 5)));
  E2eSession::write_file(also + "x", "z");
  purge_file_info();
  std::vector<FileInfoRecord> recs = records_on_disk();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].path, here);
  EXPECT_EQ(recs[1].path, also + "x");
  unlink((also + "x").c_str());
  unlink(here.c_str());
  purge_file_info();
  EXPECT_FALSE(exists(file_info_path()));
}

TEST(FileInformation, AgesAsTheListingShowsThem) {
  struct {
    int64_t age;
    const char* shown;
  } cases[] = {{0, "    00:00:00"}, {3661, "    01:01:01"}, {86399, "    23:59:59"},
               {86400, "1 d 00:00:00"}, {90061, "1 d 01:01:01"}, {12 * 86400 + 59, "12 d 00:00:59"}};
  for (auto& c : cases) {
    char out[64];
    format_age(c.age, out, sizeof out);
    EXPECT_STREQ(out, c.shown) << c.age;
  }
}

// ssh's question as the only argument shows the secret entry: Enter prints exactly what was
// typed; Escape closes it with status 1 and prints nothing.
TEST(PassphrasePrompt, PrintsWhatWasTypedOrNothingWhenCancelled) {
  E2eSession s;
  const std::string question = "Enter passphrase for key '/k': ";
  for (bool cancel : {false, true}) {
    std::string err_path;
    pid_t pid = s.spawn_nuvk({question}, &err_path);
    ASSERT_TRUE(s.wait_window("SSH passphrase", 10));
    std::vector<std::string> keys = {"h", "u", "n", "t", "e", "r", "2"};
    keys.push_back(cancel ? "Escape" : "Return");
    ASSERT_TRUE(s.send_keys("SSH passphrase", keys));
    EXPECT_EQ(s.wait_exit(pid, 10), cancel ? 1 : 0);
    const std::string out = E2eSession::read_file(err_path.substr(0, err_path.size() - 4) + ".out");
    EXPECT_EQ(out, cancel ? "" : "hunter2\n");
  }
  // Two arguments: a client, not the prompt.
  EXPECT_EQ(s.run_nuvk({"Enter p.txt", "y.txt"}).status, 0);
  EXPECT_TRUE(s.wait_window("Enter p.txt", 10));
}

// The restart re-executes the server in place: same process, the argument list of a server
// started by a client (no launch-icon geometry as a window geometry), and the windows back
// from the state with the typing kept.
TEST(StateFileProgram, RestartKeepsTheProcessAndTheWindows) {
  E2eSession s;
  const std::string x = s.path("x.c");
  E2eSession::write_file(x, "int x;\n");
  E2eSession::write_file(s.path(".nuvkrc-debug"), "launch_icon_geometry = 48x48-0+0\n");
  pid_t server = s.spawn_nuvk({"-daemon", "-debug", "-no-launch-icon", x});
  ASSERT_TRUE(s.wait_window("x.c", 10));
  ASSERT_TRUE(s.send_keys("x.c", {"z", "z", "Escape", "a"}));
  const std::string cmdline = "/proc/" + std::to_string(server) + "/cmdline";
  const std::string expected = std::string("nuvk\0-daemon\0-no-splash\0-debug\0-no-launch-icon\0", 47);
  EXPECT_TRUE(E2eSession::wait_until("the new argument list", [&] {
    return E2eSession::read_file(cmdline) == expected;
  })) << E2eSession::read_file(cmdline);
  ASSERT_TRUE(s.wait_window("x.c", 10));
  // The window maps before the restored state is in place: keys wait for the server to settle.
  EXPECT_TRUE(s.wait_idle(server, 10, {"read", "poll", "select"}));
  ASSERT_TRUE(s.send_keys("x.c", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(x, "zzint x;\n", 5));
  kill(server, SIGTERM);
  EXPECT_EQ(s.wait_exit(server, 10), 0);
}

// The process command's line: "%b" drops the base name's extension only, names and directories
// are quoted, so a name with blanks and ";" is one word, and the input is empty.
TEST(ProcessBuffer, CommandLineQuotesTheFileAndRuns) {
  struct {
    const char* command;
    const char* file;
    const char* line;
  } cases[] = {
      {"make %b.o", "/d/x.c", "cd '/d'; make '/d/x'.o </dev/null >/dev/null 2>&1"},
      {"wc %f", "/d.v/README", "cd '/d.v'; wc '/d.v/README' </dev/null >/dev/null 2>&1"},
      {"ls", "/x.c", "cd '/'; ls </dev/null >/dev/null 2>&1"},
      {"cc %b", "/d/it's.c", "cd '/d'; cc '/d/it'\\''s' </dev/null >/dev/null 2>&1"},
  };
  for (auto& c : cases) {
    std::string line;
    ASSERT_TRUE(process_command_line(c.command, c.file, line));
    EXPECT_EQ(line, c.line);
  }
  std::string line;
  EXPECT_FALSE(process_command_line(std::string(1100, 'x').c_str(), "/d/x.c", line));

  E2eSession s;
  const std::string d = s.path("d");
  mkdir(d.c_str(), 0755);
  E2eSession::write_file(d + "/x.c", "keep");
  for (const char* name : {"x.c", "a b;rm -rf x.c"}) {
    ASSERT_TRUE(process_command_line("touch %b.done; cat", (d + "/" + name).c_str(), line));
    EXPECT_EQ(system(line.c_str()), 0) << line;   // cat meets the end of its input at once
  }
  EXPECT_TRUE(exists(d + "/x.done"));
  EXPECT_TRUE(exists(d + "/a b;rm -rf x.done"));
  EXPECT_EQ(E2eSession::read_file(d + "/x.c"), "keep");
}

// The X server going away takes the windows but not the typing: the backups are written before
// the server ends.
TEST(StateFileProgram, LosingTheDisplayKeepsModifiedBuffers) {
  E2eSession s;
  const std::string x = s.path("x.c");
  E2eSession::write_file(x, "int x;\n");
  ASSERT_EQ(s.run_nuvk({x}).status, 0);
  ASSERT_TRUE(s.wait_window("x.c", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("x.c", {"w"}));
  ASSERT_TRUE(s.wait_quiet());   // the keys are taken
  kill(s.xvfb_pid(), SIGKILL);
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("._#x.c"), "wint x;\n", 10));
  EXPECT_TRUE(E2eSession::wait_until("the server to end", [&] { return !s.running(server); }));
}

// While the quit asks its question, a new request is refused and a second quit does not ask
// again; the answer then ends the server.
TEST(StateFileProgram, RequestsDuringTheQuitAreRefused) {
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({"x.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("x.c", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("x.c", {"w"}));
  ASSERT_TRUE(s.wait_quiet());
  size_t mark = s.prompt_mark();
  ASSERT_EQ(s.run_nuvk({"-q"}).status, 0);
  ASSERT_TRUE(s.wait_prompt_change(mark));
  ASSERT_TRUE(s.wait_quiet());
  E2eSession::Run refused = s.run_nuvk({"y.c"});
  EXPECT_NE(refused.status, 0) << refused.err;
  EXPECT_NE(refused.err.find("the server did not take the request"), std::string::npos) << refused.err;
  ASSERT_TRUE(s.send_keys("x.c", {"y", "Return"}));
  EXPECT_EQ(s.wait_exit(server, 5), 0);
  EXPECT_EQ(s.xdotool({"search", "--name", "^y.c$"}), false);
}

namespace {

// The size of the first window whose title matches `name`, as the X server has it.
bool window_size_of(const E2eSession& s, const std::string& name, int& width, int& height) {
  const std::string command = "DISPLAY=" + s.display() + " xdotool search --name '" + name +
                              "' getwindowgeometry --shell 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return false;
  char line[256];
  width = height = -1;
  while (fgets(line, sizeof line, p)) {
    if (sscanf(line, "WIDTH=%d", &width) == 1 && width >= 0) continue;
    sscanf(line, "HEIGHT=%d", &height);
  }
  pclose(p);
  return width >= 0 && height >= 0;
}

}  // namespace

// A modified file whose name holds a line feed, beside another: the state names both so that
// they read back, the plain name in the form older state files have, and the next start brings
// back both windows with their typing.
TEST(StateFileProgram, NamesWithALineFeedComeBack) {
  E2eSession s;
  const std::string odd = s.path("new\nline.txt"), plain = s.path("plain.txt");
  E2eSession::write_file(odd, "odd\n");
  E2eSession::write_file(plain, "plain\n");
  ASSERT_EQ(s.run_nuvk({odd}).status, 0);
  ASSERT_TRUE(s.wait_window("line.txt", 10));
  ASSERT_EQ(s.run_nuvk({plain}).status, 0);
  ASSERT_TRUE(s.wait_window("plain.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  ASSERT_TRUE(s.send_keys("line.txt", {"a"}));
  ASSERT_TRUE(s.send_keys("plain.txt", {"b"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0);
  EXPECT_EQ(E2eSession::read_file(s.path("._#new\nline.txt")), "aodd\n");
  const std::string state = E2eSession::read_file(s.path(".flstate"));
  EXPECT_NE(state.find("filename = \"" + s.path("._#new\\012line.txt") + "\"\n"), std::string::npos)
      << state;
  EXPECT_NE(state.find("filename = '" + s.path("._#plain.txt") + "'\n"), std::string::npos) << state;

  E2eSession::Run again = s.run_nuvk({});
  ASSERT_EQ(again.status, 0);
  ASSERT_TRUE(s.wait_window("line.txt", 10));
  ASSERT_TRUE(s.wait_window("plain.txt", 10));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("line.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys("plain.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(odd, "aodd\n")) << s.messages();
  EXPECT_TRUE(E2eSession::wait_file_text(plain, "bplain\n")) << s.messages();
  EXPECT_TRUE(E2eSession::wait_gone(s.path("._#new\nline.txt")));
  pid_t second = s.server_pid();
  EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
  EXPECT_EQ(s.wait_exit(second, 5), 0);
}

// A state file as an older server wrote it, its line cut at the line feed of a name, and
// windows of absurd sizes or with a value that is no number: every window that can come back
// does, on the screen; each line left out is named with its file and number; the backup the
// cut line meant is reported with its path.
TEST(StateFileProgram, DamagedStateFileRestoresWhatItCan) {
  E2eSession s;
  const std::string backup = s.path("._#new\nline.txt");
  E2eSession::write_file(backup, "kept\n");
  const char* names[] = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
  for (const char* n : names) E2eSession::write_file(s.path(n), std::string(n) + "\n");
  auto window = [&](const std::string& geometry, const char* name) {
    return "geometry = " + geometry + "\nwith_line_number = 0\nfilename = '" + s.path(name) +
           "'\nposition = 0\nthe_mark = 0\nvshift = 0, current = 1\n";
  };
  const std::string state =
      "help_location = -1 0 0\nsearch_pattern = ''\nfind_pattern = ''\nrepl_pattern = ''\n"
      "regexp_pattern = ''\n" +
      window("10 10 80 2000000000", "a.txt") + window("10 10 2000000000 24", "b.txt") +
      window("10 10 80 100000", "c.txt") + window("-99999999999999999999 10 80 24", "d.txt") +
      "geometry = 10 10 80 24\nwith_line_number = 0\nfilename = '" + s.path("._#new") +
      "\nline.txt'\nposition = 0\nthe_mark = 0\nvshift = 0, current = 1\n" +
      window("ten 10 80 24", "e.txt");
  E2eSession::write_file(s.path(".flstate"), state);
  const int cut_line = 5 + 4 * 6 + 3;   // the first half of the cut name

  E2eSession::Run run = s.run_nuvk({});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* n : names) ASSERT_TRUE(s.wait_window(n, 10)) << n;
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_GT(s.server_pid(), 0);
  for (const char* n : names) {
    SCOPED_TRACE(n);
    int width = 0, height = 0;
    ASSERT_TRUE(window_size_of(s, n, width, height));
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 100);
    EXPECT_LE(width, 1600);
    EXPECT_LE(height, 1200);
  }
  const std::string err = E2eSession::read_file(s.path(".nuvk-log"));
  const std::string where = s.path(".flstate") + ":";
  EXPECT_NE(err.find(where + std::to_string(cut_line) + ": not understood"), std::string::npos) << err;
  EXPECT_NE(err.find(where + std::to_string(cut_line + 1) + ": not understood"), std::string::npos) << err;
  EXPECT_NE(err.find(where + std::to_string(cut_line + 5) + ": not understood, left out: ten"),
            std::string::npos) << err;
  EXPECT_NE(err.find("a backup no window holds: " + backup + "\n"), std::string::npos) << err;
  EXPECT_NE(s.messages().find("A backup no window holds: " + backup), std::string::npos)
      << s.messages();
  EXPECT_EQ(E2eSession::read_file(backup), "kept\n");
}

// An untitled buffer typed into a window opened empty is kept beside the home directory's
// files, where the window's directory is, and comes back from there.
TEST(StateFileProgram, UntitledBufferIsKeptInItsDirectory) {
  E2eSession s;
  ASSERT_EQ(s.run_nuvk({}).status, 0);
  ASSERT_EQ(s.run_nuvk({}).status, 0);   // the server runs: an empty window
  ASSERT_TRUE(s.wait_window("Type esc-esc for help", 10));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("Type esc-esc for help", {"u", "n"}));
  ASSERT_TRUE(s.wait_quiet());
  pid_t server = s.server_pid();
  ASSERT_GT(server, 0);
  kill(server, SIGTERM);
  ASSERT_EQ(s.wait_exit(server, 10), 0);
  EXPECT_EQ(E2eSession::read_file(s.path("._untitled#0")), "un");
  EXPECT_EQ(E2eSession::read_file(s.path(".nuvk-log")).find("cannot be written"), std::string::npos)
      << E2eSession::read_file(s.path(".nuvk-log"));
}

// The state is written between events by a thread of its own: a search's pattern reaches the
// file with no quit, and what the server ends with, by a quit or by SIGTERM, is the last state
// (the pattern and the cursor of the last keys), never an earlier one written late.
TEST(StateFileProgram, TheLastStateIsOnDiskAfterQuitAndSigterm) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "quit");
    E2eSession s;
    const std::string x = s.path("x.txt"), state = s.path(".flstate");
    E2eSession::write_file(x, "alpha beta gamma\n");
    ASSERT_EQ(s.run_nuvk({x}).status, 0);
    ASSERT_TRUE(s.wait_window("x.txt", 10));
    pid_t server = s.server_pid();
    ASSERT_TRUE(s.send_keys_to_prompt("x.txt", {"ctrl+s", "g", "a", "m"}));
    ASSERT_TRUE(s.send_keys_to_prompt("x.txt", {"Return"}));
    EXPECT_TRUE(E2eSession::wait_until("the pattern in the state", [&] {
      return E2eSession::read_file(state).find("search_pattern = 'gam'\n") != std::string::npos;
    }, 5, [&] { return E2eSession::read_file(state); }));
    ASSERT_TRUE(s.send_keys_to_prompt("x.txt", {"ctrl+s", "b", "e", "t"}));
    ASSERT_TRUE(s.send_keys_to_prompt("x.txt", {"Return"}));
    ASSERT_TRUE(s.send_keys("x.txt", {"ctrl+a"}));
    ASSERT_TRUE(s.wait_quiet());
    if (by_signal)
      kill(server, SIGTERM);
    else
      EXPECT_EQ(s.run_nuvk({"-q"}).status, 0);
    ASSERT_EQ(s.wait_exit(server, 10), 0);
    const std::string text = E2eSession::read_file(state);
    EXPECT_NE(text.find("search_pattern = 'bet'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("filename = '" + x + "'\nposition = 0\n"), std::string::npos) << text;
    EXPECT_EQ(command_output("ls -A " + s.path("")).find("nuvk-save"), std::string::npos);
  }
}
