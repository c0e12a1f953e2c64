// Projects and their repository: the stored formats, commit, synchronising through a local
// root or a stand-in master host, restoring versions, and what a crash or a hostile
// repository may not do.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/local_sshd.h"
#include "../support/standin_transfer.h"
#include "core/projects/project.h"
#include "core/projects/repository.h"
#include "core/projects/spawn.h"
#include "core/projects/version_file.h"
#include "core/text/buffer_view.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void put(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), (std::streamsize)bytes.size());
}

class ProjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/nuvk-projects-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    home = t;
    old_home = getenv("HOME") ? getenv("HOME") : "";
    old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("HOME", home.c_str(), 1);
    BufferView::home_dir = nullptr;
    proj = home + "/proj";
    fs::create_directories(proj);
    install_standin_transfer(home);
    Project::forget_all();
    project_notice_hook = [](const std::string& s) { notices.push_back(s); };
    notices.clear();
    repository_write_limit = -1;
    files_not_overwritten = false;
  }
  void TearDown() override {
    Project::forget_all();
    project_notice_hook = nullptr;
    repository_write_limit = -1;
    setenv("HOME", old_home.c_str(), 1);
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(home);
  }

  // A project of proj with a local repository root ~/repo (the "l" answer, root "repo").
  Project* create_local(const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& dir = "") {
    std::string d = dir.empty() ? proj : dir;
    for (auto& f : files) put(d + "/" + f.first, f.second);
    Project* p = new Project(d);
    p->transfer = "cp -p";
    p->host = home + "/repo/";
    EXPECT_TRUE(local_repository_ready(repo_target(*p, d), true));
    std::vector<std::string> names;
    for (auto& f : files) names.push_back(f.first);
    bool ok;
    last = create_project(*p, names, ok);
    EXPECT_TRUE(ok) << last;
    Project::loaded.insert(Project::loaded.begin(), p);
    return p;
  }
  // The project as a new run would see it, from its files on disk.
  Project* reload(const std::string& dir) {
    Project::forget_all();
    return Project::get((dir + "/x").c_str());
  }

  static std::vector<std::string> notices;
  std::string home, proj, old_home, old_path, last;
};
std::vector<std::string> ProjectsTest::notices;

std::string standin_log(const std::string& home) { return slurp(home + "/log"); }

}  // namespace

TEST(ContentHash, SignedBytesMixedIntoSixtyFourBits) {
  struct {
    std::string bytes;
    uint64_t hash;
  } cases[] = {{"hello\n", 6353838465464451709ULL},
               {"\xe9\n", 18446744072030384136ULL},
               {"", 11}};
  for (auto& c : cases)
    EXPECT_EQ(content_hash(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()),
              c.hash)
        << c.bytes;
}

TEST_F(ProjectsTest, CreatedProjectHasExactMasterAndVersionFiles) {
  Project* p = create_local({{"a.txt", "hello\n"}});
  EXPECT_EQ(last, "Project proj created.");
  std::string master = slurp(proj + "/.nuvkvers/_proj_");
  std::istringstream lines(master);
  std::string first, entry;
  std::getline(lines, first);
  std::getline(lines, entry);
  EXPECT_EQ(first, "1 " + std::to_string(p->stamp) + " 1" + std::string(20, ' '));
  int type = BufferView::file_type(reinterpret_cast<const unsigned char*>("hello\n"), 6);
  EXPECT_EQ(entry, "'a.txt' " + std::to_string(type) + " 6 1 6353838465464451709");

  struct stat st;
  ASSERT_EQ(stat((proj + "/a.txt").c_str(), &st), 0);
  char rec[128];
  snprintf(rec, sizeof rec, "1 %ld %ld %ld\n", (long)st.st_atime, (long)st.st_mtime,
           (long)st.st_ctime);
  EXPECT_EQ(slurp(proj + "/.nuvkvers/a.txt"), std::string("16             \n") + rec +
                                                  "6              \nhello\n1              \n"
                                                  "16       1     \n");
  for (const char* f : {"_proj_", "a.txt"})
    EXPECT_EQ(slurp(home + "/repo/proj/.nuvkvers/" + f), slurp(proj + "/.nuvkvers/" + f)) << f;
  EXPECT_EQ(slurp(proj + "/.nuvkvers/_cmd_"), "scp_cmd=cp -p\nmaster_host=" + home + "/repo/\n");

  // Read back as a later run would.
  Project* again = reload(proj);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->entries.size(), 1u);
  EXPECT_EQ(again->entries[0].hash, 6353838465464451709ULL);
  EXPECT_EQ(again->transfer, "cp -p");
}

TEST_F(ProjectsTest, FileListErrorsStopCreationAndLeaveNothing) {
  fs::create_directories(proj + "/sub");
  put(proj + "/a.txt", "a\n");
  struct {
    std::vector<std::string> names;
    std::string message;
  } cases[] = {
      {{}, "No file in project..."},
      {{"a.txt", "sub"}, "Error: 'sub' is not a regular file..."},
      {{"a.txt", "missing"}, "'missing' not readable. Wrong file list format???"},
      {std::vector<std::string>(513, "a.txt"), "Too much files in project."},
  };
  for (auto& c : cases) {
    Project p(proj);
    p.transfer.clear();
    p.host.clear();
    bool ok = true;
    EXPECT_EQ(create_project(p, c.names, ok), c.message);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(proj + "/.nuvkvers"));
  }
  // A copy to the repository that fails removes the local versions directory too.
  Project p(proj);
  p.transfer = "cp -p";
  p.host = home + "/missing-root/";
  bool ok = true;
  EXPECT_EQ(create_project(p, {"a.txt"}, ok), "Connection to master host failed.");
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fs::exists(proj + "/.nuvkvers"));
}

// A directory where nothing can be made (here one that refuses even root) is not a project
// that exists already.
TEST_F(ProjectsTest, AVersionsDirectoryThatCannotBeMadeIsSaidSo) {
  Project p("/proc/self");
  bool ok;
  std::string said = create_project(p, {"comm"}, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(said.rfind("Cannot create /proc/self/.nuvkvers: ", 0), 0u) << said;
}

TEST_F(ProjectsTest, LocalRootIsMadeLevelByLevelAndPathsOutsideHomeStayWhole) {
  EXPECT_TRUE(local_repository_ready(home + "/repo/a/b/c", true));
  EXPECT_TRUE(fs::is_directory(home + "/repo/a/b/c"));
  EXPECT_FALSE(local_repository_ready(home + "/repo/none", false));
  EXPECT_EQ(Project::relative_to_home(home + "/proj/.nuvkvers/"), "proj/.nuvkvers/");
  EXPECT_EQ(Project::relative_to_home("/srv/work/proj"), "srv/work/proj");
}

TEST_F(ProjectsTest, CommitMessagesAndCommandLineRestore) {
  Project* p = create_local({{"a.txt", "one\n"}});
  int files;
  EXPECT_EQ(commit_project(*p, files), "Project proj: already up to date.");
  put(proj + "/a.txt", "two\n");
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 commited (1 files modified)");
  put(proj + "/a.txt", "three\n");
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 3 commited (1 files modified)");
  EXPECT_EQ(slurp(home + "/repo/proj/.nuvkvers/_proj_"), slurp(proj + "/.nuvkvers/_proj_"));

  struct {
    std::string arg;
    int version, status;
    std::string err;
  } cases[] = {
      {proj + "/a.txt", 1, 0, "One file recovered.\n"},
      {proj, 2, 0, "One file recovered.\n"},
      {proj + "/a.txt", 7, 1, "Version number must be: 0 < v <= 3.\n"},
      {proj + "/a.txt", 0, 0, "Current version: 3.\n"},
      {home + "/elsewhere/a.txt", 1, 1, "No project to update.\n"},
  };
  for (auto& c : cases) {
    Project::forget_all();
    testing::internal::CaptureStderr();
    int status = project_version_option(c.arg.c_str(), c.version);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.arg << " " << c.version;
    EXPECT_EQ(status, c.status);
  }
  EXPECT_EQ(slurp(proj + "/1-a.txt"), "one\n");
  EXPECT_EQ(slurp(proj + "/2-a.txt"), "two\n");
  EXPECT_EQ(slurp(proj + "/a.txt"), "three\n");

  // A version that could not be written is a failure, not the current version.
  fs::remove(proj + "/1-a.txt");
  fs::create_directory(proj + "/1-a.txt");
  Project::forget_all();
  testing::internal::CaptureStderr();
  EXPECT_EQ(project_version_option(proj.c_str(), 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "0 files recovered, 1 not.\n");
}

TEST_F(ProjectsTest, EveryVersionOfRandomTextAndBinaryCommitsRestoresByteForByte) {
  std::mt19937 rng(7);
  auto text = [&](const std::string& old) {
    std::vector<std::string> lines;
    std::istringstream in(old);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (int k = 0; k < 5; k++) {
      size_t at = lines.empty() ? 0 : rng() % (lines.size() + 1);
      switch (rng() % 3) {
        case 0: lines.insert(lines.begin() + (long)at, "line " + std::to_string(rng() % 100)); break;
        case 1: if (at < lines.size()) lines.erase(lines.begin() + (long)at); break;
        default: if (at < lines.size()) lines[at] += "x";
      }
    }
    std::string s;
    for (auto& l : lines) s += l + "\n";
    if (rng() % 4 == 0 && !s.empty()) s.pop_back();   // no final newline
    return s;
  };
  auto binary = [&]() {
    std::string s(20 + rng() % 200, '\0');
    for (char& c : s) c = (char)(rng() % 256);
    return s;
  };
  std::vector<std::string> t_hist{"start\n"}, b_hist{binary()};
  Project* p = create_local({{"t.txt", t_hist[0]}, {"b.bin", b_hist[0]}});
  ASSERT_TRUE(p->entries[0].type & Project::kBinaryType) << "b.bin sorts first";
  for (int i = 0; i < 30; i++) {
    t_hist.push_back(rng() % 5 ? text(t_hist.back()) : t_hist.back());
    b_hist.push_back(rng() % 3 ? binary() : b_hist.back());
    put(proj + "/t.txt", t_hist.back());
    put(proj + "/b.bin", b_hist.back());
    int files;
    commit_project(*p, files);
    if (files == 0) {
      t_hist.pop_back();
      b_hist.pop_back();
    }
  }
  ASSERT_EQ(p->version, t_hist.size());
  for (uint32_t v = 1; v < p->version; v++) {
    ASSERT_GE(restore_version(*p, v), 1);
    EXPECT_EQ(slurp(proj + "/" + std::to_string(v) + "-t.txt"), t_hist[v - 1]) << v;
    EXPECT_EQ(slurp(proj + "/" + std::to_string(v) + "-b.bin"), b_hist[v - 1]) << v;
  }
}

// A one-line change to a 50 MB file stores a script of about that line, not the file again, as
// does an edit of one line in a hundred; the old versions come back byte for byte.
TEST_F(ProjectsTest, OneLineChangeToABigFileStoresASmallScript) {
  std::string big;
  big.reserve(52u << 20);
  for (int i = 0; big.size() < (50u << 20); i++) {
    switch (i % 8) {   // blank lines and braces repeat, the other lines are unique
      case 3: big += "\n"; break;
      case 5: big += "}\n"; break;
      default: big += "  value_" + std::to_string(i) + " = compute(" + std::to_string(i % 977) + ");\n";
    }
  }
  Project* p = create_local({{"big.txt", big}});
  const std::string store = proj + "/.nuvkvers/big.txt";
  const uintmax_t first = fs::file_size(store);
  std::string changed = big;
  const size_t at = changed.find("value_700001 ");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 12, "renamed_700001");
  put(proj + "/big.txt", changed);
  int files;
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 commited (1 files modified)");
  const uintmax_t second = fs::file_size(store);
  EXPECT_LT(second, first + 300) << "the old version is stored as a script of one changed line";
  // One line in a hundred edited: the script holds about those lines, far less than the file.
  std::string edited;
  size_t lines = 0, from = 0;
  for (size_t nl; (nl = changed.find('\n', from)) != std::string::npos; from = nl + 1, lines++) {
    if (lines % 100 == 37) edited += "edited line " + std::to_string(lines) + "\n";
    else if (lines % 100 != 71) edited.append(changed, from, nl + 1 - from);
  }
  put(proj + "/big.txt", edited);
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 3 commited (1 files modified)");
  const uintmax_t third = fs::file_size(store);
  EXPECT_LT(third, second - changed.size() + edited.size() + (2u << 20));
  ASSERT_EQ(restore_version(*p, 1), 1);
  EXPECT_TRUE(slurp(proj + "/1-big.txt") == big);
  ASSERT_EQ(restore_version(*p, 2), 1);
  EXPECT_TRUE(slurp(proj + "/2-big.txt") == changed);
}

TEST_F(ProjectsTest, InterruptedCommitLosesAndRepeatsNoVersion) {
  for (long k = 0; k <= 4; k++) {
    fs::remove_all(proj);
    fs::remove_all(home + "/repo");
    fs::create_directories(proj);
    Project::forget_all();
    std::string bin(300, '\0');
    for (size_t i = 0; i < bin.size(); i++) bin[i] = (char)(i * 37);
    Project* first = create_local({{"a.txt", "a1\n"}, {"b.bin", bin + "b1"}});
    ASSERT_TRUE(first->entries[1].type & Project::kBinaryType);
    std::vector<std::pair<std::string, std::string>> hist{{"a1\n", bin + "b1"}};
    put(proj + "/a.txt", "a2\n");
    put(proj + "/b.bin", bin + "b2");
    repository_write_limit = k;   // the process stops after k writes
    int files;
    commit_project(*Project::loaded.front(), files);
    repository_write_limit = -1;
    Project* p = reload(proj);
    ASSERT_TRUE(p) << k;
    if (p->version == 2) hist.push_back({"a2\n", bin + "b2"});
    put(proj + "/a.txt", "a3\n");
    put(proj + "/b.bin", bin + "b3");
    commit_project(*p, files);
    hist.push_back({"a3\n", bin + "b3"});
    p = reload(proj);
    ASSERT_EQ(p->version, hist.size()) << k;
    for (uint32_t v = 1; v < p->version; v++) {
      ASSERT_EQ(restore_version(*p, v), 2) << k;
      EXPECT_EQ(slurp(proj + "/" + std::to_string(v) + "-a.txt"), hist[v - 1].first) << k;
      EXPECT_EQ(slurp(proj + "/" + std::to_string(v) + "-b.bin"), hist[v - 1].second) << k;
    }
    for (const char* f : {"a.txt", "b.bin"}) {
      VersionFile vf;
      std::string err;
      ASSERT_TRUE(vf.parse(slurp(proj + "/.nuvkvers/" + f), f[0] == 'b', err)) << k << f;
      EXPECT_EQ(vf.blocks().size(), hist.size()) << k << f;   // numbers grow: none twice
    }
  }
}

TEST_F(ProjectsTest, SecondCopyOnOneRootCannotOverwriteOrBeOverwritten) {
  Project* a = create_local({{"a.txt", "base\n"}});
  // B: the same project fetched into another home, on the same absolute root.
  std::string home_b = home + "/b";
  fs::create_directories(home_b + "/proj");
  setenv("HOME", home_b.c_str(), 1);
  Project* b = new Project(home_b + "/proj");
  b->transfer = "cp -p";
  b->host = home + "/repo/";
  bool ok;
  EXPECT_EQ(fetch_project(*b, ok), "Project proj created.");
  ASSERT_TRUE(ok);
  std::string err;
  ASSERT_EQ(restore_version(*b, 1), 1);
  setenv("HOME", home.c_str(), 1);

  int files;
  put(proj + "/a.txt", "from A\n");
  EXPECT_EQ(commit_project(*a, files), "Project proj: version 2 commited (1 files modified)");

  setenv("HOME", home_b.c_str(), 1);
  put(home_b + "/proj/a.txt", "from B\n");
  EXPECT_EQ(commit_project(*b, files),
            "Remote version older than local version... Version 2 is committed locally only.");
  EXPECT_EQ(update_repo(*b, true), kUpdateOlder);
  ASSERT_EQ(restore_version(*b, 1), 1);
  EXPECT_EQ(slurp(home_b + "/proj/1-a.txt"), "base\n");
  EXPECT_EQ(slurp(home_b + "/proj/a.txt"), "from B\n");
  setenv("HOME", home.c_str(), 1);

  // The root still holds A's history.
  EXPECT_NE(slurp(home + "/repo/proj/.nuvkvers/_proj_").find("'a.txt' "), std::string::npos);
  Project root_copy(home + "/repo/proj");
  ASSERT_TRUE(root_copy.load(err)) << err;
  EXPECT_EQ(root_copy.version, 2u);
  EXPECT_EQ(root_copy.entries[0].hash,
            content_hash(reinterpret_cast<const unsigned char*>("from A\n"), 7));
  delete b;
}

TEST_F(ProjectsTest, MasterHostTransfersGoThroughArgumentVectors) {
  Project* p = new Project(proj);
  put(proj + "/a.txt", "hello\n");
  p->transfer = "scp -q -p";
  p->host = "mhost:";
  bool ok;
  EXPECT_EQ(create_project(*p, {"a.txt"}, ok), "Project proj created.");
  Project::loaded.insert(Project::loaded.begin(), p);
  std::string hosted = home + "/hosts/mhost/proj/.nuvkvers/";
  EXPECT_EQ(slurp(hosted + "a.txt"), slurp(proj + "/.nuvkvers/a.txt"));
  unlink((home + "/log").c_str());

  put(proj + "/a.txt", "hello again\n");
  int files;
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 commited (1 files modified)");
  std::string log = standin_log(home);
  EXPECT_NE(log.find("scp [-q] [-p] [--] [mhost:proj/.nuvkvers/_proj_] [" + proj +
                     "/.nuvkvers/__rmaster]"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("ssh [-q] [--] [mhost] [tar zxf - -C proj/.nuvkvers/]"), std::string::npos)
      << log;
  EXPECT_EQ(slurp(hosted + "a.txt"), slurp(proj + "/.nuvkvers/a.txt"));
  EXPECT_EQ(slurp(hosted + "_proj_"), slurp(proj + "/.nuvkvers/_proj_"));

  // Names far beyond a kilobyte in all travel in one transfer, none cut.
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i < 40; i++) many.push_back({"file-with-a-rather-long-name-" + std::to_string(100 + i) + ".txt", "x\n"});
  for (auto& f : many) {
    put(proj + "/" + f.first, f.second);
    ASSERT_TRUE(p->add_entry(f.first));
  }
  ASSERT_TRUE(p->save(true));
  for (auto& f : many) put(proj + "/" + f.first, "changed\n");
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 3 commited (40 files modified)");
  for (auto& f : many)
    EXPECT_EQ(slurp(hosted + f.first), slurp(proj + "/.nuvkvers/" + f.first)) << f.first;

  // A failing host says so.
  put(home + "/fail", "");
  put(proj + "/a.txt", "third\n");
  EXPECT_EQ(commit_project(*p, files),
            "No remote master file. Version 4 is committed locally and will be sent at the next "
            "commit.");
  unlink((home + "/fail").c_str());
}

TEST_F(ProjectsTest, HostileRepositoryRunsAndWritesNothing) {
  create_local({{"a.txt", "hello\n"}});
  std::string master = slurp(proj + "/.nuvkvers/_proj_");
  const std::string root_master = home + "/repo/proj/.nuvkvers/_proj_";
  struct {
    std::string name;
    bool refused;   // else a mere name, which the root lacks
  } cases[] = {{"../x", true},
               {"_proj_", true},   // would land on the master file
               {"$(touch pwned)", false},
               {"a;touch pwned", false},
               {"-oProxyCommand=touch pwned", false}};
  for (auto& c : cases) {
    std::string evil = master;
    evil.replace(evil.find("'a.txt'"), 7, "'" + c.name + "'");
    evil[evil.find(' ', evil.find(' ') + 1) + 1] = '1';
    // A newer master naming the file: the download would fetch it.
    put(root_master, "5 99999999999999999 1" + std::string(20, ' ') + evil.substr(evil.find('\n')));
    Project* p = reload(proj);
    ASSERT_TRUE(p);
    EXPECT_EQ(update_repo(*p, true), c.refused ? kUpdateNoMaster : kUpdateConnection) << c.name;
    EXPECT_FALSE(fs::exists(proj + "/pwned"));
    EXPECT_FALSE(fs::exists(proj + "/.nuvkvers/pwned"));
    EXPECT_FALSE(fs::exists(home + "/repo/proj/pwned"));
    EXPECT_FALSE(fs::exists(proj + "/x"));
    EXPECT_FALSE(fs::exists(home + "/repo/proj/x"));
    EXPECT_EQ(slurp(proj + "/.nuvkvers/_proj_"), master);
    // Read locally, a refused name refuses the file too.
    put(proj + "/.nuvkvers/_proj_", slurp(root_master));
    EXPECT_EQ(reload(proj) == nullptr, c.refused) << c.name;
    put(proj + "/.nuvkvers/_proj_", master);
  }
  // A command file naming a command or a host of its own is ignored, with the reason.
  struct {
    std::string file, notice;
  } commands[] = {
      {"scp_cmd=touch pwned\nmaster_host=" + home + "/repo/\n",
       "Ignoring the command file of " + proj + ": unexpected command"},
      {"scp_cmd=scp -q -p\nmaster_host=-oProxyCommand=touch pwned:\n",
       "Ignoring the command file of " + proj +
           ": host '-oProxyCommand=touch pwned:' refused: it starts with '-' and would be "
           "taken for an option"},
  };
  for (auto& c : commands) {
    put(proj + "/.nuvkvers/_cmd_", c.file);
    notices.clear();
    Project* p = reload(proj);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->transfer, "scp -q -p");
    EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    p->host = "";
    int files;
    put(proj + "/a.txt", "edit " + c.file);
    commit_project(*p, files);
    EXPECT_FALSE(fs::exists(proj + "/pwned"));
    EXPECT_FALSE(fs::exists(proj + "/.nuvkvers/pwned"));
  }
}

// Every way a host arrives meets the same check, and the reason is said.
TEST_F(ProjectsTest, HostsAreCheckedWhereverTheyComeFrom) {
  struct {
    std::string host;
    const char* why;   // null: taken
  } cases[] = {
      {"", nullptr},
      {"mhost:", nullptr},
      {"me@build-1.example.org:", nullptr},
      {"/srv/repo/", nullptr},
      {"-oProxyCommand=touch pwned:", "it starts with '-' and would be taken for an option"},
      {"host with blank:", "only letters, digits, '.', '_', '-' and one '@' make a host name"},
      {"a@b@c:", "only letters, digits, '.', '_', '-' and one '@' make a host name"},
      {"me@-oX:", "a host name after '@' must start with a letter or a digit"},
      {"mhost", "a host name must end with ':'"},
      {"/srv/../etc/", "a repository root must not hold '.' or '..' components"},
      {"/srv/repo", "a repository root must end with '/'"},
      {"mh\nost:", "it holds a control character"},
      {std::string(300, 'h') + ":", "it is 256 bytes or longer"},
  };
  for (auto& c : cases) {
    const char* why = Project::host_problem(c.host);
    EXPECT_STREQ(why, c.why) << c.host;
    EXPECT_EQ(host_refusal(c.host), c.why ? "Host '" + c.host + "' refused: " + c.why + "." : "");
  }
  // A record that holds one anyway runs no transfer with it.
  Project* p = create_local({{"a.txt", "one\n"}});
  p->transfer = "scp -q -p";
  p->host = "-oProxyCommand=touch pwned:";
  unlink((home + "/log").c_str());
  notices.clear();
  EXPECT_EQ(update_repo(*p, false), kUpdateNoHost);
  EXPECT_EQ(notices, std::vector<std::string>{host_refusal(p->host)});
  EXPECT_FALSE(fs::exists(home + "/log"));
}

TEST_F(ProjectsTest, RestoreOfCurrentVersionKeepsWorkingFilesChangedSince) {
  Project* p = create_local({{"a.txt", "one\n"}, {"b.txt", "bee\n"}});
  put(proj + "/a.txt", "local edit\n");
  unlink((proj + "/b.txt").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(restore_version(*p, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            proj + "/a.txt newer than the repo version, not overwritten\n");
  EXPECT_TRUE(files_not_overwritten);
  EXPECT_EQ(slurp(proj + "/a.txt"), "local edit\n");
  EXPECT_EQ(slurp(proj + "/b.txt"), "bee\n");
}

// A file brought up to date by an update is the same file afterwards: a symbolic link keeps
// naming its target, a hard link's other name sees the new text, an executable stays one.
TEST_F(ProjectsTest, UpdatedWorkingFilesKeepLinksAndMode) {
  Project* a = create_local({{"run.sh", "echo 1\n"}, {"h.txt", "one\n"}});
  std::string home_b = home + "/b";
  fs::create_directories(home_b + "/proj");
  fs::create_directories(home_b + "/elsewhere");
  setenv("HOME", home_b.c_str(), 1);
  Project* b = new Project(home_b + "/proj");
  b->transfer = "cp -p";
  b->host = home + "/repo/";
  bool ok;
  fetch_project(*b, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(restore_version(*b, 1), 2);
  const std::string script = home_b + "/elsewhere/run.sh", other = home_b + "/elsewhere/h.txt";
  fs::rename(home_b + "/proj/run.sh", script);
  chmod(script.c_str(), 0755);
  fs::create_symlink("../elsewhere/run.sh", home_b + "/proj/run.sh");
  fs::create_hard_link(home_b + "/proj/h.txt", other);
  setenv("HOME", home.c_str(), 1);

  int files;
  put(proj + "/run.sh", "echo 2\n");
  put(proj + "/h.txt", "two\n");
  ASSERT_EQ(commit_project(*a, files), "Project proj: version 2 commited (2 files modified)");

  setenv("HOME", home_b.c_str(), 1);
  ASSERT_EQ(update_repo(*b, true), kUpdateSuccess);
  EXPECT_EQ(restore_version(*b, 2), 2);
  setenv("HOME", home.c_str(), 1);
  EXPECT_TRUE(fs::is_symlink(home_b + "/proj/run.sh"));
  EXPECT_EQ(slurp(script), "echo 2\n");
  struct stat st;
  ASSERT_EQ(stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(slurp(other), "two\n");
  EXPECT_EQ(fs::hard_link_count(other), 2u);
  delete b;
}

TEST(Spawn, PipelinesAndEmptyCommands) {
  std::string input = "a\nb\n";
  EXPECT_TRUE(run_pipeline({SpawnStage{{"cat"}, ""}, SpawnStage{{"grep", "-q", "b"}, ""}}, &input));
  EXPECT_FALSE(run_pipeline({SpawnStage{{"cat"}, ""}, SpawnStage{{"false"}, ""}}, &input));
  EXPECT_FALSE(run_pipeline({}));
  EXPECT_FALSE(run_program({}));
  EXPECT_FALSE(run_program({"/nonexistent/program"}));
  // A list far beyond one kilobyte reaches the reader whole.
  std::string big;
  for (int i = 0; i < 2000; i++) big += "name-" + std::to_string(i) + "\n";
  EXPECT_TRUE(run_pipeline({SpawnStage{{"grep", "-q", "name-1999"}, ""}}, &big));
  EXPECT_EQ(shell_quote("proj/.nuvkvers/"), "proj/.nuvkvers/");
  EXPECT_EQ(shell_quote("a b'c"), "'a b'\\''c'");
}

// A commit the master host did not get is remembered, across runs, and sent by the next commit
// or update: another machine that takes the project then gets it.
TEST_F(ProjectsTest, CommitThatMissedTheMasterHostIsSentLater) {
  Project* p = new Project(proj);
  put(proj + "/a.txt", "one\n");
  p->transfer = "scp -q -p";
  p->host = "mhost:";
  bool ok;
  ASSERT_EQ(create_project(*p, {"a.txt"}, ok), "Project proj created.");
  Project::loaded.insert(Project::loaded.begin(), p);
  const std::string hosted = home + "/hosts/mhost/proj/.nuvkvers/_proj_";
  int files;
  auto taken_elsewhere = [&] {
    std::string other = home + "/other";
    fs::remove_all(other);
    fs::create_directories(other + "/proj");
    setenv("HOME", other.c_str(), 1);
    Project b(other + "/proj");
    b.transfer = "scp -q -p";
    b.host = "mhost:";
    bool fetched;
    fetch_project(b, fetched);
    EXPECT_TRUE(fetched);
    restore_version(b, b.version);
    setenv("HOME", home.c_str(), 1);
    return slurp(other + "/proj/a.txt");
  };

  // The commit is made here; the message says that it still has to reach the host.
  auto missed = [](int v) {
    return "No remote master file. Version " + std::to_string(v) +
           " is committed locally and will be sent at the next commit.";
  };
  put(home + "/fail", "");
  put(proj + "/a.txt", "two\n");
  EXPECT_EQ(commit_project(*p, files), missed(2));
  unlink((home + "/fail").c_str());
  EXPECT_EQ(taken_elsewhere(), "one\n");
  // A new run still knows; its commit with nothing new sends version 2.
  p = reload(proj);
  ASSERT_TRUE(p);
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 sent to the master host.");
  EXPECT_EQ(slurp(hosted), slurp(proj + "/.nuvkvers/_proj_"));
  EXPECT_EQ(taken_elsewhere(), "two\n");
  EXPECT_EQ(commit_project(*p, files), "Project proj: already up to date.");

  // Missed again: the update sends it before it looks for news.
  put(home + "/fail", "");
  put(proj + "/a.txt", "three\n");
  EXPECT_EQ(commit_project(*p, files), missed(3));
  EXPECT_EQ(update_repo(*p, true), kUpdateNoMaster);
  unlink((home + "/fail").c_str());
  notices.clear();
  EXPECT_EQ(update_repo(*p, true), kUpdateNoChange);
  EXPECT_EQ(notices, std::vector<std::string>{"Version 3 sent to the master host."});
  EXPECT_EQ(taken_elsewhere(), "three\n");

  // Missed, then a commit of new changes sends both versions.
  put(home + "/fail", "");
  put(proj + "/a.txt", "four\n");
  EXPECT_EQ(commit_project(*p, files), missed(4));
  unlink((home + "/fail").c_str());
  put(proj + "/a.txt", "five\n");
  EXPECT_EQ(commit_project(*p, files),
            "Project proj: version 5 commited (1 files modified), earlier versions sent too");
  EXPECT_EQ(taken_elsewhere(), "five\n");
  EXPECT_FALSE(fs::exists(proj + "/.nuvkvers/__unsent"));
}

namespace {

// Versions of one text file, each an edit of the one before: an empty file, final newlines that
// come and go, and a text of 2,500 lines (larger than the blocks of bytes the comparison
// compares at once) edited at its start, middle and end.
std::vector<std::string> kept_versions() {
  std::vector<std::string> v = {"", "x", "x\n", "b\nc\na", "a\nb\n"};
  std::string base;
  for (int i = 0; i < 2500; i++) base += "line " + std::to_string(i) + "\n";
  v.push_back(base);
  v.push_back(base.substr(0, base.size() - 1));   // without its final newline
  v.push_back(v.back() + "\nadded");              // the last line gains one; a line after it
  std::string t = v.back();
  t.replace(t.find("line 10\n"), 7, "LINE 10");
  t.erase(t.find("line 2000\n"), 10);
  v.push_back(t + "\n");
  v.push_back("first" + base);                    // differs at the very start
  t = v.back();
  t.replace(t.find("line 1250\n"), 9, "line 1250+");
  t.pop_back();
  v.push_back(t);
  return v;
}

}  // namespace

// A version file written before the comparison learned to tell a last line without its newline
// apart (kept as a fixture): every version comes back byte for byte, and writing the same
// versions again gives the same file.
TEST(VersionStore, AFileWrittenEarlierRestoresTheSameBytes) {
  const std::vector<std::string> versions = kept_versions();
  const std::string kept = slurp(NUVK_TEST_DATA "/projects/kept-versions");
  VersionFile f;
  std::string error;
  ASSERT_TRUE(f.parse(kept, false, error)) << error;
  ASSERT_EQ(f.blocks().size(), versions.size());
  for (size_t i = 0; i < versions.size(); i++) {
    std::string content;
    ASSERT_TRUE(f.content((int)i, content)) << i;
    EXPECT_EQ(content, versions[i]) << "version " << i + 1;
  }
  EXPECT_TRUE(f.verify());

  VersionTimes t{1700000000, 1700000001, 1700000002};
  std::string again = VersionFile::create(versions[0], false, 1, t);
  for (size_t i = 1; i < versions.size(); i++) {
    VersionFile g;
    ASSERT_TRUE(g.parse(again, false, error)) << error;
    t.modify += 10;
    std::string out;
    ASSERT_TRUE(g.append(versions[i], (uint32_t)i + 1, t, out)) << i;
    again = out;
  }
  EXPECT_TRUE(again == kept) << "the versions are written otherwise than before";
}

// A version file that parses but does not give back every version, or not the one the master
// file names, takes no new version: the commit says which file, and it stays as it was. No
// restore takes a version out of it either: each says why, and writes nothing.
TEST_F(ProjectsTest, DamagedVersionFileIsNotAppendedTo) {
  struct {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* reason;
  } cases[] = {
      {"a script that does not apply",
       [](std::string& v) {
         size_t rec = v.find('\n', 16) + 1;                 // after the oldest record line
         size_t next = std::stoul(v.substr(rec, 15));       // the next newer record
         for (size_t i = rec + 16; i + 1 < next; i++) v[i] = 'z';
       },
       "a stored version does not come back"},
      {"a newest text the master file does not name",
       [](std::string& v) { v.replace(v.rfind("two\n"), 4, "tw0\n"); },
       "its version 2 differs from the one committed"},
  };
  for (auto& c : cases) {
    fs::remove_all(proj);
    fs::remove_all(home + "/repo");
    fs::create_directories(proj);
    Project::forget_all();
    Project* p = create_local({{"a.txt", "one\n"}, {"b.txt", "bee\n"}});
    int files;
    put(proj + "/a.txt", "two\n");
    ASSERT_EQ(commit_project(*p, files), "Project proj: version 2 commited (1 files modified)");
    const std::string vpath = proj + "/.nuvkvers/a.txt";
    std::string damaged = slurp(vpath);
    c.damage(damaged);
    put(vpath, damaged);
    const std::string refused = "a.txt: format error. " + vpath + " left as it was.";

    const std::string not_restored =
        std::string("a.txt: damaged in the repository (") + c.reason + "), not restored.";
    for (uint32_t v : {1u, 2u}) {
      put(proj + "/a.txt", "edited\n");
      int failed;
      std::string why;
      notices.clear();
      EXPECT_EQ(restore_version(*p, v, &failed, &why), 0) << c.what;
      EXPECT_EQ(failed, 1) << c.what;
      EXPECT_EQ(why, not_restored) << c.what;
      EXPECT_EQ(notices, std::vector<std::string>{not_restored});
      EXPECT_FALSE(fs::exists(proj + "/1-a.txt")) << c.what;
    }
    // The current version too, over a working file that lost its text.
    unlink((proj + "/a.txt").c_str());
    int failed;
    EXPECT_EQ(restore_version(*p, 2, &failed), 0) << c.what;
    EXPECT_FALSE(fs::exists(proj + "/a.txt")) << c.what;

    put(proj + "/a.txt", "three\n");
    EXPECT_EQ(commit_project(*p, files), refused) << c.what;
    EXPECT_EQ(slurp(vpath), damaged) << c.what;
    EXPECT_EQ(p->version, 2u) << c.what;
    put(proj + "/b.txt", "bee two\n");
    EXPECT_EQ(commit_project(*p, files),
              "Project proj: version 3 commited (1 files modified). " + refused)
        << c.what;
    EXPECT_EQ(slurp(vpath), damaged) << c.what;
  }
}

// A save racing the check's restore of the same file, many times over: whichever comes first,
// the file ends with what the save wrote, never with the restored text over a save that
// reported success.
TEST_F(ProjectsTest, SaveRacingTheBackgroundRestoreIsNeverOverwritten) {
  std::mutex lock;
  project_working_lock = &lock;
  BufferView::save_lock = &lock;
  Project* p = create_local({{"a.txt", "one\n"}});
  int files;
  put(proj + "/a.txt", "two\n");
  ASSERT_EQ(commit_project(*p, files), "Project proj: version 2 commited (1 files modified)");
  const std::string working = proj + "/a.txt";
  std::mt19937 jitter(7);
  int overwritten = 0, kept = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; i++) {
    // The working file is the one restored here last, so the check brings it to version 2.
    put(working, "one\n");
    ProjectEntry& e = p->entries[0];
    e.base_hash = content_hash(reinterpret_cast<const unsigned char*>("one\n"), 4);
    e.base_size = 4;
    e.has_base = true;
    const std::string mine = "saved " + std::to_string(i) + "\n";
    BufferView v(false, nullptr);
    ASSERT_TRUE(v.value(reinterpret_cast<const unsigned char*>(mine.c_str())));
    std::atomic<int> ready{0};
    int restored = -1;
    std::thread check([&] {
      ready++;
      while (ready < 2) {
      }
      restored = restore_version(*p, 2);
    });
    ready++;
    while (ready < 2) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(jitter() % 400));
    BufferView::quiet_messages++;
    bool saved = v.save_file(working.c_str());
    BufferView::quiet_messages--;
    check.join();
    ASSERT_TRUE(saved) << BufferView::quiet_text;
    ASSERT_EQ(slurp(working), mine) << "round " << i << ", restore wrote " << restored;
    (restored == 1 ? overwritten : kept)++;
  }
  testing::internal::GetCapturedStderr();
  project_working_lock = nullptr;
  BufferView::save_lock = nullptr;
  // Both orders happened: the race was real.
  EXPECT_GT(overwritten, 0);
  EXPECT_GT(kept, 0);
}

TEST(FileList, NamesWithBlanksGoInQuotes) {
  struct {
    std::string text;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"a.txt  b.txt\nc.txt\n", {"a.txt", "b.txt", "c.txt"}, ""},
      {"'my notes.txt'  a.txt\n\"x y\"\n", {"my notes.txt", "a.txt", "x y"}, ""},
      {"a.txt 'my notes.txt\n", {}, "Unclosed quote in the file list: 'my notes.txt\n"},
      {"  \n", {}, ""},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_EQ(file_list_names(c.text, error), c.names) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // Every name a list writes reads back whole, among others: bytes outside ASCII (a Latin-1
  // no-break space among them) are never blanks.
  const std::vector<std::string> names = {"my notes.txt", "a.txt", "\"q\".txt", "'q.txt",
                                          "-dash.txt", "$(touch x).txt", "lat\xa0in\xe9.txt",
                                          "caf\xc3\xa9 \xe4\xb8\xad.txt", "it\"s 'both'"};
  std::string text;
  for (const std::string& n : names) {
    std::string entry = file_list_entry(n);
    if (n == "it\"s 'both'") EXPECT_EQ(entry, "");   // no quote can hold it
    else text += entry + "  ";
  }
  std::string error;
  std::vector<std::string> back = file_list_names(text, error);
  EXPECT_EQ(back, std::vector<std::string>(names.begin(), names.end() - 1)) << text;
}

// A file whose name holds blanks, shell characters, a leading '-' or a backslash is a project
// file like any other, through a master host too, and runs nothing; a name the master file
// cannot hold is left out, named with the reason, and the others make the project.
TEST_F(ProjectsTest, AnyNameTheMasterFileHoldsCommitsAndTravels) {
  const std::vector<std::string> taken = {"my notes.txt", "-dash.txt", "$(touch x).txt", "a;b",
                                          "back\\slash*?.txt", "café 日本.txt", "\"q\".txt"};
  struct {
    std::string transfer, host, stored;
  } repositories[] = {{"scp -q -p", "mhost:", home + "/hosts/mhost/proj/.nuvkvers/"},
                      {"cp -p", home + "/repo/", home + "/repo/proj/.nuvkvers/"}};
  for (auto& r : repositories) {
    SCOPED_TRACE(r.transfer);
    fs::remove_all(proj);
    fs::remove_all(home + "/other");
    fs::create_directories(proj);
    Project::forget_all();
    for (const std::string& n : taken) put(proj + "/" + n, n + " one\n");
    put(proj + "/it's.txt", "quote\n");
    Project* p = new Project(proj);
    p->transfer = r.transfer;
    p->host = r.host;
    if (r.transfer == "cp -p") ASSERT_TRUE(local_repository_ready(repo_target(*p, proj), true));
    put(proj + "/_flist_", "it's.txt _flist_\n");
    put(proj + "/_proj_", "");
    std::vector<std::string> names = taken;
    for (const char* n : {"it's.txt", "_flist_", "_proj_"}) names.push_back(n);
    bool ok;
    EXPECT_EQ(create_project(*p, names, ok),
              "Project proj created. 'it's.txt' left out: the master file cannot hold a ' in a "
              "name. '_flist_' left out: the file list is no file of the project. '_proj_' "
              "left out: the versions directory keeps that name for itself.");
    ASSERT_TRUE(ok);
    Project::loaded.insert(Project::loaded.begin(), p);
    for (const std::string& n : taken) put(proj + "/" + n, n + " two\n");
    int files;
    EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 commited (7 files modified)");
    for (const std::string& n : taken)
      EXPECT_EQ(slurp(r.stored + n), slurp(proj + "/.nuvkvers/" + n)) << n;
    p = reload(proj);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->entries.size(), taken.size());
    EXPECT_EQ(restore_version(*p, 1), (int)taken.size());
    for (const std::string& n : taken) EXPECT_EQ(slurp(proj + "/1-" + n), n + " one\n") << n;

    // Another copy takes them all from the repository, and later their next versions.
    const std::string other = home + "/other/proj";
    fs::create_directories(other);
    setenv("HOME", (home + "/other").c_str(), 1);
    Project q(other);
    q.transfer = r.transfer;
    q.host = r.host;
    EXPECT_EQ(fetch_project(q, ok), "Project proj created.");
    EXPECT_EQ(restore_version(q, q.version), (int)taken.size());
    setenv("HOME", home.c_str(), 1);
    for (const std::string& n : taken) EXPECT_EQ(slurp(other + "/" + n), n + " two\n") << n;
    for (const std::string& n : taken) put(proj + "/" + n, n + " three\n");
    EXPECT_EQ(commit_project(*p, files), "Project proj: version 3 commited (7 files modified)");
    setenv("HOME", (home + "/other").c_str(), 1);
    EXPECT_EQ(update_repo(q, true), kUpdateSuccess);
    EXPECT_EQ(restore_version(q, q.version), (int)taken.size());
    setenv("HOME", home.c_str(), 1);
    for (const std::string& n : taken) EXPECT_EQ(slurp(other + "/" + n), n + " three\n") << n;
    for (const std::string& d : {proj, home, other, home + "/hosts/mhost",
                                 home + "/hosts/mhost/proj", home + "/repo/proj"})
      EXPECT_FALSE(fs::exists(d + "/x")) << d;
  }
}

// Through a real host reached with ssh and scp: a commit made while the host is away reaches
// it with the next commit, and another machine then takes that version.
TEST_F(ProjectsTest, RealHostGetsTheCommitItMissed) {
  LocalSshd host(home + "/sshd");
  ASSERT_TRUE(host.ok()) << host.log();
  put(proj + "/a.txt", "one\n");
  Project* p = new Project(proj);
  p->transfer = host.scp() + " -p";
  p->host = "repohost:";
  bool ok;
  ASSERT_EQ(create_project(*p, {"a.txt"}, ok), "Project proj created.");
  Project::loaded.insert(Project::loaded.begin(), p);
  const std::string hosted = host.remote_home + "/proj/.nuvkvers/";
  EXPECT_EQ(slurp(hosted + "a.txt"), slurp(proj + "/.nuvkvers/a.txt"));

  host.stop();
  put(proj + "/a.txt", "two\n");
  int files;
  EXPECT_EQ(commit_project(*p, files),
            "No remote master file. Version 2 is committed locally and will be sent at the next "
            "commit.");
  ASSERT_TRUE(host.start()) << host.log();
  EXPECT_EQ(commit_project(*p, files), "Project proj: version 2 sent to the master host.");
  EXPECT_EQ(slurp(hosted + "_proj_"), slurp(proj + "/.nuvkvers/_proj_"));
  EXPECT_EQ(slurp(hosted + "a.txt"), slurp(proj + "/.nuvkvers/a.txt"));

  // An upload cut mid-way: the host keeps version 2, the next commit sends version 3.
  host.cut_uploads(true);
  put(proj + "/a.txt", "three\n");
  EXPECT_EQ(commit_project(*p, files),
            "Connection to master host failed. Version 3 is committed locally and will be sent "
            "at the next commit.");
  EXPECT_EQ(slurp(hosted + "_proj_").substr(0, 2), "2 ");
  host.cut_uploads(false);
  put(proj + "/a.txt", "two\n");
  EXPECT_EQ(commit_project(*p, files),
            "Project proj: version 4 commited (1 files modified), earlier versions sent too");
  EXPECT_EQ(slurp(hosted + "_proj_"), slurp(proj + "/.nuvkvers/_proj_"));
  EXPECT_EQ(slurp(hosted + "a.txt"), slurp(proj + "/.nuvkvers/a.txt"));

  const std::string other = home + "/other";
  fs::create_directories(other + "/proj");
  setenv("HOME", other.c_str(), 1);
  Project b(other + "/proj");
  b.transfer = host.scp() + " -p";
  b.host = "repohost:";
  EXPECT_EQ(fetch_project(b, ok), "Project proj created.");
  EXPECT_EQ(restore_version(b, b.version), 1);
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(b.version, 4u);
  EXPECT_EQ(slurp(other + "/proj/a.txt"), "two\n");
}

// A project directory whose name means something to a shell runs nothing on the host, with
// either scp protocol: it is refused, with a message, before any transfer.
TEST_F(ProjectsTest, RealHostRunsNothingFromADirectoryName) {
  LocalSshd host(home + "/sshd");
  ASSERT_TRUE(host.ok()) << host.log();
  for (bool legacy : {true, false})
    for (std::string name : {"q;touch PWNED;", "q$(touch PWNED)", "q`touch PWNED`", "my proj"}) {
      const std::string dir = home + "/" + name;
      fs::remove_all(dir);
      fs::create_directories(dir);
      put(dir + "/a.txt", "one\n");
      Project p(dir);
      p.transfer = host.scp(legacy) + " -p";
      p.host = "repohost:";
      const std::string refused = "'" + name + "/.nuvkvers/_" + name + "_': a name with blanks, "
                                  "quotes or shell characters cannot reach the master host safely.";
      bool ok;
      const std::string pwned = host.remote_home + "/PWNED";
      EXPECT_EQ(create_project(p, {"a.txt"}, ok), refused) << name;
      EXPECT_FALSE(fs::exists(pwned)) << name << (legacy ? " (legacy)" : "");
      fs::remove_all(dir + "/.nuvkvers");
      EXPECT_EQ(fetch_project(p, ok), refused) << name;
      // One made without the host, then given it, says why its updates fail.
      p.host.clear();
      ASSERT_EQ(create_project(p, {"a.txt"}, ok), "Project " + name + " created.");
      p.host = "repohost:";
      notices.clear();
      EXPECT_EQ(update_repo(p, true), kUpdateNoMaster) << name;
      EXPECT_EQ(notices, std::vector<std::string>{refused}) << name;
      EXPECT_FALSE(fs::exists(pwned)) << name << (legacy ? " (legacy)" : "");
      EXPECT_FALSE(fs::exists(dir + "/PWNED")) << name;
    }
}

// A FIFO that nobody writes, put where the project keeps a file, is never waited on: the commit
// says what it cannot read, and a project whose master or command file is one loads as if the
// file were not there.
TEST_F(ProjectsTest, FifosInThePlaceOfItsFilesAreNotWaitedOn) {
  Project* p = create_local({{"a.txt", "one\n"}});
  const std::string working = p->working_path(p->entries[0]);
  const std::string version = p->version_path(p->entries[0]);
  const std::string master = p->master_file, command = p->command_file;
  auto to_fifo = [](const std::string& path) {
    fs::remove(path);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  };
  alarm(30);   // a blocking open would hang the test: fail it instead
  int files;
  to_fifo(working);
  EXPECT_EQ(commit_project(*p, files), "File a.txt not found???");
  fs::remove(working);
  put(working, "two\n");
  const std::string kept = slurp(version);
  to_fifo(version);
  EXPECT_NE(commit_project(*p, files).find("a.txt not found or not writable in the repository."),
            std::string::npos);
  fs::remove(version);
  put(version, kept);
  to_fifo(command);
  ASSERT_NE(reload(proj), nullptr);
  to_fifo(master);
  EXPECT_EQ(reload(proj), nullptr);
  alarm(0);
}
