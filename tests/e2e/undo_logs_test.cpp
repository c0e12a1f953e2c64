#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "../support/gzip_bytes.h"
#include "harness.h"

namespace {

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Every file of dir with its bytes.
std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& n : entries(dir)) out[n] = E2eSession::read_file(dir + "/" + n);
  return out;
}

size_t total_size(const std::string& dir) {
  size_t n = 0;
  for (auto& f : contents(dir)) n += f.second.size();
  return n;
}

// Quits the server through a client, answering the question about modified buffers with "y"
// in the window `name` (the offered answer is "No").
bool quit_answering_yes(E2eSession& s, pid_t server, const std::string& name) {
  size_t mark = s.prompt_mark();
  if (s.run_nuvk({"-q"}).status != 0) return false;
  if (!s.wait_prompt_change(mark) || !s.wait_quiet()) return false;   // the question waits
  if (!s.send_keys(name, {"y", "Return"})) return false;
  return s.wait_exit(server, 5) == 0;
}

}  // namespace

// After kill -9 the undo log holds the only copy of the typing: the next server keeps it, says
// where it is, and at its own quit removes only its own logs.
TEST(UndoLogs, LogsOfAKilledServerAreKeptAndShown) {
  E2eSession s;
  const std::string undo = s.path(".nuvk-undo");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  pid_t first = s.server_pid();
  const size_t before = total_size(undo);
  ASSERT_TRUE(s.send_keys("f.txt", {"u", "n", "s", "a", "v", "e", "d"}));
  ASSERT_TRUE(E2eSession::wait_until("the log to grow", [&] { return total_size(undo) > before; }));
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);
  const std::map<std::string, std::string> old_logs = contents(undo);
  ASSERT_FALSE(old_logs.empty());

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g.txt", 10));
  pid_t second = s.server_pid();
  ASSERT_GT(second, 0);
  const std::string notice = "Undo logs of an earlier session kept in ~/.nuvk-undo (" +
                             std::to_string(old_logs.size()) +
                             (old_logs.size() == 1 ? " file)" : " files)") +
                             ": ^X^Y lists their text";
  EXPECT_NE(s.messages().find(notice), std::string::npos) << s.messages();
  EXPECT_NE(E2eSession::read_file(s.path(".nuvk-log")).find(notice), std::string::npos);
  // The list of their text waits in the first window; cancelled, it keeps every log.
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover") != std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.send_keys_to_prompt("g.txt", {"ctrl+g"}));
  ASSERT_TRUE(s.send_keys("g.txt", {"n", "e", "w"}));
  ASSERT_TRUE(E2eSession::wait_until("a new log", [&] { return entries(undo).size() > old_logs.size(); }));
  for (auto& old : old_logs) EXPECT_EQ(E2eSession::read_file(undo + "/" + old.first), old.second);

  ASSERT_TRUE(quit_answering_yes(s, second, "g.txt"));
  EXPECT_EQ(contents(undo), old_logs);
}

// An undo directory that is a link to the user's documents is never used: neither opened up,
// nor written into, nor emptied at the quit. The user is told, and editing goes on.
TEST(UndoLogs, LinkedUndoDirectoryIsLeftAlone) {
  E2eSession s;
  const std::string docs = s.path("docs");
  ASSERT_EQ(mkdir(docs.c_str(), 0750), 0);
  E2eSession::write_file(docs + "/U-0", "a document");
  E2eSession::write_file(docs + "/Untitled.txt", "another");
  ASSERT_EQ(symlink(docs.c_str(), s.path(".nuvk-undo").c_str()), 0);

  E2eSession::write_file(s.path("f.txt"), "abc\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt", 10));
  pid_t server = s.server_pid();
  ASSERT_TRUE(s.send_keys("f.txt", {"x", "ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("f.txt"), "xabc\n"))
      << s.messages();
  EXPECT_NE(s.messages().find("Undo logs in temporary files: ~/.nuvk-undo not used, it is a "
                              "symbolic link"),
            std::string::npos)
      << s.messages();
  ASSERT_TRUE(s.send_keys("f.txt", {"z"}));
  ASSERT_TRUE(quit_answering_yes(s, server, "f.txt"));

  struct stat st;
  ASSERT_EQ(stat(docs.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  EXPECT_EQ(entries(docs), (std::set<std::string>{"U-0", "Untitled.txt"}));
  EXPECT_EQ(E2eSession::read_file(docs + "/U-0"), "a document");
  ASSERT_EQ(lstat(s.path(".nuvk-undo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The way back after kill -9: the next server lists the buffers of the logs left behind, each
// comes back as it was after its last record, modified, its file untouched until saved; a
// damaged log is named and kept.
TEST(UndoLogs, BuffersOfAKilledServerComeBack) {
  E2eSession s;
  const std::string undo = s.path(".nuvk-undo");
  const std::string a_text = "Grüße aus Köln 日本語\n", c_text = "int x;\r\n";
  E2eSession::write_file(s.path("a.txt"), a_text);
  E2eSession::write_file(s.path("b.c"), c_text);
  ASSERT_EQ(s.run_nuvk({"b.c"}).status, 0);
  ASSERT_TRUE(s.wait_window("b\\.c", 10));
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a\\.txt", 10));
  pid_t first = s.server_pid();
  // The oldest last record first: the list shows the latest first.
  ASSERT_TRUE(s.send_keys("b.c", {"ctrl+e", "space", "y", "semicolon"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("a.txt", {"H", "i", "space", "Return", "BackSpace", "comma"}));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys("a.txt", {"Escape", "n"}));
  const std::string untitled = "Type esc-esc for help";
  ASSERT_TRUE(s.wait_window(untitled, 10));
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys(untitled, {"n", "o", "t", "e", "Return", "2"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);

  const std::string damaged = undo + "/U-999";
  E2eSession::write_file(damaged, "not a log, a damaged one\n");
  struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, damaged.c_str(), long_ago, 0), 0);

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g\\.txt", 10));
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover (Return: reopen, ^D: delete the log)") !=
           std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.wait_quiet());

  // The list is in the first window (the state file reopened b.c and a.txt as they are on
  // disk, a.txt last). The untitled buffer, latest, is first: back in a tab of this window.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"Return"})) << s.prompt_events() << s.messages();
  ASSERT_TRUE(E2eSession::wait_until("the untitled buffer", [&] {
    return s.messages().substr(mark).find("reopened from its undo log") != std::string::npos;
  })) << s.messages().substr(mark);
  EXPECT_NE(s.messages().substr(mark).find("Untitled-"), std::string::npos);
  ASSERT_TRUE(s.send_keys_to_prompt(untitled, {"ctrl+x", "ctrl+s"}));
  ASSERT_TRUE(s.send_keys_to_prompt(untitled, {"n", "o", "t", "e", "period", "t", "x", "t", "Return"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("note.txt"), "note\n2")) << s.messages();

  // Then a.txt, reached with ^X^Y: its text as typed, its file as it was until saved.
  ASSERT_TRUE(s.send_keys_to_prompt("note", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("note", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), a_text);
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "Hi ," + a_text)) << s.messages();

  // Then b.c, the arrows moving over the list: Down past the first, Up back to it.
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys("a\\.txt", {"Down", "Up"}));
  ASSERT_TRUE(s.send_keys_to_prompt("a\\.txt", {"Return"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(E2eSession::read_file(s.path("b.c")), c_text);
  ASSERT_TRUE(s.send_keys("b\\.c", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("b.c"), "int x; y;\r\n")) << s.messages();

  // Left: the damaged log, named; choosing it tells why, and ^D asks before deleting.
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+x", "ctrl+y"}));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"Return"}));
  EXPECT_TRUE(s.wait_message("The undo log " + damaged +
                             " cannot be read: damaged at byte 0: not a record", 5, mark));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+d"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"n", "Return"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+g"}));
  EXPECT_EQ(E2eSession::read_file(damaged), "not a log, a damaged one\n");
  EXPECT_EQ(entries(undo).count("U-999"), 1u);

  // Deleted when the user says so; then there is nothing left to offer.
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+x", "ctrl+y"}));
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"ctrl+d"}));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys_to_prompt("b\\.c", {"y", "Return"}));
  EXPECT_TRUE(s.wait_message("Undo log of U-999 deleted", 5, mark)) << s.messages();
  EXPECT_TRUE(E2eSession::wait_gone(damaged));
  mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("b\\.c", {"ctrl+x", "ctrl+y"}));
  EXPECT_TRUE(s.wait_message("No window to restore", 5, mark)) << s.messages();
}

// Without the state file nothing is open at the next start: the buffer comes back in a tab of
// the first window and is saved with the file's own character set and line ends.
TEST(UndoLogs, ABufferComesBackWithItsFilesEncoding) {
  E2eSession s;
  const std::string text = "Grüße 🙂\r\nzweite Zeile\r\n";
  E2eSession::write_file(s.path("a.txt"), text);
  ASSERT_EQ(s.run_nuvk({"a.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("a\\.txt", 10));
  pid_t first = s.server_pid();
  ASSERT_TRUE(s.send_keys("a.txt", {"ctrl+e", "space", "adiaeresis"}));
  ASSERT_TRUE(s.wait_quiet());
  kill(first, SIGKILL);
  ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);
  unlink(s.path(".flstate").c_str());

  ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("g\\.txt", 10));
  ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
    return s.prompt_events().find("open Text to recover") != std::string::npos;
  })) << s.prompt_events();
  ASSERT_TRUE(s.wait_quiet());
  ASSERT_TRUE(s.send_keys_to_prompt("g\\.txt", {"Return"})) << s.messages();
  ASSERT_TRUE(s.wait_window("a\\.txt", 5)) << s.messages();
  EXPECT_EQ(E2eSession::read_file(s.path("a.txt")), text);
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+s"}));
  EXPECT_TRUE(E2eSession::wait_file_text(s.path("a.txt"), "Grüße 🙂 ä\r\nzweite Zeile\r\n"))
      << s.messages();
  // Its old log is gone: the text lives in the new tab's log.
  size_t mark = s.message_mark();
  ASSERT_TRUE(s.send_keys("a\\.txt", {"ctrl+x", "ctrl+y"}));
  EXPECT_TRUE(s.wait_message("No window to restore", 5, mark)) << s.messages();
}

// A buffer closed with its changes and brought back with ^X^Y is written as its file was read:
// UTF-8 stays UTF-8 (no question about ISO-8859), CR-LF and mixed line ends stay, ISO-8859
// stays ISO-8859, a gzip file stays compressed.
TEST(UndoLogs, AReopenedBufferIsSavedAsItsFileWasRead) {
  struct Case {
    const char* name;
    std::string before, after;
  };
  const Case cases[] = {
      {"crlf.txt", "Grüße 中文\r\nzwei\r\n", "Grüße 中文 A\r\nzwei\r\n"},
      {"mixed.txt", "one\r\ntwo\nthree\r\n", "one A\r\ntwo\nthree\r\n"},
      {"latin.txt", "caf\xe9\ncr\xe8me\n", "caf\xe9 A\ncr\xe8me\n"},
      {"packed.txt.gz", "gzip line\n", "gzip line A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    E2eSession s;
    E2eSession::write_file(s.path("stay.txt"), "stay\n");
    E2eSession::write_file(s.path(c.name), c.before);
    if (std::string(c.name).find(".gz") != std::string::npos) {
      ASSERT_EQ(rename(s.path(c.name).c_str(), s.path("packed.txt").c_str()), 0);
      ASSERT_EQ(system(("gzip -n " + s.path("packed.txt")).c_str()), 0);
    }
    ASSERT_EQ(s.run_nuvk({"stay.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("^~/stay\\.txt$", 10));
    const std::string title = std::string("^~/") + c.name + "$";
    const std::string path = s.path(c.name);
    const std::string on_disk = E2eSession::read_file(path);
    ASSERT_EQ(s.run_nuvk({c.name}).status, 0);
    ASSERT_TRUE(s.wait_window(title, 5));
    ASSERT_TRUE(s.send_keys(title, {"ctrl+e", "space", "A"}));
    ASSERT_TRUE(s.wait_quiet());
    ASSERT_TRUE(s.send_keys_to_prompt(title, {"ctrl+x", "ctrl+c"}));
    ASSERT_TRUE(s.send_keys_to_prompt(title, {"y", "Return"}));
    ASSERT_TRUE(s.wait_window("^~/stay\\.txt$", 5));
    EXPECT_EQ(E2eSession::read_file(path), on_disk);
    ASSERT_TRUE(s.send_keys_to_prompt("^~/stay\\.txt$", {"ctrl+x", "ctrl+y"}));
    ASSERT_TRUE(s.send_keys_to_prompt("^~/stay\\.txt$", {"Return"}));
    ASSERT_TRUE(s.wait_window(title, 5)) << s.messages();
    size_t mark = s.prompt_mark();
    ASSERT_TRUE(s.send_keys(title, {"ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(E2eSession::wait_until("the save", [&] {
      return E2eSession::read_file(path) != on_disk;
    })) << s.messages();
    ASSERT_TRUE(s.wait_quiet());
    EXPECT_EQ(s.prompt_events().size(), mark) << s.prompt_events();   // no question
    std::string saved = E2eSession::read_file(path);
    if (std::string(c.name).find(".gz") != std::string::npos) {
      ASSERT_EQ(saved.compare(0, 2, "\x1f\x8b"), 0) << saved;
      FILE* p = popen(("gzip -dc " + path).c_str(), "r");
      ASSERT_TRUE(p);
      saved.clear();
      char buf[256];
      for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) saved.append(buf, n);
      pclose(p);
    }
    EXPECT_EQ(saved, c.after);
  }
}

// Undo right after a file is opened takes the load back and says so; an ordinary edit's undo
// says nothing of a load.
TEST(UndoLogs, UndoingTheLoadSaysWhichFileWent) {
  E2eSession s;
  E2eSession::write_file(s.path("f.txt"), "hello\n");
  ASSERT_EQ(s.run_nuvk({"f.txt"}).status, 0);
  ASSERT_TRUE(s.wait_window("f.txt"));
  ASSERT_TRUE(s.send_keys("f.txt", {"x", "ctrl+underscore"}));
  ASSERT_TRUE(s.wait_quiet());
  EXPECT_EQ(s.messages().find("Undid: load of"), std::string::npos) << s.messages();
  ASSERT_TRUE(s.send_keys("f.txt", {"ctrl+underscore"}));
  EXPECT_TRUE(s.wait_message("Undid: load of ~/f.txt")) << s.messages();
}

// A large file opened, edited, saved twice and closed leaves its history in the undo log, not
// copies of it: its text once, a gzip file's as a plain one's. Undo after each save and unclose
// after the close give the right text, and after kill -9 the typing not saved comes back
// through the recovery list.
TEST(UndoLogs, ALargeFileLeavesHistoryNotCopies) {
  std::string text;
  char line[128];
  for (int i = 0; text.size() < (10u << 20); i++) {
    snprintf(line, sizeof line, "%07d Grüße aus Köln 🙂, the quick brown fox jumps over teh dog\n", i);
    text += line;
  }
  const double limit = 1.1 * (double)text.size();
  struct Case {
    const char* file;
    const char* window;
    bool gzip;
  } cases[] = {{"big.txt", "big\\.txt", false}, {"big.txt.gz", "big\\.txt\\.gz", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    E2eSession s;
    const std::string undo = s.path(".nuvk-undo"), big = s.path(c.file);
    const char* win = c.window;
    // The file holds this text (inflated, for a gzip file).
    auto wait_text = [&](const std::string& want) {
      return E2eSession::wait_until(std::string("the text of ") + c.file, [&] {
        std::string bytes = E2eSession::read_file(big);
        return (c.gzip ? gunzip_members(bytes) : bytes) == want;
      }, 60, [&] { return s.messages(); });
    };
    E2eSession::write_file(big, c.gzip ? gzip_member(text) : text);
    E2eSession::write_file(s.path("other.txt"), "other\n");
    ASSERT_EQ(s.run_nuvk({"other.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("other\\.txt", 10));
    pid_t first = s.server_pid();
    ASSERT_TRUE(s.wait_quiet());
    const size_t before = total_size(undo);
    ASSERT_EQ(s.run_nuvk({c.file}, 60).status, 0);
    ASSERT_TRUE(s.wait_window(win, 60));
    ASSERT_TRUE(s.wait_quiet(60));
    const size_t loaded = total_size(undo);

    ASSERT_TRUE(s.send_keys(win, {"A"}));
    ASSERT_TRUE(s.wait_quiet(30));
    ASSERT_TRUE(s.send_keys(win, {"ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(wait_text("A" + text));
    ASSERT_TRUE(s.send_keys(win, {"B"}));
    ASSERT_TRUE(s.wait_quiet(30));
    ASSERT_TRUE(s.send_keys(win, {"ctrl+x", "ctrl+s"}));
    ASSERT_TRUE(wait_text("AB" + text));
    ASSERT_TRUE(s.wait_quiet(30));
    EXPECT_LE((double)(total_size(undo) - before), limit);
    // the saves are marks of a few bytes, whatever the file holds
    EXPECT_LT(total_size(undo) - loaded, 4096u);

    // Undo the second save, the B, the first save: the file as it was before each.
    ASSERT_TRUE(s.send_keys(win, {"ctrl+underscore"}));
    EXPECT_TRUE(wait_text("A" + text));
    ASSERT_TRUE(s.send_keys(win, {"ctrl+underscore", "ctrl+underscore"}));
    EXPECT_TRUE(wait_text(text));
    ASSERT_TRUE(s.send_keys(win, {"ctrl+equal", "ctrl+equal", "ctrl+equal"}));
    EXPECT_TRUE(wait_text("AB" + text));
    ASSERT_TRUE(s.wait_quiet(30));

    // The close logs no copy; unclose brings the text back from the history.
    ASSERT_TRUE(s.send_keys(win, {"ctrl+x", "ctrl+c"}));
    ASSERT_TRUE(s.wait_quiet(30));
    EXPECT_LE((double)(total_size(undo) - before), limit);
    ASSERT_TRUE(s.send_keys_to_prompt("other\\.txt", {"ctrl+x", "ctrl+y"}));
    ASSERT_TRUE(s.send_keys_to_prompt("other\\.txt", {"Return"}, 60));
    ASSERT_TRUE(s.wait_window(win, 60)) << s.messages();
    ASSERT_TRUE(s.wait_quiet(60));
    ASSERT_TRUE(s.send_keys(win, {"C"}));
    ASSERT_TRUE(s.wait_quiet(30));
    EXPECT_EQ(s.messages().find("damaged"), std::string::npos) << s.messages();

    // Killed with the C unsaved: the next server offers the buffer, and it comes back whole.
    kill(first, SIGKILL);
    ASSERT_EQ(s.wait_exit(first, 5), 128 + SIGKILL);
    unlink(s.path(".flstate").c_str());
    ASSERT_EQ(s.run_nuvk({"g.txt"}).status, 0);
    ASSERT_TRUE(s.wait_window("g\\.txt", 10));
    ASSERT_TRUE(E2eSession::wait_until("the list", [&] {
      return s.prompt_events().find("open Text to recover") != std::string::npos;
    }, 60)) << s.prompt_events();
    ASSERT_TRUE(s.wait_quiet(30));
    ASSERT_TRUE(s.send_keys_to_prompt("g\\.txt", {"Return"}, 60)) << s.messages();
    ASSERT_TRUE(s.wait_window(win, 60)) << s.messages();
    ASSERT_TRUE(s.wait_quiet(60));
    ASSERT_TRUE(s.send_keys(win, {"ctrl+x", "ctrl+s"}));
    EXPECT_TRUE(wait_text("ABC" + text));
  }
}
