/*
 * Each test rebuilds an empty project directory in the shared session, opens a file into the first
 * pane of a fresh NuvEdit and calls command member functions through run(), which arms a repeating
 * FLTK timeout that types the next scripted answer whenever the window's query waits for keys.
 * Messages are read back from the file named by NUVK_MESSAGE_LOG: said() looks for a whole line
 * anywhere, last_message() takes the final line. SetUp clears the directories and the Project
 * registry before building the window; TearDown closes every window before forgetting projects
 * again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FL/Fl_Box.H>

#include <cstdlib>
#include <string>

#include "../prompt/dialog_script.h"
#include "harness.h"
#include "core/projects/project.h"
#include "projects/project_commands.h"
#include "prompt/query.h"
#include "shared_display.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

// The project commands in editor windows built in this process, their questions answered by
// keys typed into the window's prompt.

namespace {

// Each byte goes to the prompt's entry as one key; read as unsigned char, bytes above 127 arrive
// as 128..255 rather than negative values.
void type(NuvEdit* w, const std::string& keys) {
  for (unsigned char c : keys) w->query->entry->key_to_command(c);
}

std::string text_of(NuvWidget* w) {
  return buffer_text(w->buffer);
}

class ProjectCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    open_shared_display();
    NuvWidget::init_command_table();
    // The log is emptied below, so said() and last_message() see only this test's messages.
    log = shared_session().path("project_commands.log");
    setenv("NUVK_MESSAGE_LOG", log.c_str(), 1);
    E2eSession::write_file(log, "");
    proj = shared_session().path("proj");
    // Removing both the project and the repository left by an earlier test lets create_repository
    // start from nothing.
    std::string cmd = "rm -rf '" + proj + "' '" + shared_session().path("repo") + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    mkdir(proj.c_str(), 0777);
    // Forgotten before the window is built, so no project cached by an earlier test is found for
    // the new files.
    Project::forget_all();
    win = new NuvEdit(60, 12, -1, -1, 0);
    // Commands that open a new buffer make win->current differ from this pane, which is how the
    // tests find the file list.
    pane = win->pane;
  }
  void TearDown() override {
    close_all_windows();
    Project::forget_all();
    unsetenv("NUVK_MESSAGE_LOG");
  }
  std::string file(const std::string& name, const std::string& text) {
    std::string p = proj + "/" + name;
    E2eSession::write_file(p, text);
    return p;
  }
  bool said(const std::string& line) const {
    // The leading "\n" lets the first line match too, and a newline on both sides matches whole
    // lines only: "Project proj created." is not found inside a longer line.
    return ("\n" + E2eSession::read_file(log)).find("\n" + line + "\n") != std::string::npos;
  }
  std::string last_message() const {
    std::string m = E2eSession::read_file(log);
    // With one trailing newline dropped, rfind finds the end of the line before the last; if there
    // is none it returns npos, npos + 1 wraps to 0, and a one-line log comes back whole. An empty
    // log gives "".
    if (!m.empty() && m.back() == '\n') m.pop_back();
    return m.substr(m.rfind('\n') + 1);
  }
  // Runs a command whose prompts are answered by the lines given, one per question, each once
  // its prompt waits for keys: on a loaded machine a prompt may open late.
  void run(NuvWidget* w, NuvWidget::Command op, std::vector<std::string> answers, int numarg = 1) {
    answers_ = std::move(answers);
    next_answer_ = 0;
    // Armed before the command, the timer fires inside the command's own event wait for its
    // prompt; removed after, so answers left unused never reach the next run().
    Fl::add_timeout(0.01, answer_next, this);
    (w->*op)(numarg, NuvWidget::key_arg(0));
    Fl::remove_timeout(answer_next, this);
  }
  static void answer_next(void* data) {
    ProjectCommands* t = static_cast<ProjectCommands*>(data);
    // Once every answer is typed the timer is not repeated, ending the chain.
    if (t->next_answer_ >= t->answers_.size()) return;
    // The answer's Return ends the wait at once: the next one waits for the next prompt.
    if (t->win->query->is_waiting()) type(t->win, t->answers_[t->next_answer_++] + "\r");
    // Also repeats while no prompt waits yet, so a prompt that opens late still gets its answer.
    Fl::repeat_timeout(0.01, answer_next, data);
  }

  // Shared between run() and the timer callback; next_answer_ counts the answers already typed.
  std::vector<std::string> answers_;
  size_t next_answer_ = 0;
  std::string log, proj;
  NuvEdit* win = nullptr;
  NuvWidget* pane = nullptr;
};

TEST_F(ProjectCommands, FileListThenLocalRepositoryThenAddRemoveAndRestore) {
  file("a.txt", "hello\n");
  file("_flist_", "an old list\n");
  file("bb.txt", "bee\n");
  file("ccc.txt", "sea\n");
  mkdir((proj + "/sub").c_str(), 0777);
  pane->load_path(1, (proj + "/a.txt").c_str(), true);
  ASSERT_TRUE(pane->file_name);

  // The directory's files, by name, in columns padded to each column's longest name.
  run(pane, &NuvWidget::project_file_list, {proj});
  NuvWidget* list = win->current;
  ASSERT_NE(list, pane);
  ASSERT_TRUE(list->file_name);
  EXPECT_EQ(std::string(list->file_name), proj + "/_flist_");
  // One row: each name is padded to itself plus two blanks. _flist_ is left out, and so is the
  // directory sub.
  EXPECT_EQ(text_of(list), "a.txt  bb.txt  ccc.txt  \n");

  // Not saved yet: refused.
  run(list, &NuvWidget::create_repository, {});
  // The list is still unsaved here, so the refusal comes before any prompt and the empty answer
  // list is never used.
  EXPECT_EQ(last_message(), "The file list must be saved into 'project_dir/_flist_'");
  list->save_same_file(1, NuvWidget::key_arg(0));
  // "l" picks a local repository; "repo" is the directory later found under
  // shared_session().path("repo/proj/.nuvkvers/").
  run(list, &NuvWidget::create_repository, {"l", "repo"});
  EXPECT_TRUE(said("Project proj created.")) << E2eSession::read_file(log);
  // The file list is gone once the project exists.
  EXPECT_NE(access((proj + "/_flist_").c_str(), F_OK), 0);
  std::string repo = shared_session().path("repo/proj/.nuvkvers/");
  for (const char* f : {"_proj_", "a.txt", "bb.txt", "ccc.txt"})
    EXPECT_EQ(E2eSession::read_file(repo + f), E2eSession::read_file(proj + "/.nuvkvers/" + f)) << f;

  file("dd.txt", "dee\n");
  struct {
    NuvWidget::Command op;
    std::string answer, message;
  } steps[] = {
      {&NuvWidget::add_to_project, "dd.txt", "File 'dd.txt' added to the repository."},
      {&NuvWidget::add_to_project, "dd.txt", "dd.txt is already in the repository."},
      {&NuvWidget::remove_from_project, "dd.txt", "File 'dd.txt' removed from the repository."},
      {&NuvWidget::remove_from_project, "zz", "'zz' is not part of this repository."},
      {&NuvWidget::get_project_version, "7", "Version number must be: 0 < v <= 1"},
  };
  for (auto& s : steps) {
    run(pane, s.op, {s.answer});
    EXPECT_EQ(last_message(), s.message) << s.answer;
  }
  EXPECT_EQ(E2eSession::read_file(repo + "_proj_"), E2eSession::read_file(proj + "/.nuvkvers/_proj_"));
  // dd.txt was added and then removed, so the master file no longer names it.
  EXPECT_EQ(E2eSession::read_file(repo + "_proj_").find("dd.txt"), std::string::npos);

  run(pane, &NuvWidget::commit_project_cmd, {});
  EXPECT_EQ(last_message(), "Project proj: already up to date.");
  file("a.txt", "changed\n");
  run(pane, &NuvWidget::commit_project_cmd, {});
  // Only a.txt changed since version 1, giving version 2 with one file.
  EXPECT_EQ(last_message(), "Project proj: version 2 commited (1 files modified)");
  run(pane, &NuvWidget::get_project_version, {"1"});
  EXPECT_EQ(last_message(), "One file recovered");
  // The restored text goes to "1-a.txt", leaving a.txt as it is.
  EXPECT_EQ(E2eSession::read_file(proj + "/1-a.txt"), "hello\n");
}

// A name with blanks is written to the file list in quotes, and the list makes the project.
TEST_F(ProjectCommands, FileListQuotesNamesWithBlanks) {
  file("a.txt", "a\n");
  file("my notes.txt", "notes\n");
  pane->load_path(1, (proj + "/a.txt").c_str(), true);
  run(pane, &NuvWidget::project_file_list, {proj});
  NuvWidget* list = win->current;
  ASSERT_NE(list, pane);
  // The blank-free name stands bare; the one with a blank is quoted, both followed by two blanks.
  EXPECT_EQ(text_of(list), "a.txt  'my notes.txt'  \n");
  list->save_same_file(1, NuvWidget::key_arg(0));
  run(list, &NuvWidget::create_repository, {"l", "repo"});
  EXPECT_TRUE(said("Project proj created.")) << E2eSession::read_file(log);
  // In the master file each name starts a line, in quotes and followed by a blank.
  EXPECT_NE(E2eSession::read_file(proj + "/.nuvkvers/_proj_").find("\n'my notes.txt' "),
            std::string::npos);
  EXPECT_EQ(E2eSession::read_file(shared_session().path("repo/proj/.nuvkvers/my notes.txt")),
            E2eSession::read_file(proj + "/.nuvkvers/my notes.txt"));
}

// Names outside ASCII go into the list and back out as the bytes they are: UTF-8, characters
// no one-byte code holds, and a name in Latin-1 bytes alike; the project takes them all.
TEST_F(ProjectCommands, FileListKeepsEachNamesBytes) {
  const std::vector<std::string> names = {"caf\xc3\xa9.txt",
                                          "uni-\xc3\x84\xc3\x96\xe4\xb8\xad.txt",
                                          "emoji-\xf0\x9f\x98\x80.txt", "lat\xe9.txt"};
  for (const std::string& n : names) file(n, n + "\n");
  pane->load_path(1, (proj + "/" + names[0]).c_str(), true);
  ASSERT_TRUE(pane->file_name);
  run(pane, &NuvWidget::project_file_list, {proj});
  NuvWidget* list = win->current;
  ASSERT_NE(list, pane);
  list->save_same_file(1, NuvWidget::key_arg(0));
  const std::string saved = E2eSession::read_file(proj + "/_flist_");
  for (const std::string& n : names)
    EXPECT_NE(saved.find(n + " "), std::string::npos) << n << " in " << saved;
  run(list, &NuvWidget::create_repository, {"l", "repo"});
  EXPECT_TRUE(said("Project proj created.")) << E2eSession::read_file(log);
  const std::string master = E2eSession::read_file(proj + "/.nuvkvers/_proj_");
  for (const std::string& n : names)
    EXPECT_NE(master.find("\n'" + n + "' "), std::string::npos) << n;
}

// get-project-version takes no version out of a damaged version file, and says why.
TEST_F(ProjectCommands, RestoreSaysWhichFileIsDamagedAndWhy) {
  file("a.txt", "one\n");
  file("b.txt", "bee\n");
  file("_flist_", "a.txt b.txt\n");
  pane->load_path(1, (proj + "/_flist_").c_str(), true);
  run(pane, &NuvWidget::create_repository, {"l", "repo"});
  ASSERT_TRUE(said("Project proj created."));
  win = new NuvEdit(60, 12, -1, -1, 0);   // the list's window went with its tab
  pane = win->pane;
  pane->load_path(1, file("a.txt", "two\n").c_str(), true);
  file("b.txt", "bee two\n");
  run(pane, &NuvWidget::commit_project_cmd, {});
  ASSERT_EQ(last_message(), "Project proj: version 2 commited (2 files modified)");
  std::string v = E2eSession::read_file(proj + "/.nuvkvers/a.txt");
  // The last "two\n" in the stored file is version 2's text; its 't' becomes 'T', one byte
  // changed.
  v[v.rfind("two\n")] = 'T';
  E2eSession::write_file(proj + "/.nuvkvers/a.txt", v);
  run(pane, &NuvWidget::get_project_version, {"1"});
  EXPECT_EQ(last_message(),
            "1 files recovered, 1 not. a.txt: damaged in the repository (its version 2 differs "
            "from the one committed), not restored.");
  // The damaged file yields nothing, while b.txt is still restored.
  EXPECT_NE(access((proj + "/1-a.txt").c_str(), F_OK), 0);
  EXPECT_EQ(E2eSession::read_file(proj + "/1-b.txt"), "bee\n");
}

TEST_F(ProjectCommands, OutsideAProjectCommandsSaySo) {
  std::string p = file("loose.txt", "x\n");
  pane->load_path(1, p.c_str(), true);
  ASSERT_TRUE(pane->file_name);
  struct {
    NuvWidget::Command op;
    std::string message;
  } cases[] = {
      {&NuvWidget::commit_project_cmd, "This project does not exist."},
      {&NuvWidget::add_to_project, "No repository in this directory."},
      {&NuvWidget::get_project_version, "No project to update."},
      {&NuvWidget::create_repository, "The file list must be saved into 'project_dir/_flist_'"},
  };
  for (auto& c : cases) {
    // With no answers, every command must give its message before asking anything.
    run(pane, c.op, {});
    EXPECT_EQ(last_message(), c.message);
  }
}

TEST_F(ProjectCommands, QuitAsksToCommitOpenProjects) {
  file("a.txt", "one\n");
  file("_flist_", "a.txt\n");
  pane->load_path(1, (proj + "/_flist_").c_str(), true);
  ASSERT_TRUE(pane->file_name);
  run(pane, &NuvWidget::create_repository, {"l", "repo"});
  ASSERT_TRUE(said("Project proj created."));
  // win is replaced but pane is not; only win's query is used from here on.
  win = new NuvEdit(60, 12, -1, -1, 0);   // the list's window went with its tab
  file("a.txt", "two\n");
  std::string question;
  DialogScript s;
  s.add([&] {
    // Runs while commit_open_projects waits at its prompt: the question is read, then Return takes
    // the default answer.
    question = win->query->label_box->label();
    type(win, "\r");
  });
  // Started before the call, since commit_open_projects does not return until its question is
  // answered.
  s.start();
  commit_open_projects(win);
  EXPECT_EQ(question, "Commit changes [Y/n]");
  EXPECT_TRUE(said("Project proj: version 2 commited (1 files modified)"));
}

}  // namespace

namespace {

// A pane saved into its "-bkp" file during a check and closed before the check ends: its save
// still lands on the file.
TEST_F(ProjectCommands, SaveDuringACheckSurvivesClosingItsWindow) {
  std::string p = file("b.txt", "b1\n");
  pane->load_path(1, p.c_str(), true);
  ASSERT_TRUE(pane->file_name);
  // While checking_repos is set, a save goes to the "-bkp" file and leaves the file itself as it
  // was, as the next two checks show.
  NuvWidget::checking_repos = true;
  pane->insert_string((const unsigned char*)"X", 1);
  pane->save_same_file(1, NuvWidget::key_arg(0));
  NuvWidget::checking_repos = false;
  EXPECT_EQ(E2eSession::read_file(p), "b1\n");
  EXPECT_EQ(E2eSession::read_file(p + "-bkp"), "Xb1\n");
  // The pane is the only widget on the list, so closing it empties the list.
  ASSERT_EQ(NuvWidget::head, pane);
  close_all_windows();
  EXPECT_EQ(NuvWidget::head, nullptr);
  // Closing the window wrote the "-bkp" text over the file and removed the "-bkp" file.
  EXPECT_EQ(E2eSession::read_file(p), "Xb1\n");
  EXPECT_NE(access((p + "-bkp").c_str(), F_OK), 0);
}

}  // namespace
