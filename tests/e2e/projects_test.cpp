#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../support/local_sshd.h"
#include "../support/standin_transfer.h"
#include "harness.h"
#include "core/projects/project.h"
#include "core/projects/repository.h"
#include "widget/nuv_widget.h"

// Projects through the real program: restoring from the command line, and the check of a
// loaded file's project in the background against a stand-in master host.

namespace {

// The home directory for the library calls made here: paths in the repository are relative
// to it.
struct AsHome {
  std::string old, now;
  char* old_dir;
  explicit AsHome(const std::string& h)
      : old(getenv("HOME") ? getenv("HOME") : ""), now(h), old_dir(NuvWidget::home_dir) {
    setenv("HOME", h.c_str(), 1);
    NuvWidget::home_dir = &now[0];
  }
  ~AsHome() {
    setenv("HOME", old.c_str(), 1);
    NuvWidget::home_dir = old_dir;
  }
};

void make_project(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& transfer, const std::string& host) {
  mkdir(dir.c_str(), 0777);
  for (auto& f : files) E2eSession::write_file(dir + "/" + f.first, f.second);
  Project p(dir);
  p.transfer = transfer;
  p.host = host;
  if (transfer == "cp -p") {
    ASSERT_TRUE(local_repository_ready(repo_target(p, dir), true));
  }
  std::vector<std::string> names;
  for (auto& f : files) names.push_back(f.first);
  bool ok;
  std::string msg = create_project(p, names, ok);
  ASSERT_TRUE(ok) << msg;
}

void commit_dir(const std::string& dir, const std::string& expect) {
  Project::forget_all();
  Project* p = Project::get((dir + "/x").c_str());
  ASSERT_TRUE(p);
  int files;
  EXPECT_EQ(commit_project(*p, files), expect);
  Project::forget_all();
}

// A session whose startup file turns the background check on, with stand-in scp and ssh
// reaching the master host "mhost".
struct CheckSession {
  E2eSession s;
  std::string proj;
  CheckSession() {
    install_standin_transfer(s.home());
    std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
    size_t at = rc.find("auto_update = false");
    if (at != std::string::npos) rc.replace(at, 19, "auto_update = true");
    E2eSession::write_file(s.path(".nuvkrc"), rc);
    proj = s.path("proj");
  }
  // Another machine, sharing the master host, commits these changes.
  void commit_elsewhere(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string other = s.path("other");
    mkdir(other.c_str(), 0777);
    AsHome h(other);
    Project p(other + "/proj");
    mkdir(p.directory.c_str(), 0777);
    p.transfer = "scp -q -p";
    p.host = "mhost:";
    bool ok;
    ASSERT_EQ(fetch_project(p, ok), "Project proj created.");
    ASSERT_EQ(restore_version(p, p.version), (int)p.entries.size());
    for (auto& f : files) E2eSession::write_file(p.directory + "/" + f.first, f.second);
    int n;
    std::string msg = commit_project(p, n);
    ASSERT_NE(msg.find("commited"), std::string::npos) << msg;
  }
  ~CheckSession() {
    unsetenv("STANDIN_DIR");
    unsetenv("NUVK_TEST_POLL_LIMIT");
  }
};

}  // namespace

TEST(ProjectsProgram, DashURestoresAVersionOrSaysWhichOnesExist) {
  E2eSession s;
  std::string proj = s.path("proj");
  {
    AsHome h(s.home());
    make_project(proj, {{"a.txt", "one\n"}}, "cp -p", s.home() + "/repo/");
    E2eSession::write_file(proj + "/a.txt", "two\n");
    commit_dir(proj, "Project proj: version 2 commited (1 files modified)");
    E2eSession::write_file(proj + "/a.txt", "three\n");
    commit_dir(proj, "Project proj: version 3 commited (1 files modified)");
  }
  E2eSession::Run r = s.run_nuvk({"-u", "proj/a.txt", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "One file recovered.\n");
  EXPECT_EQ(E2eSession::read_file(proj + "/1-a.txt"), "one\n");
  r = s.run_nuvk({"-u", proj, "7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Version number must be: 0 < v <= 3.\n");
  EXPECT_EQ(E2eSession::read_file(proj + "/a.txt"), "three\n");
}

TEST(ProjectsProgram, BackgroundCheckKeepsSavesReloadsUnmodifiedBuffersOnly) {
  // A loaded machine may take long over the transfers and the flushes: the poller waits.
  setenv("NUVK_TEST_POLL_LIMIT", "1500", 1);
  CheckSession c;
  E2eSession& s = c.s;
  {
    AsHome h(s.home());
    make_project(c.proj, {{"a.txt", "a1\n"}, {"b.txt", "b1\n"}, {"c.txt", "c1\n"}}, "scp -q -p",
                 "mhost:");
  }
  c.commit_elsewhere({{"a.txt", "a2\n"}, {"c.txt", "c2\n"}});
  E2eSession::write_file(s.path("sleep"), "3");
  // The first load starts the check; the windows opened meanwhile start none, and the editor
  // answers them while the transfer sleeps.
  E2eSession::Run first = s.run_nuvk({"proj/b.txt"});
  ASSERT_EQ(first.status, 0);
  ASSERT_TRUE(s.wait_window("b.txt"));
  ASSERT_EQ(s.run_nuvk({"proj/a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt"));
  ASSERT_EQ(s.run_nuvk({"proj/c.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("c.txt"));
  ASSERT_TRUE(s.send_keys("b.txt", {"X", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_for(c.proj + "/b.txt-bkp", 5));
  EXPECT_EQ(E2eSession::read_file(c.proj + "/b.txt"), "b1\n");
  ASSERT_TRUE(s.send_keys("a.txt", {"Z"}));   // modified, not saved

  // The check ends: the save goes back over its file, the other files are restored.
  ASSERT_TRUE(E2eSession::wait_gone(c.proj + "/b.txt-bkp", 150))
      << "server: " << E2eSession::read_file(first.err_path) << "\ntransfers: "
      << E2eSession::read_file(s.path("log"));
  EXPECT_EQ(E2eSession::read_file(c.proj + "/b.txt"), "Xb1\n");
  ASSERT_TRUE(E2eSession::wait_file_text(c.proj + "/c.txt", "c2\n", 30));
  EXPECT_EQ(E2eSession::read_file(c.proj + "/a.txt"), "a2\n");
  unlink(s.path("sleep").c_str());
  ASSERT_TRUE(s.wait_quiet());

  // c.txt's buffer was reloaded: a save writes the restored text. Its first change asks
  // whether to update the project.
  ASSERT_TRUE(s.send_keys_to_prompt("c.txt", {"Y"}));
  EXPECT_NE(s.prompt_events().find("open Update project [y/N]"), std::string::npos)
      << s.prompt_events();
  ASSERT_TRUE(s.send_keys_to_prompt("c.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("c.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(c.proj + "/c.txt", "Yc2\n"));
  // a.txt's modified buffer kept its text: saving it asks before replacing the restored file.
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"y", "Return"}));
  EXPECT_TRUE(E2eSession::wait_file_text(c.proj + "/a.txt", "Za1\n"));

  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("c.txt", {"ctrl+s", "ctrl+i"}));
  EXPECT_TRUE(s.wait_message("Files and local repository are up to date.", 10, mark));
}

// The check waits on transfers that may hang: its thread holds none of the server's sockets,
// so that a server killed meanwhile leaves none behind for the next client to find.
TEST(ProjectsProgram, TheCheckThreadHoldsNoSocketOfTheServer) {
  setenv("NUVK_TEST_POLL_LIMIT", "1500", 1);
  CheckSession c;
  E2eSession& s = c.s;
  {
    AsHome h(s.home());
    make_project(c.proj, {{"a.txt", "a1\n"}}, "scp -q -p", "mhost:");
  }
  E2eSession::write_file(s.path("sleep"), "2");
  ASSERT_EQ(s.run_nuvk({"proj/a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt"));
  const std::string tasks = "/proc/" + std::to_string(s.server_pid()) + "/task";
  auto holds_no_socket = [](const std::string& fds) {
    DIR* d = opendir(fds.c_str());
    if (!d) return false;
    bool none = true;
    while (dirent* e = readdir(d)) {
      char target[256];
      ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
      if (n > 0 && std::string(target, (size_t)n).rfind("socket:", 0) == 0) none = false;
    }
    closedir(d);
    return none;
  };
  // The check's thread is the one waiting for its transfer to end.
  std::string check_fds;
  for (int i = 0; i < 100 && check_fds.empty(); i++) {
    if (DIR* d = opendir(tasks.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' &&
            E2eSession::read_file(tasks + "/" + e->d_name + "/wchan") == "do_wait")
          check_fds = tasks + "/" + e->d_name + "/fd";
      closedir(d);
    }
    if (check_fds.empty()) usleep(50 * 1000);
  }
  ASSERT_FALSE(check_fds.empty()) << "no thread of the server waits for a transfer";
  EXPECT_TRUE(holds_no_socket(check_fds));
  unlink(s.path("sleep").c_str());
  EXPECT_TRUE(s.wait_quiet(60));
}

TEST(ProjectsProgram, ACheckGivenUpWritesNoMoreWorkingFiles) {
  setenv("NUVK_TEST_POLL_LIMIT", "2", 1);
  CheckSession c;
  E2eSession& s = c.s;
  {
    AsHome h(s.home());
    make_project(c.proj, {{"b.txt", "b1\n"}}, "scp -q -p", "mhost:");
  }
  c.commit_elsewhere({{"b.txt", "b2\n"}});
  E2eSession::write_file(s.path("sleep"), "2");
  ASSERT_EQ(s.run_nuvk({"proj/b.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("b.txt"));
  // The poller has given up long before the transfer ends: the save goes to the file.
  ASSERT_TRUE(s.send_keys("b.txt", {"X", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(c.proj + "/b.txt", "Xb1\n"));
  EXPECT_FALSE(access((c.proj + "/b.txt-bkp").c_str(), F_OK) == 0);
  // Once the check has ended (update-project no longer finds it running), the save is kept.
  ASSERT_TRUE(E2eSession::wait_until("the check to end", [&] {
    size_t mark = s.message_mark();
    s.send_keys("b.txt", {"ctrl+s", "ctrl+i"});
    return static_cast<bool>(s.wait_message("Files and local repository are up to date.", 2, mark));
  }, 30));
  EXPECT_EQ(E2eSession::read_file(c.proj + "/b.txt"), "Xb1\n");
  EXPECT_EQ(E2eSession::read_file(c.proj + "/.nuvkvers/_proj_").substr(0, 2), "2 ");
}

// Opening a project file, or opening it again, asks nothing; the first edit asks once, after
// the key that made it, and the keys typed after the answer go into the text.
TEST(ProjectsProgram, UpdateQuestionComesWithTheFirstEdit) {
  E2eSession s;
  std::string proj = s.path("proj");
  {
    AsHome h(s.home());
    make_project(proj, {{"a.txt", "one\n"}, {"b.txt", "bee\n"}}, "cp -p", s.home() + "/repo/");
  }
  for (const char* f : {"proj/a.txt", "proj/a.txt", "proj/b.txt"}) {
    ASSERT_EQ(s.run_nuvk({f}).status, 0);
    ASSERT_TRUE(s.wait_window(strrchr(f, '/') + 1));
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.prompt_events(), "") << f;
  }
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"X"}));
  EXPECT_EQ(s.prompt_events(), "open Update project [y/N]\n");
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("a.txt", {"Y", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(proj + "/a.txt", "XYone\n"));
  // Asked once for the project.
  ASSERT_TRUE(s.send_keys("b.txt", {"Z", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(proj + "/b.txt", "Zbee\n"));
  EXPECT_EQ(s.prompt_events(), "open Update project [y/N]\nclosed\n");
}

// The editor against a real host reached with ssh: a commit made while the host is away says
// so, and the next commit sends that version, which the host then holds.
TEST(ProjectsProgram, CommitWhileTheHostIsAwayIsSentByTheNext) {
  E2eSession s;
  LocalSshd host(s.path("sshd"));
  ASSERT_TRUE(host.ok()) << host.log();
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  size_t at = rc.find("scp_cmd = scp -q");
  ASSERT_NE(at, std::string::npos);
  rc.replace(at, 16, "scp_cmd = " + host.scp());
  E2eSession::write_file(s.path(".nuvkrc"), rc);
  std::string proj = s.path("proj");
  {
    AsHome h(s.home());
    make_project(proj, {{"a.txt", "one\n"}}, host.scp() + " -p", "repohost:");
  }
  const std::string hosted = host.remote_home + "/proj/.nuvkvers/";
  ASSERT_EQ(E2eSession::read_file(hosted + "_proj_"), E2eSession::read_file(proj + "/.nuvkvers/_proj_"));

  ASSERT_EQ(s.run_nuvk({"proj/a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt"));
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"X"}));   // the update question
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"Return"}));
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(proj + "/a.txt", "Xone\n"));

  host.stop();
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("No remote master file. Version 2 is committed locally and will be "
                             "sent at the next commit.", 20, mark));
  ASSERT_TRUE(host.start()) << host.log();
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Project proj: version 2 sent to the master host.", 20, mark));
  EXPECT_EQ(E2eSession::read_file(hosted + "_proj_"), E2eSession::read_file(proj + "/.nuvkvers/_proj_"));
  EXPECT_EQ(E2eSession::read_file(hosted + "a.txt"), E2eSession::read_file(proj + "/.nuvkvers/a.txt"));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Project proj: already up to date.", 20, mark));

  // An upload cut mid-way: the version stays here, said so, and goes with the next commit.
  ASSERT_TRUE(s.send_keys("a.txt", {"Y", "ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_file_text(proj + "/a.txt", "XYone\n"));
  host.cut_uploads(true);
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Connection to master host failed. Version 3 is committed locally "
                             "and will be sent at the next commit.", 20, mark));
  EXPECT_EQ(E2eSession::read_file(hosted + "_proj_").substr(0, 2), "2 ");
  host.cut_uploads(false);
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Project proj: version 3 sent to the master host.", 20, mark));
  for (const char* f : {"_proj_", "a.txt"})
    EXPECT_EQ(E2eSession::read_file(hosted + f), E2eSession::read_file(proj + "/.nuvkvers/" + f));
}

namespace {

// The session's startup file with the repository host's scp.
void use_scp(E2eSession& s, const std::string& scp) {
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  size_t at = rc.find("scp_cmd = scp -q");
  ASSERT_NE(at, std::string::npos);
  rc.replace(at, 16, "scp_cmd = " + scp);
  E2eSession::write_file(s.path(".nuvkrc"), rc);
}

std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The file list holds names as the bytes they are, outside ASCII too, and offers only names
// the project can hold; the project made from it through a real host takes names that mean
// something to a shell or to an option parser as mere names.
TEST(ProjectsProgram, FileListNamesTravelAsTheirBytes) {
  E2eSession s;
  LocalSshd host(s.path("sshd"));
  ASSERT_TRUE(host.ok()) << host.log();
  use_scp(s, host.scp());
  const std::string proj = s.path("proj");
  mkdir(proj.c_str(), 0777);
  const std::vector<std::string> taken = {"a.txt",          "caf\xc3\xa9.txt",
                                          "uni-\xc3\x84\xc3\x96\xe4\xb8\xad.txt", "-dash.txt",
                                          "$(touch x).txt", "back\\slash.txt"};
  for (const std::string& n : taken) E2eSession::write_file(proj + "/" + n, n + "\n");
  E2eSession::write_file(proj + "/it's.txt", "quote\n");
  ASSERT_EQ(s.run_nuvk({"proj/a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt"));

  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", {"ctrl+s", "ctrl+l"}));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("a.txt", then(keys_of(proj), {"Return"})));
  ASSERT_TRUE(s.wait_window("_flist_"));
  EXPECT_TRUE(s.wait_message("Not offered: 'it's.txt' (the master file cannot hold a ' in a name)",
                             5, mark));
  ASSERT_TRUE(s.send_keys("_flist_", {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(E2eSession::wait_for(proj + "/_flist_"));
  ASSERT_TRUE(s.wait_quiet());
  const std::string list = E2eSession::read_file(proj + "/_flist_");
  for (const std::string& n : taken) {
    std::string shown = n.find(' ') != std::string::npos ? "'" + n + "'" : n;
    EXPECT_NE(list.find(shown + " "), std::string::npos) << n << " in " << list;
  }
  EXPECT_EQ(list.find("it's"), std::string::npos) << list;

  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("_flist_", {"ctrl+s", "ctrl+p"}));
  ASSERT_TRUE(s.send_keys_to_prompt("_flist_", {"Return"}));   // Remote
  ASSERT_TRUE(s.send_keys_to_prompt("_flist_", then(keys_of("repohost"), {"Return"})));
  ASSERT_TRUE(s.wait_message("Project proj created.", 30, mark)) << s.messages();
  const std::string master = E2eSession::read_file(proj + "/.nuvkvers/_proj_");
  const std::string hosted = host.remote_home + "/proj/.nuvkvers/";
  EXPECT_EQ(E2eSession::read_file(hosted + "_proj_"), master);
  for (const std::string& n : taken) {
    EXPECT_NE(master.find("\n'" + n + "' "), std::string::npos) << n << " in " << master;
    EXPECT_EQ(E2eSession::read_file(hosted + n), E2eSession::read_file(proj + "/.nuvkvers/" + n))
        << n;
  }
  for (const std::string& d : {proj, s.home(), host.remote_home, host.remote_home + "/proj"})
    EXPECT_NE(access((d + "/x").c_str(), F_OK), 0) << d;

  // Changed, committed, and the first version of one of them taken back by name.
  E2eSession::write_file(proj + "/" + taken[1], "changed\n");
  ASSERT_TRUE(s.wait_window("a.txt"));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Project proj: version 2 commited (1 files modified)", 20, mark));
  // (-u reads no startup file: the command file's scp is not the option's, and is ignored.)
  E2eSession::Run r = s.run_nuvk({"-u", "proj/" + taken[1], "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), "One file recovered.\n");
  EXPECT_EQ(E2eSession::read_file(proj + "/1-" + taken[1]), taken[1] + "\n");
}

// A host beginning with '-' reaches no program, whether typed at the prompt or given by the
// master_host option, and the message says why it is refused; so does a command file naming
// one.
TEST(ProjectsProgram, RefusedHostsReachNoProgramAndSaySo) {
  E2eSession s;
  install_standin_transfer(s.home());
  const std::string hostile = "-oProxyCommand=touch x";
  std::string rc = E2eSession::read_file(s.path(".nuvkrc"));
  rc += "master_host = " + hostile + "\n";
  E2eSession::write_file(s.path(".nuvkrc"), rc);
  const std::string proj = s.path("proj");
  mkdir(proj.c_str(), 0777);
  E2eSession::write_file(proj + "/a.txt", "one\n");
  E2eSession::write_file(proj + "/_flist_", "a.txt\n");
  ASSERT_EQ(s.run_nuvk({"proj/_flist_"}).status, 0);
  ASSERT_TRUE(s.wait_window("_flist_"));
  const std::string why = "it starts with '-' and would be taken for an option";
  struct {
    const char* what;
    std::vector<std::string> typed;   // at "Repository host: ", after the offered text
    std::string refused;
  } cases[] = {
      {"the option's host, as offered", {}, hostile + ":"},
      {"a host typed", then({"ctrl+a", "ctrl+k"}, keys_of("-oProxyCommand=touch y")),
       "-oProxyCommand=touch y:"},
  };
  for (auto& c : cases) {
    size_t mark = s.message_mark();
    ASSERT_TRUE(s.send_keys_to_prompt("_flist_", {"ctrl+s", "ctrl+p"})) << c.what;
    ASSERT_TRUE(s.send_keys_to_prompt("_flist_", {"Return"})) << c.what;   // Remote
    ASSERT_TRUE(s.send_keys_to_prompt("_flist_", then(c.typed, {"Return"})))
        << c.what;
    EXPECT_TRUE(s.wait_message("Host '" + c.refused + "' refused: " + why + ".", 10, mark))
        << c.what << "\n" << s.messages();
  }
  EXPECT_NE(s.messages().find("master_host '" + hostile + "' refused: " + why + "."),
            std::string::npos)
      << s.messages();
  EXPECT_NE(access((proj + "/.nuvkvers").c_str(), F_OK), 0);
  EXPECT_EQ(E2eSession::read_file(s.path("log")), "");   // neither ssh nor scp ran
  for (const std::string& d : {proj, s.home()}) {
    EXPECT_NE(access((d + "/x").c_str(), F_OK), 0) << d;
    EXPECT_NE(access((d + "/y").c_str(), F_OK), 0) << d;
  }

  // A project whose command file names such a host commits here alone, and says why.
  {
    AsHome h(s.home());
    make_project(proj, {{"a.txt", "one\n"}}, "cp -p", s.home() + "/repo/");
  }
  E2eSession::write_file(proj + "/.nuvkvers/_cmd_",
                         "scp_cmd=scp -q -p\nmaster_host=" + hostile + ":\n");
  E2eSession::write_file(proj + "/a.txt", "two\n");
  ASSERT_EQ(s.run_nuvk({"proj/a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a.txt"));
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+s", "ctrl+k"}));
  EXPECT_TRUE(s.wait_message("Project proj: version 2 commited (1 files modified)", 10, mark))
      << s.messages();
  EXPECT_NE(s.messages().find("Ignoring the command file of " + proj + ": host '" + hostile +
                              ":' refused: " + why),
            std::string::npos)
      << s.messages();
  EXPECT_EQ(E2eSession::read_file(s.path("log")), "");
  EXPECT_NE(access((proj + "/x").c_str(), F_OK), 0);
}

// -u with a file of a project restores that file alone; with the directory, every file.
// A version file damaged in its stored text is refused with the reason, and nothing is written.
TEST(ProjectsProgram, DashUTakesWhatIsNamedAndNothingDamaged) {
  E2eSession s;
  std::string proj = s.path("proj");
  {
    AsHome h(s.home());
    make_project(proj, {{"a.txt", "a one\n"}, {"b.txt", "b one\n"}}, "cp -p", s.home() + "/repo/");
    E2eSession::write_file(proj + "/a.txt", "a two\n");
    E2eSession::write_file(proj + "/b.txt", "b two\n");
    commit_dir(proj, "Project proj: version 2 commited (2 files modified)");
  }
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> written, not_written;
  } cases[] = {
      {{"-u", "proj/a.txt", "1"}, 0, "One file recovered.\n", {"1-a.txt"}, {"1-b.txt"}},
      {{"-u", "proj/zz.txt", "1"}, 1, "'zz.txt' is not part of this repository.\n", {},
       {"1-zz.txt"}},
      {{"-u", "proj", "1"}, 0, "2 files recovered.\n", {"1-a.txt", "1-b.txt"}, {}},
  };
  for (auto& c : cases) {
    E2eSession::Run r = s.run_nuvk(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    for (auto& f : c.written) EXPECT_EQ(access((proj + "/" + f).c_str(), F_OK), 0) << f;
    for (auto& f : c.not_written) EXPECT_NE(access((proj + "/" + f).c_str(), F_OK), 0) << f;
  }
  EXPECT_EQ(E2eSession::read_file(proj + "/1-a.txt"), "a one\n");
  EXPECT_EQ(E2eSession::read_file(proj + "/1-b.txt"), "b one\n");

  // One byte of a's stored text changed: no version of it comes out, b's still does.
  unlink((proj + "/1-a.txt").c_str());
  unlink((proj + "/1-b.txt").c_str());
  std::string v = E2eSession::read_file(proj + "/.nuvkvers/a.txt");
  size_t at = v.rfind("a two\n");
  ASSERT_NE(at, std::string::npos);
  v[at] = 'A';
  E2eSession::write_file(proj + "/.nuvkvers/a.txt", v);
  const std::string refused =
      "a.txt: damaged in the repository (its version 2 differs from the one committed), not "
      "restored.\n";
  E2eSession::Run r = s.run_nuvk({"-u", "proj/a.txt", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused + "0 files recovered, 1 not.\n");
  r = s.run_nuvk({"-u", "proj", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refused + "1 files recovered, 1 not.\n");
  EXPECT_NE(access((proj + "/1-a.txt").c_str(), F_OK), 0);
  EXPECT_EQ(E2eSession::read_file(proj + "/1-b.txt"), "b one\n");
  unlink((proj + "/a.txt").c_str());
  r = s.run_nuvk({"-u", "proj/a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(access((proj + "/a.txt").c_str(), F_OK), 0);
}
