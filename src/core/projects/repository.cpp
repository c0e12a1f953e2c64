#include "core/projects/repository.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/projects/spawn.h"
#include "core/projects/version_file.h"
#include "core/text/safe_write.h"
#include "core/text/whole_file.h"

std::atomic<int> project_status{-1};
std::atomic<bool> files_not_overwritten{false};
std::atomic<bool> stop_working_writes{false};
std::mutex* project_working_lock = nullptr;
void (*project_notice_hook)(const std::string& text) = nullptr;
long repository_write_limit = -1;

static std::atomic<long> writes_done{0};

void project_notice(const std::string& text) {
  if (project_notice_hook) project_notice_hook(text);
  else fprintf(stderr, "%s\n", text.c_str());
}

bool repository_write_allowed() {
  if (repository_write_limit < 0) return true;
  return writes_done.fetch_add(1) < repository_write_limit;
}

const char* update_message(int result) {
  static const char* const msgs[] = {
      "Success", "No remote host defined", "No remote master file",
      "Remote version older than local version...", "Cannot rewrite the local master file...",
      "No change in repository.", "Connection to master host failed."};
  return result >= 0 && result <= kUpdateConnection ? msgs[result] : "";
}

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

bool stat_times(const std::string& path, VersionTimes& t) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  t = {(uint64_t)st.st_atime, (uint64_t)st.st_mtime, (uint64_t)st.st_ctime};
  return true;
}

uint64_t hash_of(const std::string& s) {
  return content_hash(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The number of a version file's newest record, read without the whole file (0 on error).
uint32_t newest_number(const std::string& path) {
  int fd = open_regular(path.c_str());
  if (fd < 0) return 0;
  char head[17] = "", rec[32] = "";
  uint32_t v = 0;
  if (pread(fd, head, 16, 0) == 16) {
    unsigned long long off = strtoull(head, nullptr, 10);
    if (pread(fd, rec, sizeof rec - 1, (off_t)off) > 0) v = (uint32_t)strtoul(rec, nullptr, 10);
  }
  close(fd);
  return v;
}

// A transfer command naming scp: the ssh command and host name that reach the same host.
bool remote_form(const Project& p, std::vector<std::string>& ssh, std::string& host) {
  const std::string& t = p.transfer;
  if (t.size() < 6) return false;
  size_t at = std::string::npos;
  for (size_t i = t.size() - 3 + 1; i-- > 0;)
    if (t.compare(i, 3, "scp") == 0 && (i + 3 == t.size() || t[i + 3] == ' ')) {
      at = i;
      break;
    }
  if (at == std::string::npos) return false;
  std::string cmd = t.substr(0, t.size() - 3);   // without " -p"
  if (at + 3 <= cmd.size()) cmd.replace(at, 3, "ssh");
  ssh = split_words(cmd);
  host = p.host;
  if (!host.empty() && host.back() == ':') host.pop_back();
  return !ssh.empty() && !host.empty();
}

// The transfer command's argument for path on the repository: host, then the path relative to
// home. A master host's scp reads it through the remote shell (older protocol) or as it stands
// (SFTP): quoted it works in neither, unquoted only a harmless name works in both, so a name
// that would need quoting is refused, with a notice.
bool repository_arg(const Project& p, const std::string& path, std::string& arg) {
  const std::string rel = Project::relative_to_home(path);
  arg = p.host + rel;
  if (!remote_host(p) || shell_quote(rel) == rel) return true;
  project_notice(unsafe_remote_name(rel));
  return false;
}

std::string join_lines(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += n + "\n";
  return s;
}

void remove_tree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      std::string path = dir + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) remove_tree(path);
      else unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

// tar reads the names of a list as they are: one starting with '-' is no option, and (with
// --no-unquote) a backslash is no escape.
const char kNamesAsTheyAre[] = "--verbatim-files-from";

// Sends the named files of the versions directory to the repository.
bool upload(const Project& p, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  const std::string rel = Project::relative_to_home(p.versions_dir);
  std::vector<std::string> ssh;
  std::string host;
  if (remote_form(p, ssh, host)) {
    std::string list = join_lines(names);
    ssh.push_back("--");
    ssh.push_back(host);
    ssh.push_back("tar zxf - -C " + shell_quote(rel));
    return run_pipeline({SpawnStage{{"tar", "zcf", "-", "-C", p.versions_dir, kNamesAsTheyAre,
                                     "--no-unquote", "-T", "-"}, ""},
                         SpawnStage{ssh, ""}},
                        &list);
  }
  std::vector<std::string> argv = split_words(p.transfer);
  std::string to;
  if (argv.empty() || !repository_arg(p, p.versions_dir, to)) return false;
  argv.push_back("--");
  argv.insert(argv.end(), names.begin(), names.end());
  argv.push_back(to);
  return run_program(argv, p.versions_dir);
}

// Fetches the named version files into a directory of their own inside the versions
// directory, then moves each into place: an interrupted transfer replaces nothing.
bool download(const Project& p, const std::vector<std::string>& names) {
  if (names.empty()) return true;
  const std::string rel = Project::relative_to_home(p.versions_dir);
  const std::string incoming = p.versions_dir + ".incoming";
  remove_tree(incoming);
  if (mkdir(incoming.c_str(), 0777) != 0) return false;
  std::vector<std::string> ssh;
  std::string host;
  bool ok;
  if (remote_form(p, ssh, host)) {
    std::string list = join_lines(names);
    ssh.push_back("--");
    ssh.push_back(host);
    ssh.push_back("tar zcf - -C " + shell_quote(rel) + " " + kNamesAsTheyAre +
                  " --no-unquote -T -");
    ok = run_pipeline({SpawnStage{ssh, ""}, SpawnStage{{"tar", "zxf", "-", "-C", incoming}, ""}},
                      &list);
  } else {
    // Run from the repository's directory: only a local one can be.
    std::vector<std::string> argv = split_words(p.transfer);
    argv.push_back("--");
    argv.insert(argv.end(), names.begin(), names.end());
    argv.push_back(incoming + "/");
    ok = !remote_host(p) && run_program(argv, p.host + rel);
  }
  for (const std::string& n : names) {
    if (!ok) break;
    struct stat st;
    std::string from = incoming + "/" + n;
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) ok = false;
  }
  for (const std::string& n : names)
    if (ok && (!repository_write_allowed() ||
               rename((incoming + "/" + n).c_str(), (p.versions_dir + n).c_str()) != 0))
      ok = false;
  remove_tree(incoming);
  return ok;
}

// The master host's master file, fetched afresh; 0 or the failure's result.
int fetch_master(Project& p, Project& remote) {
  std::vector<std::string> argv = split_words(p.transfer);
  if (argv.empty()) return kUpdateNoHost;
  const std::string copy = p.versions_dir + "__rmaster";
  unlink(copy.c_str());
  std::string from;
  if (!repository_arg(p, p.master_file, from)) return kUpdateNoMaster;
  argv.push_back("--");
  argv.push_back(from);
  argv.push_back(copy);
  if (!run_program(argv)) return kUpdateNoMaster;
  std::string text, error;
  bool read = read_whole_file(copy, text);
  unlink(copy.c_str());
  if (!read) return kUpdateNoMaster;
  if (!remote.parse_master(text, error)) {
    project_notice("Master file of the repository refused: " + error);
    return kUpdateNoMaster;
  }
  return 0;
}

// The local copy holds what the master has: every master entry is, locally, either the same
// version of the same content, or an older version of a file changed here since.
bool master_is_behind(Project& p, const Project& m) {
  for (const ProjectEntry& me : m.entries) {
    int i = p.find(me.name);
    if (i < 0) continue;   // removed here
    const ProjectEntry& le = p.entries[(size_t)i];
    if (le.version <= m.version) {
      if (le.version != me.version || le.hash != me.hash || le.size != me.size) return false;
      continue;
    }
    std::string bytes, error, content;
    VersionFile vf;
    if (!read_whole_file(p.version_path(le), bytes) ||
        !vf.parse(std::move(bytes), (le.type & Project::kBinaryType) != 0, error))
      return false;
    int b = vf.block_for(m.version);
    if (b < 0 || vf.blocks()[(size_t)b].version != me.version || !vf.content(b, content) ||
        hash_of(content) != me.hash || content.size() != me.size)
      return false;
  }
  return true;
}

// No local version the master lacks would be replaced or dropped by taking the master's.
bool local_is_behind(const Project& p, const Project& m) {
  for (const ProjectEntry& le : p.entries) {
    int i = m.find(le.name);
    if (i < 0) {
      if (le.version > m.version) return false;
      continue;
    }
    const ProjectEntry& me = m.entries[(size_t)i];
    if (le.version > me.version) return false;
    if (le.version == me.version && (le.hash != me.hash || le.size != me.size)) return false;
  }
  return true;
}

// The marker of a commit made here that the master host has not received: its next commit or
// update sends it first.
std::string unsent_marker(const Project& p) { return p.versions_dir + "__unsent"; }
}  // namespace

bool has_unsent(const Project& p) { return access(unsent_marker(p).c_str(), F_OK) == 0; }

namespace {

void set_unsent(const Project& p, bool unsent) {
  if (!unsent) unlink(unsent_marker(p).c_str());
  else if (!has_unsent(p) && !write_file_whole(unsent_marker(p), number_line(p.version)))
    project_notice("Cannot remember that version " + std::to_string(p.version) +
                   " has not reached the master host.");
}
bool reached(int r) { return r == kUpdateSuccess || r == kUpdateNoChange; }

bool same_entry(const ProjectEntry& a, const ProjectEntry& b) {
  return a.version == b.version && a.size == b.size && a.hash == b.hash && a.type == b.type;
}

// What a working file held when a restore looked at it: it is replaced only if it still does.
struct Seen {
  bool exists = false;
  uint64_t hash = 0;
  size_t size = 0;
};

bool still_as_seen(const std::string& path, const Seen& seen) {
  std::string now;
  if (!read_whole_file(path, now)) return !seen.exists && access(path.c_str(), F_OK) != 0;
  return seen.exists && now.size() == seen.size && hash_of(now) == seen.hash;
}

enum WriteResult { kWriteFailed, kWritten, kChangedMeanwhile };

// A working file written whole by SafeWrite, only while working files may still be written and,
// with seen, only while it holds what was seen: the check and the replacement happen under the
// lock a save holds while it writes, so a save made meanwhile is never overwritten. A symbolic
// link is followed to the file it names, which keeps its mode, group and other names.
WriteResult write_working(const std::string& path, const std::string& content, const Seen* seen) {
  if (!repository_write_allowed()) return kWriteFailed;
  char* real = realpath(path.c_str(), nullptr);
  const std::string target = real ? real : path;
  free(real);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return kWriteFailed;
  SafeWrite sw;
  if (!sw.begin(target.c_str(), 0666, exists ? &st : nullptr)) return kWriteFailed;
  std::unique_lock<std::mutex> hold;
  bool changed = false;
  auto may_write = [&] {
    if (project_working_lock) hold = std::unique_lock<std::mutex>(*project_working_lock);
    changed = seen && !still_as_seen(path, *seen);
    return !stop_working_writes && !changed;
  };
  // Written in place, the file changes with the first byte: the check comes before it.
  if (sw.in_place && !may_write()) return changed ? kChangedMeanwhile : kWriteFailed;
  if (!content.empty() && fwrite(content.data(), 1, content.size(), sw.fp) != content.size())
    return kWriteFailed;
  if (!sw.in_place && !may_write()) return changed ? kChangedMeanwhile : kWriteFailed;
  return sw.commit(target.c_str()) ? kWritten : kWriteFailed;
}

}  // namespace

bool remote_host(const Project& p) {
  return !p.host.empty() && p.host[0] != '/' && p.host.back() == ':';
}

std::string unsafe_remote_name(const std::string& rel) {
  return format("'%s': a name with blanks, quotes or shell characters cannot reach the master "
                "host safely.", rel.c_str());
}

std::string remote_name_problem(const Project& p) {
  const std::string rel = Project::relative_to_home(p.master_file);
  return remote_host(p) && shell_quote(rel) != rel ? unsafe_remote_name(rel) : "";
}

int send_to_master(Project& p) {
  int r = update_repo(p, false);
  set_unsent(p, !reached(r));
  return r;
}

std::string host_refusal(const std::string& host) {
  const char* why = Project::host_problem(host);
  return why ? format("Host '%s' refused: %s.", host.c_str(), why) : "";
}

std::string repo_target(const Project& p, const std::string& path) {
  return p.host + Project::relative_to_home(path);
}

int update_repo(Project& p, bool download_it) {
  if (p.host.empty() || p.transfer.empty()) return kUpdateNoHost;
  const std::string refused = host_refusal(p.host);
  if (!refused.empty()) {
    project_notice(refused);
    return kUpdateNoHost;
  }
  if (download_it && has_unsent(p)) {
    // What the master host lacks goes first, or the download would find the master older.
    int r = send_to_master(p);
    if (!reached(r)) return r;
    project_notice(format("Version %u sent to the master host.", p.version));
  }
  Project m(p.directory);
  if (int r = fetch_master(p, m)) return r;
  if (download_it ? (m.version < p.version || m.stamp < p.stamp || !local_is_behind(p, m))
                  : (m.version > p.version || m.stamp > p.stamp || !master_is_behind(p, m)))
    return kUpdateOlder;
  bool changed = false;
  std::vector<std::string> names;
  for (ProjectEntry& e : p.entries) e.flags &= (uint8_t)~(ProjectEntry::kMatched |
                                                ProjectEntry::kDownload | ProjectEntry::kUpload);
  for (ProjectEntry& e : m.entries) e.flags = 0;
  for (size_t i = 0; i < p.entries.size(); i++) {
    ProjectEntry& le = p.entries[i];
    int k = i < m.entries.size() && m.entries[i].name == le.name ? (int)i : m.find(le.name);
    if (k >= 0) {
      ProjectEntry& me = m.entries[(size_t)k];
      me.flags |= ProjectEntry::kMatched;
      if (!same_entry(le, me)) {
        le.flags |= ProjectEntry::kDownload | ProjectEntry::kUpload;
        changed = true;
        names.push_back(le.name);
      }
    } else {
      le.flags |= ProjectEntry::kUpload;
      changed = true;
      if (!download_it) names.push_back(le.name);
    }
  }
  for (const ProjectEntry& me : m.entries)
    if (!(me.flags & ProjectEntry::kMatched)) {
      changed = true;
      if (download_it) names.push_back(me.name);
    }
  if (!changed && m.stamp == p.stamp) {
    if (download_it) p.flags |= Project::kUpdated;
    return kUpdateNoChange;
  }
  if (!download_it) {
    names.push_back("_" + p.last_component() + "_");   // the master file last
    return upload(p, names) ? kUpdateSuccess : kUpdateConnection;
  }
  if (!download(p, names)) return kUpdateConnection;
  if (!write_file_whole(p.master_file, m.master_text())) return kUpdateCannotRewrite;
  // The new entries remember what the working files held here, for the restore that follows.
  for (ProjectEntry& me : m.entries) {
    int i = p.find(me.name);
    if (i < 0) continue;
    const ProjectEntry& le = p.entries[(size_t)i];
    me.base_hash = le.has_base ? le.base_hash : le.hash;
    me.base_size = le.has_base ? le.base_size : le.size;
    me.has_base = true;
  }
  p.version = m.version;
  p.stamp = m.stamp;
  p.entries = std::move(m.entries);
  p.flags = (p.flags & ~(uint32_t)Project::kRestored) | Project::kUpdated;
  project_status = changed ? 1 : 0;
  return kUpdateSuccess;
}

std::string not_sent(const Project& p, int result) {
  std::string why = update_message(result);
  if (why.empty() || why.back() != '.') why += ".";
  // A master host that holds newer versions takes none until the project is updated.
  if (result == kUpdateOlder)
    return format("%s Version %u is committed locally only.", why.c_str(), p.version);
  return format("%s Version %u is committed locally and will be sent at the next commit.",
                why.c_str(), p.version);
}

std::string commit_project(Project& p, int& files) {
  files = -1;
  const std::string name = p.last_component();
  // First every check, so that a missing file stops the commit before anything is written.
  struct Change {
    size_t entry;
    std::string content;
    VersionTimes times;
    uint64_t hash;
  };
  std::vector<Change> changes;
  for (size_t i = 0; i < p.entries.size(); i++) {
    const ProjectEntry& e = p.entries[i];
    Change c;
    c.entry = i;
    if (!read_whole_file(p.working_path(e), c.content) || !stat_times(p.working_path(e), c.times))
      return format("File %s not found???", e.name.c_str());
    if (c.content.size() > UINT32_MAX) return format("File %s too large", e.name.c_str());
    c.hash = hash_of(c.content);
    if (c.hash == e.hash && c.content.size() == e.size) continue;
    changes.push_back(std::move(c));
  }
  // A version file left ahead of the master file by an interrupted commit is brought back in
  // step, so that no version number is used twice.
  for (const ProjectEntry& e : p.entries) {
    if (newest_number(p.version_path(e)) <= p.version) continue;
    std::string bytes, error, back;
    VersionFile vf;
    if (read_whole_file(p.version_path(e), bytes) &&
        vf.parse(std::move(bytes), (e.type & Project::kBinaryType) != 0, error) &&
        vf.roll_back(p.version, back) && !write_file_whole(p.version_path(e), back))
      return format("%s not found or not writable in the repository.", e.name.c_str());
  }
  const uint32_t next = p.version + 1;
  std::vector<std::pair<size_t, std::string>> written;   // entry, new version file
  std::string skipped;   // why files were left out, for the final message
  auto skip = [&](const std::string& why) {
    project_notice(why);
    skipped += (skipped.empty() ? "" : " ") + why;
  };
  for (Change& c : changes) {
    const ProjectEntry& e = p.entries[c.entry];
    const std::string path = p.version_path(e);
    const bool binary = (e.type & Project::kBinaryType) != 0;
    std::string bytes, error, out;
    if (access(path.c_str(), W_OK) != 0 || !read_whole_file(path, bytes)) {
      skip(format("%s not found or not writable in the repository.", e.name.c_str()));
      continue;
    }
    // Every version must come back before and after: a damaged file that merely parses would
    // otherwise take the new version and lose its whole history to the next reader.
    VersionFile vf, check;
    std::vector<uint64_t> before, after;
    bool sound = vf.parse(std::move(bytes), binary, error) && vf.verify(&before) &&
                 vf.newest_version() < next && vf.append(c.content, next, c.times, out);
    // The version the master file names must be the one the file holds.
    int b = sound ? vf.block_for(e.version) : -1;
    sound = sound && b >= 0 && vf.blocks()[(size_t)b].version == e.version &&
            before[(size_t)b] == e.hash;
    before.push_back(c.hash);
    if (!sound || !check.parse(out, binary, error) || !check.verify(&after) || after != before) {
      skip(format("%s: format error. %s left as it was.", e.name.c_str(), path.c_str()));
      continue;
    }
    written.emplace_back(c.entry, std::move(out));
  }
  if (written.empty() && !skipped.empty()) return skipped;
  if (written.empty()) {
    files = 0;
    if (!p.host.empty() && has_unsent(p)) {
      int r = send_to_master(p);
      if (!reached(r)) return not_sent(p, r);
      return format("Project %s: version %u sent to the master host.", name.c_str(), p.version);
    }
    return format("Project %s: already up to date.", name.c_str());
  }
  for (auto& w : written)
    if (!write_file_whole(p.version_path(p.entries[w.first]), w.second))
      return format("%s not found or not writable in the repository.",
                    p.entries[w.first].name.c_str());
  // The master file last: until it is written the new blocks are not part of any version.
  Project saved = p;
  size_t k = 0;
  for (Change& c : changes) {
    if (k < written.size() && written[k].first == c.entry) {
      ProjectEntry& e = p.entries[c.entry];
      e.version = next;
      e.size = (uint32_t)c.content.size();
      e.hash = c.hash;
      e.base_hash = e.hash;
      e.base_size = e.size;
      e.has_base = true;
      k++;
    }
  }
  p.version = next;
  if (!p.save(true)) {
    p.version = saved.version;
    p.stamp = saved.stamp;
    p.entries = saved.entries;
    return "Cannot write the master file...";
  }
  files = (int)written.size();
  std::string done = format("Project %s: version %u commited (%u files modified)", name.c_str(),
                            p.version, (unsigned)written.size());
  if (!skipped.empty()) done += ". " + skipped;
  if (p.host.empty()) return done;
  bool earlier = has_unsent(p);
  int r = send_to_master(p);
  if (!reached(r)) return not_sent(p, r);
  return earlier ? done + ", earlier versions sent too" : done;
}

namespace {

// Why a version file cannot be trusted for a restore, "" when every version comes back and the
// one the master file names is the one committed: the checks a commit makes before appending.
std::string damage_of(const ProjectEntry& e, const VersionFile& vf, bool parsed) {
  if (!parsed) return "its layout is broken";
  std::vector<uint64_t> digests;
  if (!vf.verify(&digests)) return "a stored version does not come back";
  int b = vf.block_for(e.version);
  if (b < 0 || vf.blocks()[(size_t)b].version != e.version)
    return format("it lacks version %u", e.version);
  if (digests[(size_t)b] != e.hash)
    return format("its version %u differs from the one committed", e.version);
  return "";
}

}  // namespace

int restore_version(Project& p, uint32_t v, int* failed, std::string* why,
                    const std::string& only) {
  int lost = 0;
  if (failed) *failed = 0;
  if (why) why->clear();
  if (v == 0 || v > p.version) return -1;
  if (v == p.version && only.empty()) p.flags |= Project::kRestored;
  int count = 0;
  for (ProjectEntry& e : p.entries) {
    if (!only.empty() && e.name != only) continue;
    const std::string working = p.working_path(e);
    std::string now;
    bool exists = read_whole_file(working, now);
    uint64_t h = exists ? hash_of(now) : 0;
    if (e.version <= v && exists && h == e.hash && now.size() == e.size) continue;
    std::string bytes, error, content;
    if (!read_whole_file(p.version_path(e), bytes)) return -2;
    VersionFile vf;
    bool parsed = vf.parse(std::move(bytes), (e.type & Project::kBinaryType) != 0, error);
    const int b = parsed ? vf.block_for(v) : -1;
    std::string damage = damage_of(e, vf, parsed);
    if (damage.empty() && b >= 0 && !vf.content(b, content))
      damage = "a stored version does not come back";
    if (!damage.empty()) {
      std::string said = format("%s: damaged in the repository (%s), not restored.",
                                e.name.c_str(), damage.c_str());
      project_notice(said);
      if (why) *why += (why->empty() ? "" : " ") + said;
      lost++;
      continue;
    }
    if (b < 0) continue;
    std::string target;
    if (v == p.version) {
      // Only what was last committed or restored here is replaced: anything else is newer.
      uint64_t base_hash = e.has_base ? e.base_hash : e.hash;
      uint32_t base_size = e.has_base ? e.base_size : e.size;
      if (exists && !(h == base_hash && now.size() == base_size)) {
        fprintf(stderr, "%s newer than the repo version, not overwritten\n", working.c_str());
        files_not_overwritten = true;
        continue;
      }
      target = working;
    } else {
      target = format("%s/%u-%s", p.directory.c_str(), v, e.name.c_str());
    }
    if (stop_working_writes) break;
    Seen seen{exists, h, now.size()};
    WriteResult w = write_working(target, content, v == p.version ? &seen : nullptr);
    if (w == kChangedMeanwhile) {
      fprintf(stderr, "%s newer than the repo version, not overwritten\n", working.c_str());
      files_not_overwritten = true;
      continue;
    }
    if (w == kWriteFailed) {
      project_notice("Cannot write " + target);
      if (why) *why += (why->empty() ? "" : " ") + ("Cannot write " + target + ".");
      lost++;
      continue;
    }
    const VersionTimes& t = vf.blocks()[(size_t)b].times;
    struct timespec ts[2] = {{(time_t)t.access, 0}, {(time_t)t.modify, 0}};
    utimensat(AT_FDCWD, target.c_str(), ts, 0);
    if (v == p.version) {
      e.base_hash = e.hash;
      e.base_size = e.size;
      e.has_base = true;
    }
    e.flags |= ProjectEntry::kRewritten;
    count++;
  }
  if (failed) *failed = lost;
  return count;
}

int project_version_option(const char* path, int version) {
  std::string probe = path ? path : "", only;
  struct stat st;
  // The project directory itself stands for every file in it; a file of it for itself alone.
  if (stat(probe.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    while (probe.size() > 1 && probe.back() == '/') probe.pop_back();
    probe += "/.";
  } else {
    size_t slash = probe.rfind('/');
    only = slash == std::string::npos ? probe : probe.substr(slash + 1);
  }
  Project* p = Project::get(probe.c_str());
  if (!p) {
    fputs("No project to update.\n", stderr);
    return 1;
  }
  if (!only.empty() && p->find(only) < 0) {
    fprintf(stderr, "'%s' is not part of this repository.\n", only.c_str());
    Project::forget_all();
    return 1;
  }
  uint32_t v = version < 1 ? p->version : (uint32_t)version;
  int failed;
  int r = restore_version(*p, v, &failed, nullptr, only);
  const uint32_t current = p->version;
  Project::forget_all();
  if (r == -2) {
    fputs("A file does not exist in repository...\n", stderr);
    return 1;
  }
  if (r == -1) {
    fprintf(stderr, "Version number must be: 0 < v <= %u.\n", current);
    return 1;
  }
  if (failed > 0) {
    fprintf(stderr, "%d files recovered, %d not.\n", r, failed);
    return 1;
  }
  if (r == 0) fprintf(stderr, "Current version: %u.\n", current);
  else if (r == 1) fputs("One file recovered.\n", stderr);
  else fprintf(stderr, "%d files recovered.\n", r);
  return 0;
}

bool master_exists(const Project& p) {
  std::vector<std::string> argv = split_words(p.transfer);
  if (argv.empty()) return false;
  const std::string probe = p.directory + "/__rmaster";
  std::string from;
  if (!repository_arg(p, p.master_file, from)) return false;
  argv.push_back("--");
  argv.push_back(from);
  argv.push_back(probe);
  run_program(argv);
  bool exists = access(probe.c_str(), F_OK) == 0;
  unlink(probe.c_str());
  return exists;
}

bool upload_new_project(const Project& p) {
  std::vector<std::string> argv = split_words(p.transfer), ssh;
  std::string host, to;
  if (argv.empty() || !repository_arg(p, p.directory, to)) return false;
  const std::string rel = Project::relative_to_home(p.directory);
  if (remote_form(p, ssh, host)) {
    // The copy must land in proj/.nuvkvers, so proj is made first.
    ssh.push_back("--");
    ssh.push_back(host);
    ssh.push_back("mkdir -p -- " + shell_quote(rel));
    if (!run_program(ssh)) return false;
  }
  std::string from = p.versions_dir;
  from.pop_back();
  argv.insert(argv.begin() + 1, "-r");
  argv.push_back("--");
  argv.push_back(from);
  argv.push_back(to);
  return run_program(argv);
}

bool download_project(const Project& p) {
  std::vector<std::string> argv = split_words(p.transfer);
  std::string from;
  if (argv.empty() || !repository_arg(p, p.versions_dir, from)) return false;
  from.pop_back();
  argv.insert(argv.begin() + 1, "-r");
  argv.push_back("--");
  argv.push_back(from);
  argv.push_back(p.directory);
  return run_program(argv);
}

bool local_repository_ready(const std::string& target, bool create) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return access(target.c_str(), create ? R_OK | X_OK | W_OK : R_OK | X_OK) == 0;
  if (!create) return false;
  for (size_t i = 1; i <= target.size(); i++)
    if (i == target.size() || target[i] == '/') mkdir(target.substr(0, i).c_str(), 0777);
  return stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string create_project(Project& p, std::vector<std::string> names, bool& ok) {
  ok = false;
  if (names.empty()) return "No file in project...";
  if (names.size() > (size_t)Project::kMaxEntries) return "Too much files in project.";
  // A name the repository cannot hold is left out, said by name; the others make the project.
  std::string left_out;
  std::vector<std::string> taken;
  for (const std::string& n : names) {
    if (const char* why = p.entry_name_problem(n)) {
      std::string one = format("'%s' left out: %s.", n.c_str(), why);
      project_notice(one);
      left_out += " " + one;
      continue;
    }
    std::string path = p.directory + "/" + n;
    struct stat st;
    if (access(path.c_str(), R_OK) != 0 || stat(path.c_str(), &st) != 0)
      return format("'%s' not readable. Wrong file list format???", n.c_str());
    if (!S_ISREG(st.st_mode)) return format("Error: '%s' is not a regular file...", n.c_str());
    taken.push_back(n);
  }
  if (taken.empty()) return "No file in project..." + left_out;
  names = std::move(taken);
  const std::string unsafe = remote_name_problem(p) + host_refusal(p.host);
  if (!unsafe.empty()) return unsafe;
  if (!p.host.empty() && master_exists(p)) return "This project already exists on the master host...";
  if (mkdir(p.versions_dir.c_str(), 0777) != 0) {
    if (errno == EEXIST) return "This project already exists...";
    std::string dir = p.versions_dir;
    dir.pop_back();
    return format("Cannot create %s: %s", dir.c_str(), strerror(errno));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  p.entries.clear();
  std::string failed;
  for (const std::string& n : names)
    if (!p.add_entry(n)) {
      failed = format("Cannot add '%s' to the project.", n.c_str());
      break;
    }
  if (failed.empty() && !p.save(true)) failed = "Cannot write the master file...";
  if (failed.empty() && !p.host.empty()) {
    if (!p.write_command_file("", "") || !upload_new_project(p))
      failed = "Connection to master host failed.";
  }
  if (failed.empty() && !p.write_command_file(p.transfer, p.host))
    failed = "Cannot write the command file...";
  if (!failed.empty()) {
    std::string dir = p.versions_dir;
    dir.pop_back();
    remove_tree(dir);
    p.entries.clear();
    return failed;
  }
  ok = true;
  return format("Project %s created.", p.last_component().c_str()) + left_out;
}

std::string fetch_project(Project& p, bool& ok) {
  ok = false;
  const std::string cmd = p.transfer, host = p.host;
  const std::string unsafe = remote_name_problem(p) + host_refusal(p.host);
  if (!unsafe.empty()) return unsafe;
  if (!download_project(p)) return "Connection to master host failed.";
  std::string error;
  if (!p.load(error)) return "No repository in this directory.";
  p.transfer = cmd;
  p.host = host;
  if (!p.write_command_file(cmd, host)) return "Cannot write the command file...";
  p.flags |= Project::kUpdated;
  ok = true;
  return "Project " + p.last_component() + " created.";
}
