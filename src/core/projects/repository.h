// Versions of a project: commit, synchronising with the repository (cp to a local root, or
// scp/ssh with tar to a master host), fetching a whole project, and restoring a version.
// Display-free: messages are returned as text, and notices go through project_notice.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/projects/project.h"

// Results of update_repo, indices into update_message.
enum UpdateResult {
  kUpdateSuccess = 0, kUpdateNoHost, kUpdateNoMaster, kUpdateOlder, kUpdateCannotRewrite,
  kUpdateNoChange, kUpdateConnection
};
const char* update_message(int result);

// -1 while a check-in runs, else the result of the last update or restore.
extern std::atomic<int> project_status;
// A restore kept a working file that was changed since it was committed or restored.
extern std::atomic<bool> files_not_overwritten;
// Set when the poller gave up on a check: the check writes no more working files.
extern std::atomic<bool> stop_working_writes;
// Taken (when set) around the rename that puts a restored working file in place (around the
// write of a file written in place), and by whoever sets stop_working_writes or moves saves
// back: never across a transfer.
extern std::mutex* project_working_lock;

// Side messages (a skipped file, an ignored command file): to the hook, or standard error.
extern void (*project_notice_hook)(const std::string& text);
void project_notice(const std::string& text);

// Test hook: the number of repository writes allowed before every further one fails as if the
// process had stopped there (-1: no limit).
extern long repository_write_limit;
bool repository_write_allowed();
bool write_file_whole(const std::string& path, const std::string& bytes);

// Commits the changed files as a new version and, with a host, uploads. Returns the message;
// files receives the count committed (-1 when nothing could be done).
std::string commit_project(Project& p, int& files);
// Synchronises with the master host. A download first sends what a failed upload left behind.
int update_repo(Project& p, bool download);
// Uploads, remembering in the versions directory when the master host did not get it.
int send_to_master(Project& p);
// Why the master host did not get version p.version, and that the next commit sends it.
std::string not_sent(const Project& p, int result);
// A commit made here has not reached the master host yet.
bool has_unsent(const Project& p);
// Restores version v: -1 bad version, -2 a version file missing, else the files written.
// failed (when given) receives the number of files that could not be restored (a damaged
// version file, a working file that cannot be written), why the reasons. With only, the file
// of that name alone.
int restore_version(Project& p, uint32_t v, int* failed = nullptr, std::string* why = nullptr,
                    const std::string& only = "");
// The -u option (a project directory, or one file of it): messages on standard error, exit
// status.
int project_version_option(const char* path, int version);

// The repository is on a master host ("name:"), not a local root.
bool remote_host(const Project& p);
// Why the project's paths cannot be given to the master host's scp (they would need quoting,
// which one scp protocol takes literally and the other needs), or "" when they can.
std::string remote_name_problem(const Project& p);
std::string unsafe_remote_name(const std::string& rel);
// "Host '...' refused: why." for a host no transfer may be given, else "".
std::string host_refusal(const std::string& host);
// The repository's target for the project: host + directory relative to home.
std::string repo_target(const Project& p, const std::string& path);
// Copies the whole versions directory of a new project to the repository (making its
// directory first on a master host); true on success.
bool upload_new_project(const Project& p);
// True when the repository already holds a master file for the project.
bool master_exists(const Project& p);
// Copies a project's versions directory from the repository into its directory.
bool download_project(const Project& p);
// Creates the local repository directory for a project under root (every missing level);
// with create unset only checks that it is usable.
bool local_repository_ready(const std::string& target, bool create);

// Makes the project from the names of its file list once the repository is chosen: checks
// every name, writes the versions directory, each file's first version and the master file,
// and with a host copies it there. On failure what was made is removed. Returns the message;
// ok tells whether the project now exists.
std::string create_project(Project& p, std::vector<std::string> names, bool& ok);
// Fetches a project that only the repository holds (p names the directory, the transfer
// command and the host): copies its versions directory, loads it and records where it came
// from. Returns the message; ok when the project is loaded.
std::string fetch_project(Project& p, bool& ok);
