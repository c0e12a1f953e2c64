/*
 * Keeps the record of one project directory: its version, stamp and entries, read from and written
 * to the master file in the versions directory. Project::get reuses a record from the static list
 * or builds one whose paths come from the directory, then load reads the command file and parses
 * the master file. Names and hosts are checked before they reach the record, and every whole-file
 * write passes repository_write_allowed and goes through SafeWrite. add_entry and remove_entry
 * change the entries in memory and the version files on disk, but leave saving the master file to
 * the caller.
 */
#include "core/projects/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "core/modes/builtin_variables.h"
#include "core/modes/global_options.h"
#include "core/projects/repository.h"
#include "core/projects/version_file.h"
#include "core/text/buffer_view.h"
#include "core/text/home_prefix.h"
#include "core/text/safe_write.h"

std::vector<Project*> Project::loaded;

// Each byte is sign-extended before mixing, so 0x80 enters as 2^64 - 128, and the products wrap
// modulo 2^64; an empty input hashes to 11.
uint64_t content_hash(const unsigned char* data, size_t size) {
  uint64_t h = 11;
  for (size_t i = 0; i < size; i++) {
    uint64_t c = (uint64_t)(int64_t)(signed char)data[i];
    h = (c * 19) ^ (h * 12347);
  }
  return h;
}

uint64_t now_micros() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // The seconds are widened to 64 bits before the multiplication, so it cannot overflow a 32-bit
  // time_t.
  return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}

// Said once a run for each refused value: every project made meets the same option.
static void warn_refused_option(const std::string& value, const char* why) {
  static std::mutex lock;
  // Only the last refused value is remembered: two values refused in turn are each reported again.
  static std::string warned;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (warned == value) return;
    warned = value;
  }
  // The notice is given after the lock is released.
  project_notice("master_host '" + value + "' refused: " + why + ".");
}

Project::Project(const std::string& dir) : directory(dir) {
  // For directory "/u/proj" this gives "/u/proj/.nuvkvers/", and the master file is
  // "/u/proj/.nuvkvers/_proj_".
  versions_dir = directory + "/.nuvkvers/";
  master_file = versions_dir + "_" + last_component() + "_";
  command_file = versions_dir + "_cmd_";
  if (pending_options.scp_cmd && *pending_options.scp_cmd) {
    char cmd[kPathBytes];
    snprintf(cmd, sizeof cmd, "%s -p", pending_options.scp_cmd);
    subst_vars(cmd, sizeof cmd);
    transfer = cmd;
  }
  if (pending_options.master_host && *pending_options.master_host) {
    host = pending_options.master_host;
    if (const char* why = host_problem(host)) {
      warn_refused_option(host, why);
      // A refused option leaves the project with no host, as if none had been set.
      host.clear();
    }
  }
}

std::string Project::last_component() const {
  size_t s = directory.rfind('/');
  // A directory ending in '/' yields "".
  return s == std::string::npos ? directory : directory.substr(s + 1);
}

std::string Project::base(const char* path) {
  if (!path) return "";
  const char* s = strrchr(path, '/');
  // A path whose only '/' is its first byte, such as "/f", gives "" just like one with no '/': no
  // project sits at the root. "d/f" gives "d".
  if (!s || s == path) return "";
  return std::string(path, (size_t)(s - path));
}

Project* Project::search(const std::string& dir) {
  for (Project* p : loaded)
    if (p->directory == dir) return p;
  return nullptr;
}

void Project::forget_all() {
  for (Project* p : loaded) delete p;
  loaded.clear();
}

Project* Project::get(const char* path) {
  std::string dir = base(path);
  // Directories of 224 bytes or more (kPathBytes - 32) are refused.
  if (dir.empty() || dir.size() >= kPathBytes - 32) return nullptr;
  if (Project* p = search(dir)) return p;
  Project* p = new Project(dir);
  std::string error;
  // The load error is dropped; a failed load caches nothing, so a later call tries the disk again.
  if (!p->load(error)) {
    delete p;
    return nullptr;
  }
  // Inserted at the front, which keeps the list newest first.
  loaded.insert(loaded.begin(), p);
  return p;
}

std::string Project::relative_to_home(const std::string& path) {
  size_t n = home_prefix(path.c_str());
  if (n) {
    const char* p = path.c_str() + n;
    while (*p == '/') p++;
    return p;
  }
  return path[0] == '/' ? path.substr(1) : path;
}

const char* Project::name_problem(const std::string& name) {
  if (name.empty()) return "an empty name";
  // kNameBytes is 64, so names of at most 63 bytes pass.
  if (name.size() >= kNameBytes) return "64 bytes or longer";
  if (name == "." || name == "..") return "not a file name";
  for (unsigned char c : name) {
    if (c < 32 || c == 127) return "it holds a control character";
    if (c == '/') return "files of subdirectories are not supported";
    // The master file reads a name up to the next ' : it cannot hold one.
    if (c == '\'') return "the master file cannot hold a ' in a name";
  }
  return nullptr;
}

const char* Project::entry_name_problem(const std::string& name) const {
  if (const char* why = name_problem(name)) return why;
  // The master file's own name depends on the directory, so this check needs the record, unlike
  // name_problem.
  if (name == "_" + last_component() + "_" || name == "_cmd_" || name == "__unsent" ||
      name == "__rmaster" || name == ".incoming")
    return "the versions directory keeps that name for itself";
  // Deleted once the project is made: as an entry it would stop every commit.
  if (name == "_flist_") return "the file list is no file of the project";
  return nullptr;
}

// Only ASCII white space separates names: any other byte may be part of one, whatever the
// locale says of it.
static bool list_blank(char c) { return c && strchr(" \t\n\r\f\v", c); }

std::vector<std::string> file_list_names(const std::string& text, std::string& error) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && list_blank(text[i])) i++;
    if (i == text.size()) break;
    // A quote opens a quoted name only at the start of a token and is closed by the same
    // character; the next name starts right after it. "a 'b c'd" gives "a", "b c" and "d", while
    // ab'c stays one name.
    if (text[i] == '\'' || text[i] == '"') {
      size_t close = text.find(text[i], i + 1);
      if (close == std::string::npos) {
        error = "Unclosed quote in the file list: " + text.substr(i, 64);
        return {};
      }
      names.push_back(text.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    size_t s = i;
    while (i < text.size() && !list_blank(text[i])) i++;
    names.push_back(text.substr(s, i - s));
  }
  return names;
}

std::string file_list_entry(const std::string& name) {
  bool blank = false;
  for (char c : name)
    if (list_blank(c)) blank = true;
  // A name is quoted when it holds a blank or starts with a quote; single quotes are tried first.
  // "it's x" becomes "it's x" inside double quotes, and a name needing quotes that holds both
  // kinds gives "".
  bool quoted = name[0] == '\'' || name[0] == '"';
  if (!blank && !quoted) return name;
  if (name.find('\'') == std::string::npos) return "'" + name + "'";
  if (name.find('"') == std::string::npos) return "\"" + name + "\"";
  return "";
}

int Project::find(const std::string& name) const {
  for (size_t i = 0; i < entries.size(); i++)
    if (entries[i].name == name) return (int)i;
  return -1;
}

bool Project::parse_master(const std::string& text, std::string& error) {
  unsigned v, count;
  unsigned long long st;
  int used = -1;
  // %n is stored only when all three numbers match, so used stays -1 on a short header.
  if (sscanf(text.c_str(), "%u %llu %u%n", &v, &st, &count, &used) != 3 || used < 0) {
    error = "format error";
    return false;
  }
  if (count > (unsigned)kMaxEntries) {
    error = "too many entries";
    return false;
  }
  std::vector<ProjectEntry> list;
  size_t pos = text.find('\n');
  // pos sits on a newline; the step forward must land on the opening quote of the next entry. The
  // loop stops at the first malformed entry and the count check below turns that into an error.
  while (pos != std::string::npos && pos + 1 < text.size()) {
    pos++;   // one character, the opening quote
    if (text[pos] != '\'') break;
    size_t close = text.find('\'', pos + 1);
    if (close == std::string::npos) break;
    ProjectEntry e;
    e.name = text.substr(pos + 1, close - pos - 1);
    int type;
    unsigned size, ver;
    unsigned long long hash;
    used = -1;
    if (sscanf(text.c_str() + close + 1, " %d %u %u %llu%n", &type, &size, &ver, &hash, &used) !=
            4 || used < 0)
      break;
    // The entry line must end in a newline right after its hash, so trailing text on a line ends
    // the loop.
    size_t end = close + 1 + (size_t)used;
    if (end >= text.size() || text[end] != '\n') break;
    e.type = type;
    e.size = size;
    e.version = ver;
    e.hash = hash;
    if (entry_name_problem(e.name)) {
      error = "unsafe file name";
      return false;
    }
    list.push_back(e);
    // Since count is at most kMaxEntries, stopping here always fails the count check.
    if (list.size() > (size_t)kMaxEntries) break;
    pos = end;
  }
  if (list.size() != count) {
    error = "entry count mismatch";
    return false;
  }
  for (size_t i = 0; i < list.size(); i++)
    for (size_t k = 0; k < i; k++)
      if (list[i].name == list[k].name) {
        error = "duplicate file name";
        return false;
      }
  // Version, stamp and entries change only after every check passes; a refused text leaves the
  // record as it was. Parsed entries have has_base false.
  version = v;
  stamp = st;
  entries = std::move(list);
  return true;
}

std::string Project::master_text() const {
  char line[128];
  // The header ends in 20 spaces before its newline; parse_master ignores them, since it looks for
  // the first newline.
  snprintf(line, sizeof line, "%u %" PRIu64 " %u%20s\n", version, stamp, (unsigned)entries.size(),
           "");
  std::string out = line;
  for (const ProjectEntry& e : entries) {
    snprintf(line, sizeof line, " %d %u %u %" PRIu64 "\n", e.type, e.size, e.version, e.hash);
    out += "'" + e.name + "'" + line;
  }
  return out;
}

bool write_file_whole(const std::string& path, const std::string& bytes) {
  if (!repository_write_allowed()) return false;
  SafeWrite sw;
  if (!sw.begin(path.c_str(), 0666, nullptr)) return false;
  // An empty text skips fwrite but is still committed as an empty file; a short write abandons the
  // temporary.
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), sw.fp) != bytes.size()) {
    sw.abandon();
    return false;
  }
  return sw.commit(path.c_str());
}

bool Project::save(bool new_stamp) {
  // The stamp is taken before the text is made, so the file holds the new stamp.
  if (new_stamp) stamp = now_micros();
  return write_file_whole(master_file, master_text());
}

bool Project::load(std::string& error) {
  std::string text;
  if (!read_whole_file(master_file, text)) {
    error = "no master file";
    return false;
  }
  std::string reason;
  // The user's own scp command is passed so that a command file naming it is accepted; a refusal
  // is only reported and does not fail the load.
  read_command_file(pending_options.scp_cmd ? pending_options.scp_cmd : "", reason);
  if (!reason.empty()) project_notice(reason);
  return parse_master(text, error);
}

const char* Project::host_problem(const std::string& h) {
  // An empty host means no repository and is accepted.
  if (h.empty()) return nullptr;
  if (h.size() >= kPathBytes) return "it is 256 bytes or longer";
  for (unsigned char c : h)
    if (c < 32 || c == 127) return "it holds a control character";
  if (h[0] == '/') {
    // A local root such as "/srv/repo/" must start and end with '/'.
    if (h.back() != '/') return "a repository root must end with '/'";
    if (h.find("/../") != std::string::npos || h.find("/./") != std::string::npos)
      return "a repository root must not hold '.' or '..' components";
    return nullptr;
  }
  // [user@]host: with the characters of user and host names only
  if (h[0] == '-') return "it starts with '-' and would be taken for an option";
  if (h.back() != ':' || h.size() < 2) return "a host name must end with ':'";
  // Every byte but the final ':' is checked.
  for (size_t i = 0; i + 1 < h.size(); i++) {
    unsigned char c = h[i];
    if (!isalnum(c) && !strchr("._-@", c))
      return "only letters, digits, '.', '_', '-' and one '@' make a host name";
  }
  if (std::count(h.begin(), h.end(), '@') > 1)
    return "only letters, digits, '.', '_', '-' and one '@' make a host name";
  // "@-" and "@:" catch a host part starting with '-' or left empty after the '@'.
  if (h[0] == '@' || h.find("@-") != std::string::npos || h.find("@:") != std::string::npos)
    return "a host name after '@' must start with a letter or a digit";
  return nullptr;
}

void Project::read_command_file(const std::string& user_scp_cmd, std::string& reason) {
  std::string text;
  if (!read_whole_file(command_file, text)) return;
  std::string cmd, h;
  bool has_cmd = false, has_host = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;   // a value is taken without its newline
    std::string line = text.substr(pos, nl - pos);
    // A key given twice keeps its last value.
    if (line.compare(0, 8, "scp_cmd=") == 0) {
      cmd = line.substr(8);
      has_cmd = true;
    } else if (line.compare(0, 12, "master_host=") == 0) {
      h = line.substr(12);
      has_host = true;
    }
    pos = nl + 1;
  }
  if (!has_cmd && !has_host) return;
  char own[kPathBytes] = "";
  if (!user_scp_cmd.empty()) {
    snprintf(own, sizeof own, "%s -p", user_scp_cmd.c_str());
    subst_vars(own, sizeof own);
  }
  // A repository unpacked from elsewhere must run nothing of its own choosing.
  bool cmd_ok = cmd.empty() || cmd == "cp -p" || (*own && cmd == own);
  if (!cmd_ok) {
    reason = "Ignoring the command file of " + directory + ": unexpected command";
    return;
  }
  if (const char* why = host_problem(h)) {
    reason = "Ignoring the command file of " + directory + ": host '" + h + "' refused: " + why;
    return;
  }
  // Either both values are applied or, when either is refused, neither.
  if (has_cmd) transfer = cmd;
  if (has_host) host = h;
}

bool Project::write_command_file(const std::string& cmd, const std::string& h) const {
  // Both keys are always written, even empty, so a later read replaces both.
  return write_file_whole(command_file, "scp_cmd=" + cmd + "\nmaster_host=" + h + "\n");
}

static VersionTimes times_of(const struct stat& st) {
  return {(uint64_t)st.st_atime, (uint64_t)st.st_mtime, (uint64_t)st.st_ctime};
}

bool Project::add_entry(const std::string& name) {
  // A full project or a refused name adds nothing and writes nothing.
  if (entries.size() >= (size_t)kMaxEntries || entry_name_problem(name)) return false;
  std::string path = directory + "/" + name, content;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !read_whole_file(path, content)) return false;
  // The size field is 32 bits, so larger files are refused.
  if (content.size() > UINT32_MAX) return false;
  ProjectEntry e;
  e.name = name;
  e.hash = content_hash(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  e.size = (uint32_t)content.size();
  e.type = BufferView::file_type(reinterpret_cast<const unsigned char*>(content.data()),
                                 (int64_t)content.size());
  // The first version takes the project's current number, and the base equals the content since
  // this is what the working file holds now.
  e.version = version;
  e.base_hash = e.hash;
  e.base_size = e.size;
  e.has_base = true;
  bool binary = (e.type & kBinaryType) != 0;
  if (!write_file_whole(versions_dir + name,
                        VersionFile::create(content, binary, version, times_of(st))))
    return false;
  entries.push_back(e);
  return true;
}

bool Project::remove_entry(const std::string& name) {
  int i = find(name);
  if (i < 0) return false;
  // The unlink result is ignored: the entry goes even when its version file was already gone, and
  // the master file is not rewritten here.
  unlink((versions_dir + name).c_str());
  entries.erase(entries.begin() + i);
  return true;
}
