/*
 * Plays the server's side against the client. Each test listens on the socket file the client
 * uses, runs nuvk() with a command line, and reads the frames it sends with read_client_frames. It
 * then answers with "ack" or "goo" frames and checks the exit status and stderr. The Client
 * fixture points _app_nuvk, the program the client starts as a server, at a path that does not
 * exist, unless a test sets a script of its own. The last tests call the two parsing passes,
 * client_first_pass and build_request, directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "shell/client.h"
#include "shell/command_line.h"
#include "shell/process_state.h"
#include "socket_test_support.h"

namespace {

// argv for a command line "nuvk args...".
struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  // words is complete before any pointers into it are taken, so no later insert can move the
  // strings they point to; argv[0] is "nuvk" and the list ends in a null, as a real argv does.
  explicit Argv(std::vector<std::string> args) : words(std::move(args)) {
    words.insert(words.begin(), "nuvk");
    for (auto& w : words) ptrs.push_back(&w[0]);
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return ptrs.data(); }
};

// Relative names are sent as absolute paths under the current directory, so the expected paths are
// built the same way.
std::string cwd_path(const std::string& name) {
  char cwd[PATH_MAX];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  return std::string(cwd) + "/" + name;
}

// Gives four bytes in the machine's own byte order, as the pid and count frames carry them.
std::string i32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u8(char v) { return std::string(1, v); }
// Pads a path to the 512 bytes a comparison frame carries; p must be at most 512 bytes.
std::string path512(const std::string& p) { return p + std::string(512 - p.size(), '\0'); }

// One wire record, zero-padded as the client must send it.
std::string record(const std::string& path, int x, int y, int columns, int lines,
                   const std::string& search) {
  Filereq r;
  // Zeroing first makes padding and the unused path and search bytes compare equal byte for byte.
  memset(&r, 0, sizeof r);
  memcpy(r.path, path.data(), path.size());
  r.x = x;
  r.y = y;
  r.columns = columns;
  r.lines = lines;
  memcpy(r.search, search.data(), search.size());
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// The frames of one request as they arrive, read without the server's code.
std::vector<std::string> read_client_frames(int fd) {
  std::vector<std::string> frames;
  std::string f;
  auto next = [&] {
    if (!read_frame(fd, f)) return false;
    frames.push_back(f);
    return true;
  };
  // The pid and quit frames come first, and after a quit flag of 1 nothing else may follow.
  if (!next() || !next()) return frames;
  if (frames[1] == u8(1)) {
    if (next()) frames.push_back("<unexpected frame after quit>");
    return frames;
  }
  if (!next()) return frames;
  // A comparison flag of 1 brings two path frames before the count.
  if (frames[2] == u8(1) && (!next() || !next())) return frames;
  // The count must be four bytes; a nonzero count, which is negative for -f, is followed by one
  // frame holding every record.
  if (!next() || f.size() != 4) return frames;
  int32_t count;
  memcpy(&count, f.data(), 4);
  if (count != 0) next();
  return frames;
}

class Client : public TempHomeTest {
protected:
  char saved_app_[256];

  void SetUp() override {
    TempHomeTest::SetUp();
    memcpy(saved_app_, _app_nuvk, sizeof saved_app_);
    // Nothing may start a real server from here by accident.
    snprintf(_app_nuvk, sizeof _app_nuvk, "/nonexistent/nuvk");
  }
  void TearDown() override {
    memcpy(_app_nuvk, saved_app_, sizeof saved_app_);
    TempHomeTest::TearDown();
  }
};

// None sends no ack; AckThenGoo also sends the "goo" that releases a -w client; AckThenClose
// closes after the ack, which a -w client counts as failure.
enum class Reply { None, Ack, AckThenGoo, AckThenClose };

TEST_F(Client, SendsTheRequestFramesByteForByte) {
  const int32_t me = getpid();
  const std::string left = home + "/left", right = home + "/right";
  std::ofstream(left) << "a\n";
  std::ofstream(right) << "b\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool debug;
    std::vector<std::string> frames;
    Reply reply;
    int status;
  } cases[] = {
      {"comparison of two files", {"-D", left, right}, false,
       {i32(-1), u8(0), u8(1), path512(left), path512(right), i32(0)}, Reply::Ack, 0},
      {"search string with an escape", {"-s", "a\\tb", "x.c"}, false,
       {i32(-1), u8(0), u8(0), i32(1), record(cwd_path("x.c"), 0, 0, -1, -1, "a\tb")},
       Reply::Ack, 0},
      {"force Fundamental sends a negative count", {"-f", "a", "/abs/b"}, false,
       {i32(-1), u8(0), u8(0), i32(-2),
        record(cwd_path("a"), 0, 0, -1, -1, "") + record("/abs/b", 0, 0, -1, -1, "")},
       Reply::Ack, 0},
      {"geometry alone is an empty record", {"-g", "100x40+10+20"}, false,
       {i32(-1), u8(0), u8(0), i32(1), record("", 11, 21, 100, 40, "")}, Reply::Ack, 0},
      {"geometry value that looks like an option", {"-g", "-10-20", "file"}, false,
       {i32(-1), u8(0), u8(0), i32(1), record(cwd_path("file"), -11, -21, -1, -1, "")},
       Reply::Ack, 0},
      {"quit sends two frames", {"-q"}, false, {i32(-1), u8(1)}, Reply::None, 0},
      {"no argument asks for an empty window", {}, false, {i32(-1), u8(0), u8(0), i32(0)},
       Reply::Ack, 0},
      {"debug mode uses the other port", {"-b", "f"}, true,
       {i32(-1), u8(0), u8(0), i32(1), record(cwd_path("f"), 0, 0, -1, -1, "")}, Reply::Ack, 0},
      {"waiting client released by goo", {"-w", "f"}, false,
       {i32(me), u8(0), u8(0), i32(1), record(cwd_path("f"), 0, 0, -1, -1, "")},
       Reply::AckThenGoo, 0},
      {"waiting client whose server closes after ack", {"-w", "f"}, false,
       {i32(me), u8(0), u8(0), i32(1), record(cwd_path("f"), 0, 0, -1, -1, "")},
       Reply::AckThenClose, 1},
      {"request not taken: no ack", {"f"}, false,
       {i32(-1), u8(0), u8(0), i32(1), record(cwd_path("f"), 0, 0, -1, -1, "")}, Reply::None,
       1},
  };
  // Geometry offsets go out one beyond the given values, keeping their sign, so "+10+20" becomes
  // 11 and 21; -w puts the client's pid in the first frame instead of -1.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The debug flag picks the socket file, so each case listens where the client will connect.
    int listener = listen_at(socket_file(c.debug));
    ASSERT_GE(listener, 0);
    Argv args(c.args);
    // The client runs on another thread while this one acts as the server, and accept waits up to
    // 3000 ms.
    auto client = std::async(std::launch::async, [&] { return nuvk(args.argc(), args.argv()); });
    int fd = accept_within(listener, 3000);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_client_frames(fd), c.frames);
    if (c.reply != Reply::None) write_bytes(fd, frame("ack", 4));
    if (c.reply == Reply::AckThenGoo) write_bytes(fd, frame("goo", 4));
    close(fd);
    EXPECT_EQ(client.get(), c.status);
    close(listener);
    unlink(socket_file(c.debug).c_str());
  }
}

// A file that cannot be compared is refused before any server is asked (or started).
TEST_F(Client, ComparisonOfAMissingFileAsksNoServer) {
  // Listening here lets the test see whether any request is sent.
  int listener = listen_at(socket_file(false));
  ASSERT_GE(listener, 0);
  const std::string there = home + "/there";
  std::ofstream(there) << "x\n";
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{there, home + "/missing"}, {home + "/missing", there},
        {there, home}}) {
    Argv args({"-D", files[0], files[1]});
    testing::internal::CaptureStderr();
    EXPECT_EQ(nuvk(args.argc(), args.argv()), 1);
    // A directory counts as missing too: for {there, home} the message names home.
    const std::string bad = files[0] == there ? files[1] : files[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), bad + ": no such file...\n");
    EXPECT_LT(accept_within(listener, 100), 0) << "no request was sent";
  }
  close(listener);
  unlink(socket_file(false).c_str());
}

// With no server running, -q exits 0 with no output, creates no socket file and forks no child, so
// waitpid finds no child at all.
TEST_F(Client, QuitWithNoServerEndsQuietlyAndStartsNothing) {
  Argv args({"-q"});
  testing::internal::CaptureStderr();
  EXPECT_EQ(nuvk(args.argc(), args.argv()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  struct stat st;
  EXPECT_NE(lstat(socket_file().c_str(), &st), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child was made";
}

// A server that ends before it listens is not waited for: the client says so at once.
TEST_F(Client, ServerThatEndsAtOnceIsReported) {
  // _app_nuvk names a path that does not exist, so whatever the client starts ends at once, and
  // both a file request and a bare start report it with status 1.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"f"}, std::vector<std::string>{}}) {
    Argv args(words);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nuvk(args.argc(), args.argv()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvk: the server ended as it started.\n");
  }
}

// The client starts the server detached (own session, stdin from /dev/null, no zombie) and
// with no request to make ends as soon as it answers.
TEST_F(Client, StartsTheServerDetached) {
  const std::string script = home + "/fake-server";
  {
    std::ofstream out(script);
    // The script records its arguments, the target of fd 0, its session id (field 6 of
    // /proc/PID/stat) and the targets of fds 1 and 2. It writes a temporary file and renames it,
    // so the test never reads half a file.
    out << "#!/bin/sh\n"
           "l1=$(readlink /proc/$$/fd/1); l2=$(readlink /proc/$$/fd/2)\n"
           // as a server that read its startup file
           "[ -n \"$NUVK_READY_FD\" ] && printf r > /proc/$$/fd/$NUVK_READY_FD\n"
           "{ echo \"$*\"; readlink /proc/self/fd/0; cut -d' ' -f6 /proc/$$/stat;"
           " echo \"$l1\"; echo \"$l2\"; }"
           " > \"$HOME/started.tmp\" && mv \"$HOME/started.tmp\" \"$HOME/started\"\n"
           // alive while the test listens in its place: a server that ended is not waited for
           "exec sleep 2\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  snprintf(_app_nuvk, sizeof _app_nuvk, "%s", script.c_str());
  struct Case {
    std::vector<std::string> args;
    bool debug;
    const char* server_args;
    bool request;
  } cases[] = {{{}, false, "-daemon", false},
               {{"-b"}, true, "-debug -daemon", false},
               {{"f"}, false, "-daemon", true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.server_args);
    const std::string started = home + "/started";
    unlink(started.c_str());
    Argv args(c.args);
    auto client = std::async(std::launch::async, [&] { return nuvk(args.argc(), args.argv()); });
    struct stat st;
    // Waits up to two seconds for the record, then listens in the script's place.
    for (int i = 0; i < 200 && stat(started.c_str(), &st) != 0; i++) usleep(10000);
    int listener = listen_at(socket_file(c.debug));
    ASSERT_GE(listener, 0);
    int fd = accept_within(listener, 3000);
    ASSERT_GE(fd, 0);
    if (c.request) {
      EXPECT_EQ(read_client_frames(fd).size(), 5u);
      write_bytes(fd, frame("ack", 4));
    } else {
      std::string sent;
      // A bare start connects and closes without sending a single byte.
      EXPECT_TRUE(read_to_end(fd, sent));
      EXPECT_EQ(sent, "") << "a bare start sends no request";
    }
    EXPECT_EQ(client.get(), 0);
    close(fd);
    close(listener);
    unlink(socket_file(c.debug).c_str());

    std::ifstream in(started);
    std::string line_args, line_stdin, line_sid, line_stdout, line_stderr;
    std::getline(in, line_args);
    std::getline(in, line_stdin);
    std::getline(in, line_sid);
    std::getline(in, line_stdout);
    std::getline(in, line_stderr);
    EXPECT_EQ(line_args, c.server_args);
    EXPECT_EQ(line_stdin, "/dev/null");
    // Not the client's output: a client read through a pipe must end when it does.
    const std::string log = home + (c.debug ? "/.nuvk-log-debug" : "/.nuvk-log");
    EXPECT_EQ(line_stdout, log);
    EXPECT_EQ(line_stderr, log);
    // A different session id shows the server was put in a session of its own.
    EXPECT_NE(atoi(line_sid.c_str()), static_cast<int>(getsid(0))) << "own session";
    errno = 0;
    // ECHILD means no child is left, so the process between client and server was already waited
    // for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the intermediate child was reaped";
  }
}

// The first pass reads only -q, -b or -debug, and -i or -I, skipping option values so a "-q" after
// -s or -D is taken as a value. Only exact flags count, so -bx and -d set nothing, and unknown
// options give status 1 with the usage text.
TEST(ClientFirstPass, PicksFlagsAndSkipsOptionValues) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool quit, debug;
    char file_info;
  } cases[] = {
      {{"-g", "-10-20", "f"}, kScanGoOn, false, false, 0},
      {{"-s", "-q", "f"}, kScanGoOn, false, false, 0},  // a search text, not a quit
      {{"-D", "-q", "-zz"}, kScanGoOn, false, false, 0},
      {{"-q"}, kScanGoOn, true, false, 0},
      {{"-b", "f"}, kScanGoOn, false, true, 0},
      {{"-bx", "f"}, kScanGoOn, false, false, 0},
      {{"-debug"}, kScanGoOn, false, true, 0},
      {{"-d"}, kScanGoOn, false, false, 0},
      {{"-i", "-zz"}, kScanGoOn, false, false, 'i'},
      {{"-I"}, kScanGoOn, false, false, 'I'},
      {{"-zz"}, 1, false, false, 0},
      {{"-1"}, 1, false, false, 0},
      {{"-c"}, 1, false, false, 0},
      {{"-"}, 1, false, false, 0},
  };
  for (Case& c : cases) {
    Argv args(c.args);
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    ClientRequest req;
    // Starts as 'x' so the cases that expect 0 show the pass resets it.
    char info = 'x';
    std::string err;
    EXPECT_EQ(client_first_pass(args.argc(), args.argv(), req, info, err), c.status);
    EXPECT_EQ(err, c.status == 1 ? std::string(usage_text) : "");
    if (c.status != kScanGoOn) continue;
    EXPECT_EQ(req.quit, c.quit);
    EXPECT_EQ(req.debug, c.debug);
    EXPECT_EQ(info, c.file_info);
  }
}

TEST(ClientSecondPass, RefusesBadCommandLines) {
  // kMaxFiles names are accepted and one more is refused; geometries with no file each take a
  // record, so they count against the same limit.
  std::vector<std::string> many(kMaxFiles, "f");
  std::vector<std::string> too_many(kMaxFiles + 1, "f");
  std::vector<std::string> geometries;
  for (int i = 0; i <= kMaxFiles; i++) {
    geometries.push_back("-g");
    geometries.push_back("1x1");
  }
  // One slash and 254 bytes make exactly 255. A relative name is measured after the current
  // directory is put before it, so 250 bytes already passes the limit.
  const std::string abs255 = "/" + std::string(254, 'p');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"64 files", many, kScanGoOn, ""},
      {"65 files", too_many, 1, "too much file names (< 64).\n"},
      {"65 lone geometries", geometries, 1, "too much file names (< 64).\n"},
      {"option after a file", {"f", "-w"}, 1, "nuvk: no option after file names.\n"},
      {"search string missing", {"-s"}, 1, "Error: -s option needs a string to be searched.\n"},
      {"search string is an option", {"-s", "-x", "f"}, 1,
       "Error: -s option needs a string to be searched.\n"},
      {"unknown option", {"-c"}, 1, usage_text},
      {"bad geometry", {"-g", "x1", "f"}, 1,
       "invalid geometry: '-g x1' (-g [WxH][+-X+-Y])\n"},
      {"diff needs two files", {"-D", "a"}, 1,
       "Error: -D(iff) option needs two files to compare.\n"},
      {"absolute path of 255 bytes", {abs255}, kScanGoOn, ""},
      {"absolute path of 256 bytes", {abs255 + "p"}, 1,
       "nuvk: path too long (255 bytes at most): '" + abs255 + "p'\n"},
      {"relative path beyond 255 bytes", {std::string(250, 'r')}, 1,
       "nuvk: path too long (255 bytes at most): '" + std::string(250, 'r') + "'\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Argv args(c.args);
    auto req = std::make_unique<ClientRequest>();
    std::string err;
    EXPECT_EQ(build_request(args.argc(), args.argv(), *req, err), c.status);
    EXPECT_EQ(err, c.err);
  }
}

// A geometry goes to the next file named; it stands alone when no file takes it.
TEST(ClientSecondPass, GeometryWithoutAFile) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> paths;  // of the counted records
  } cases[] = {
      {{"-g", "5x6"}, {""}},
      {{"-g", "5x6", "-w", "f"}, {cwd_path("f")}},
      {{"-g", "5x6", "f"}, {cwd_path("f")}},
      {{"-g", "5x6", "-s", "x", "f"}, {"", cwd_path("f")}},
      {{"-g", "5x6", "-f", "f"}, {"", cwd_path("f")}},
  };
  // A -w between the geometry and the file still lets the file take it; an -s or -f between them
  // leaves the geometry alone in an empty first record, and the file gets a record of its own.
  for (Case& c : cases) {
    Argv args(c.args);
    SCOPED_TRACE(c.args.size());
    auto req = std::make_unique<ClientRequest>();
    std::string err;
    ASSERT_EQ(build_request(args.argc(), args.argv(), *req, err), kScanGoOn) << err;
    ASSERT_EQ(req->count, static_cast<int>(c.paths.size()));
    for (int i = 0; i < req->count; i++) EXPECT_EQ(req->records[i].path, c.paths[i]);
    EXPECT_EQ(req->records[0].columns, 5);
    EXPECT_EQ(req->records[0].lines, 6);
    // The record after the geometry starts unset.
    if (req->count == 2) {
      EXPECT_EQ(req->records[1].columns, -1);
    }
  }
}

}  // namespace
