// A project: the chosen files of one directory, whose versions live in its ".nuvkvers"
// directory and, optionally, in a repository reached with cp (a local root) or scp/ssh (a
// master host). Display-free: the commands and the background check sit above.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/text/whole_file.h"

struct ProjectEntry {
  enum { kMatched = 1, kRewritten = 2, kDownload = 4, kUpload = 8 };
  std::string name;   // relative to the project directory, under 64 bytes
  uint64_t hash = 0;
  int type = 0;       // file type bits; kBinaryType marks a binary file
  uint32_t size = 0;
  uint32_t version = 0;   // the project version in which the file last changed
  uint8_t flags = 0;
  // What the working file held when last committed or restored here, kept across a download
  // so that a restore only replaces files nobody changed since.
  uint64_t base_hash = 0;
  uint32_t base_size = 0;
  bool has_base = false;
};

class Project {
 public:
  static constexpr int kMaxEntries = 512;
  static constexpr size_t kNameBytes = 64;    // entry names are shorter
  static constexpr size_t kPathBytes = 256;   // paths and commands are shorter
  static constexpr int kBinaryType = 8;
  enum { kRestored = 1, kUpdated = 2, kAsked = 4 };

  explicit Project(const std::string& directory);

  // The project of the directory of path (the text up to its last '/'): from the list of this
  // run, else loaded from its master file; null when there is none.
  static Project* get(const char* path);
  static Project* search(const std::string& directory);
  static void forget_all();   // empties the list (tests, and a reload from disk)
  static std::string base(const char* path);   // path up to its last '/', "" when none

  // Reads the command file, then the master file. False with a reason in `error` when the
  // master file is missing or refused (unsafe names, too many entries, a count that lies).
  bool load(std::string& error);
  // Parses a master file's text into this record (version, stamp, entries).
  bool parse_master(const std::string& text, std::string& error);
  std::string master_text() const;
  // Writes the master file whole (temporary, flushed, renamed); new_stamp takes the time first.
  bool save(bool new_stamp);
  // The command file: the transfer command and the host it names override the record's, when
  // they are ones this editor would have written; reason says why a value was ignored.
  void read_command_file(const std::string& user_scp_cmd, std::string& reason);
  bool write_command_file(const std::string& cmd, const std::string& host) const;

  int find(const std::string& name) const;   // entry index, -1 when absent
  // Appends an entry for the file and writes its first version file; false when the project is
  // full, the file cannot be read or the version file cannot be written.
  bool add_entry(const std::string& name);
  bool remove_entry(const std::string& name);

  // The text relative to the home directory ("~/" dropped), or the absolute path without its
  // first '/' outside it.
  static std::string relative_to_home(const std::string& path);
  // Why the repository refuses a file name (long, not in the directory itself, a control
  // character, or the quote that closes names in the master file), or null for a name it
  // accepts. Blanks, a leading '-' and shell characters are taken: no name meets a shell, and
  // every command is told where its options end.
  static const char* name_problem(const std::string& name);
  // The same, with the names the versions directory keeps for itself and the file list's.
  const char* entry_name_problem(const std::string& name) const;
  // Why a repository host ("[user@]name:", or a local root "/dir/") is refused, or null for
  // one that reaches ssh and scp as a host and nothing else. Every host is checked here: the
  // prompt's, the master_host option's and the command file's.
  static const char* host_problem(const std::string& host);

  std::string last_component() const;
  std::string working_path(const ProjectEntry& e) const { return directory + "/" + e.name; }
  std::string version_path(const ProjectEntry& e) const { return versions_dir + e.name; }

  uint64_t stamp = 0;      // microseconds since 1970 of the master file's last change
  uint32_t version = 1;
  uint32_t flags = 0;
  std::string transfer;    // "cp -p", "<scp_cmd> -p", or empty
  std::string host;        // "name:", "/root/", or empty
  std::string directory;
  std::string versions_dir;   // directory + "/.nuvkvers/"
  std::string master_file;    // versions_dir + "_" + last component + "_"
  std::string command_file;   // versions_dir + "_cmd_"
  std::vector<ProjectEntry> entries;

  static std::vector<Project*> loaded;   // this run's projects, newest first
};

// The names of a file list: separated by white space, a name with blanks in quotes (' or ").
// Empty, with the reason in error, when a quote is not closed.
std::vector<std::string> file_list_names(const std::string& text, std::string& error);
// A name as a file list writes it: quoted when it holds a blank or starts with a quote; ""
// when no quote can hold it.
std::string file_list_entry(const std::string& name);

// Content hash of a file's bytes: signed bytes mixed into an unsigned 64-bit value.
uint64_t content_hash(const unsigned char* data, size_t size);
// Microseconds since 1970.
uint64_t now_micros();
