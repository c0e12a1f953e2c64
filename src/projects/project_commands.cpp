/*
 * Implements the editor's project commands: building a file list for a new project, creating a
 * repository from it, adding or removing files, committing, fetching from a remote host and
 * restoring a version. All repository work goes through library calls such as create_project,
 * commit_project, update_repo, fetch_project and restore_version. Project::loaded is shared with a
 * background check thread, so find_project, add_loaded, commit_all and commit_open_projects touch
 * it only under projects_lock. Most commands first refuse while a check runs. The expected order
 * is: project_file_list writes a list into a tab named dir/_flist_, the user saves it, then
 * create_repository reads that file and deletes it.
 */
#include "projects/project_commands.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/modes/global_options.h"
#include "core/projects/project.h"
#include "core/projects/repository.h"
#include "core/text/raw_ranges.h"
#include "core/text/wide_chars.h"
#include "prompt/query.h"
#include "window/window_base.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// The commands that make projects and move versions; the repository work is the library's.

std::mutex projects_lock;

Project* find_project(const char* path) {
  // The lock covers only the lookup; callers use the returned pointer after it is released.
  std::lock_guard<std::mutex> hold(projects_lock);
  return Project::get(path);
}

namespace {

const char kBusy[] = "A repository check is under way; try again when it ends.";

// Tells the user and returns true while a background check runs; the commands call it first and
// stop on true.
bool busy(NuvWidget* w) {
  if (!project_check_running()) return false;
  w->message("%s", kBusy);
  return true;
}

// A line of the prompt; null when cancelled.
char* ask(NuvWidget* w, const char* label, QueryType type, const char* initial,
          bool dirs_only = false) {
  // With no editor window or prompt, the question cannot be asked, and the caller sees it as a
  // cancel.
  if (!w->edit || !w->edit->prompt()) return nullptr;
  Query* q = w->edit->prompt();
  if (type == kQueryFileName) q->set_list_font(Query::list_font_size);
  // Set on every call because the prompt is shared, so a directory-only question does not carry
  // over to the next one.
  q->dirs_only = dirs_only;
  // File-name questions list every file and start in the pane's cur_dir; text questions get
  // neither.
  return q->show(label, type, type == kQueryFileName ? "*" : nullptr, initial, false, false,
                 type == kQueryFileName ? w->cur_dir : nullptr, nullptr, false);
}

// Gives the text after the last '/', or the whole path when it has none; "dir/" gives an empty
// string.
std::string last_component(const char* path) {
  const char* s = strrchr(path, '/');
  return s ? s + 1 : path;
}

// Where the repository is: a local root (cp) or a master host (scp). A host the repository
// refuses leaves the record as it was, with the reason in refused.
bool get_host_cmd(NuvWidget* w, Project& p, bool create, std::string& refused) {
  // Cleared first so the caller can tell a refusal (non-empty) from a cancel or other failure
  // (empty).
  refused.clear();
  // Any answer not starting with 'l' or 'L', including the offered "Remote", takes the remote
  // branch.
  char* a = ask(w, "Remote (scp) or Local (cp) repository [R/l]: ", kQueryText, "Remote");
  if (!a) return false;
  if (a[0] == 'l' || a[0] == 'L') {
    char* r = ask(w, "Repository root directory: ", kQueryText, "");
    if (!r || !*r) return false;
    std::string root = r;
    // A relative root is placed under HOME: "repos" with HOME=/home/u becomes "/home/u/repos";
    // without HOME it becomes "/repos".
    if (root[0] != '/') root = std::string(getenv("HOME") ? getenv("HOME") : "") + "/" + root;
    // The trailing slash lets the project path be appended directly, as create_repository's error
    // message does.
    if (root.back() != '/') root += "/";
    refused = host_refusal(root);
    if (!refused.empty()) return false;
    // The record changes before local_repository_ready runs, so on a false return transfer and
    // host are already set, and the caller's message shows this root.
    p.transfer = "cp -p";
    p.host = root;
    // create is true from create_repository and false from check_in, where the root must already
    // exist.
    return local_repository_ready(repo_target(p, p.directory), create);
  }
  // A refused master_host option is offered again, to be corrected.
  const char* offered = p.host.empty() && pending_options.master_host ? pending_options.master_host
                                                                     : p.host.c_str();
  char* h = ask(w, "Repository host: ", kQueryText, offered);
  if (!h || !*h) return false;
  std::string host = h;
  // A trailing ':' is added so the value reads as an scp host prefix.
  if (host.back() != ':') host += ":";
  refused = host_refusal(host);
  if (!refused.empty()) return false;
  p.host = host;
  return true;
}

void add_loaded(Project* p) {
  std::lock_guard<std::mutex> hold(projects_lock);
  // The newest project goes to the front, and commit_all commits in this order.
  Project::loaded.insert(Project::loaded.begin(), p);
}

}  // namespace

// Lists a directory's files for a new project into a new tab named dir/_flist_, laid out in
// columns; the user edits and saves it before create_repository.
bool NuvWidget::project_file_list(int, void*) {
  char* d = ask(this, "Project directory:", kQueryFileName, "", true);
  if (!d) return false;
  std::string dir = d;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st;
  // A .nuvkvers file in the directory marks a project that already exists.
  if (stat((dir + "/.nuvkvers").c_str(), &st) == 0) {
    message("This project already exists...");
    return false;
  }
  static char buffer[Query::kRecordBufferSize];
  char* names[Query::kMaxEntries];
  // A negative count means the directory could not be read; the names point into buffer and are
  // copied into list.
  int n = Query::list_files(dir.c_str(), names, buffer, nullptr);
  if (n < 0) {
    message("Cannot read %.200s", dir.c_str());
    return false;
  }
  Project project(dir);
  std::vector<std::string> list;
  std::string left_out;
  for (int i = 0; i < n; i++) {
    if (strcmp(names[i], "_flist_") == 0) continue;   // not a file of the project
    // A name the lister cut, or one the repository cannot hold, is not offered.
    const char* why = strlen(names[i]) >= (size_t)Query::kShownNameBytes
                          ? "64 bytes or longer"
                          : project.entry_name_problem(names[i]);
    // Refused names build one line, for example "'a' (why) 'b' (why)", shown once the tab exists.
    if (!why) list.push_back(names[i]);
    else left_out += std::string(left_out.empty() ? "" : " ") + "'" + names[i] + "' (" + why + ")";
  }
  // From here on, n counts only the names offered.
  n = (int)list.size();
  std::sort(list.begin(), list.end());
  // Sorted on the raw names, before file_list_entry changes each one.
  for (std::string& name : list) name = file_list_entry(name);
  // Without a new-tab hook, or when it gives no tab, the command ends with nothing shown.
  NuvWidget* tab = new_tab_hook ? new_tab_hook(this) : nullptr;
  if (!tab) return false;
  std::string flist = dir + "/_flist_";
  // Gives the tab the path dir/_flist_, so that saving writes the list where create_repository
  // looks for it.
  tab->load_path(0, flist.c_str(), true);
  // Columns are counted on screen: a name's bytes are UTF-8 (or whatever its file system holds).
  std::vector<int> cols;
  // Starts at 1 so an empty list still gives a usable column width.
  int longest = 1;
  for (const std::string& s : list) {
    cols.push_back(utf8_columns(s.data(), (int)s.size()));
    longest = std::max(longest, cols.back());
  }
  fl_font(tab->text_font, tab->font_size);
  // The width of "n" is the pixel unit for one column; it is at least 1 so the division below
  // cannot divide by zero.
  int n_width = std::max(1, (int)fl_width("n"));
  // For example, an 800-pixel tab with an 8-pixel "n" holds 100 columns; with a longest name of
  // 18, that gives 100/20 = 5 name columns.
  int columns = std::max(1, tab->w() / n_width / (longest + 2));
  // Always floor(n/columns)+1, so rows*columns > n and i/rows stays below columns; for example,
  // n=10 and columns=5 give 3 rows, and the fifth column stays empty.
  int rows = (n + columns) / columns;
  // Names run down the columns, each padded to its own column's longest name.
  std::vector<int> width((size_t)columns, 0);
  for (int i = 0; i < n; i++)
    width[(size_t)(i / rows)] = std::max(width[(size_t)(i / rows)], cols[(size_t)i]);
  std::string text;
  for (int r = 0; r < rows; r++) {
    std::string line;
    for (int c = 0; c < columns; c++) {
      // Index i runs down column c, so row r of column c holds entry r + c*rows.
      int i = r + c * rows;
      if (i >= n) break;
      line += list[(size_t)i];
      line.append((size_t)(width[(size_t)c] + 2 - cols[(size_t)i]), ' ');
    }
    // An empty list produces no lines at all.
    if (!line.empty()) text += line + "\n";
  }
  // A list saved before is written anew. The names go in as a load reads a UTF-8 file, and the
  // list is written back as UTF-8: each name keeps its bytes.
  std::vector<unsigned char> converted(text.size() + 16);
  RawRanges kept;
  int len = NuvWidget::utf2iso(reinterpret_cast<const unsigned char*>(text.data()),
                               converted.data(), (int)text.size(), &kept);
  // Replaces the whole buffer, so the content of an earlier _flist_ loaded into the tab is
  // dropped.
  tab->replace(tab->buf_start, (int)tab->length(), converted.data(), len);
  // kept holds the ranges utf2iso kept as raw bytes, and mark_raw applies them to the buffer.
  tab->mark_raw(0, len, kept);
  tab->take_utf8();
  tab->redraw();
  if (!left_out.empty()) tab->message("Not offered: %s", left_out.c_str());
  return false;
}

// Reads the saved _flist_, asks where the repository goes, creates it, registers the project,
// deletes the list file and closes its tab.
bool NuvWidget::create_repository(int, void*) {
  if (busy(this)) return false;
  // The buffer must be saved, unmodified, under the name _flist_, so the names read from disk are
  // the ones shown.
  if (!file_name || modified || last_component(file_name) != "_flist_") {
    if (file_name && !strchr(file_name, '/')) message("No file list...");
    else message("The file list must be saved into 'project_dir/_flist_'");
    return false;
  }
  std::string flist = file_name;
  // p is owned here until add_loaded; each failure path deletes it.
  Project* p = new Project(Project::base(file_name));
  struct stat st;
  // An existing versions directory means the project was created before.
  if (stat(p->versions_dir.c_str(), &st) == 0) {
    delete p;
    message("This project already exists...");
    return false;
  }
  std::string refused;
  if (!get_host_cmd(this, *p, true, refused)) {
    if (!refused.empty()) message("%s", refused.c_str());
    else message("Cannot create repo root: '%s%s'", p->host.c_str(),
                 Project::relative_to_home(p->directory).c_str());
    delete p;
    return false;
  }
  // Both branches of get_host_cmd set host, so this also shows for local roots; Fl::check lets the
  // message draw before the blocking work.
  if (!p->host.empty()) {
    message("Checking master host; Please wait...");
    Fl::check();
  }
  std::string text, error;
  std::vector<std::string> names;
  const char* why = nullptr;
  // file_list_names fills error on bad content; a read that fails with errno ENODEV is reported
  // with its path and the reason read_whole_file gave.
  if (read_whole_file(flist, text, nullptr, &why)) names = file_list_names(text, error);
  else if (errno == ENODEV) error = flist + ": " + why;
  if (!error.empty()) {
    message("%s", error.c_str());
    delete p;
    return false;
  }
  bool ok;
  std::string result = create_project(*p, names, ok);
  if (!ok) {
    message("%s", result.c_str());
    delete p;
    return false;
  }
  // From here on, Project::loaded owns p.
  add_loaded(p);
  // The list file is removed only once the project exists.
  unlink(flist.c_str());
  message("%s", result.c_str());
  // The list's tab goes, and with its last tab the window: this pane is gone after it.
  NuvBase* window = dynamic_cast<NuvBase*>(edit);
  // The window id is taken before the tab goes; -1 stands for a window that is not an editor.
  int id = window && window->is_editor() ? window->id : -1;
  if (remove_tab_hook) remove_tab_hook(this);
  // The window is found again by id, because this object and edit are not touched after
  // remove_tab_hook.
  window = NuvBase::window_of_id(id);
  if (window && window->current_pane()) window->current_pane()->message("%s", result.c_str());
  return false;
}

// Adds or removes a file and brings the repository in step.
static bool change_project(NuvWidget* w, bool add) {
  // Adds or removes one file of the project found by the buffer's file name, then pushes the
  // master file to the remote host.
  if (busy(w)) return false;
  Project* p = find_project(w->file_name);
  if (!p) {
    w->message("No repository in this directory.");
    return false;
  }
  char* a = ask(w, add ? "Add file:" : "Remove file:", kQueryFileName, "");
  if (!a || !*a) return false;
  // Only the base name is kept, so a file picked in another directory is taken as the name of a
  // file in this project.
  std::string name = last_component(a);
  if (add) {
    if (p->find(name) >= 0) {
      w->message("%s is already in the repository.", name.c_str());
      return false;
    }
    if (const char* why = p->entry_name_problem(name)) {
      w->message("Cannot add '%s' to the project: %s.", name.c_str(), why);
      return false;
    }
    // add_entry puts the entry in memory only; find below gives its position.
    if (!p->add_entry(name)) {
      w->message("Cannot add '%s' to the project.", name.c_str());
      return false;
    }
  }
  int at = p->find(name);
  if (!add && at < 0) {
    w->message("'%s' is not part of this repository.", name.c_str());
    return false;
  }
  // The master file first: a version file goes only once no master names it, and a failed
  // addition takes back the version file it wrote.
  ProjectEntry removed;
  if (!add) {
    // A copy is kept so a failed save can put the entry back at the same index.
    removed = p->entries[(size_t)at];
    p->entries.erase(p->entries.begin() + at);
  }
  // On failure, the in-memory list is restored to match the master file still on disk.
  if (!p->save(true)) {
    if (add) p->remove_entry(name);
    else p->entries.insert(p->entries.begin() + at, removed);
    w->message("Cannot write the master file...");
    return false;
  }
  if (!add) unlink(p->version_path(removed).c_str());
  if (!p->host.empty()) {
    w->message("Updating the master host. Please wait ...");
    Fl::check();
    // kUpdateNoChange counts as success, like kUpdateSuccess.
    int r = send_to_master(*p);
    if (r != kUpdateSuccess && r != kUpdateNoChange) {
      std::string why = update_message(r);
      // A period is added so the reason and the following sentence read as two sentences.
      if (why.back() != '.') why += ".";
      w->message("%s The change is kept locally and will be sent at the next commit.",
                 why.c_str());
      return false;
    }
  }
  w->message(add ? "File '%s' added to the repository." : "File '%s' removed from the repository.",
             name.c_str());
  return false;
}

bool NuvWidget::add_to_project(int, void*) { return change_project(this, true); }
bool NuvWidget::remove_from_project(int, void*) { return change_project(this, false); }

// For a project with a host, the wait message is drawn before commit_project blocks; its result
// text is shown afterwards.
void NuvWidget::commit_one(Project* p) {
  if (!p->host.empty()) {
    message("Updating master host; Please wait ...");
    Fl::check();
  }
  int files;
  message("%s", commit_project(*p, files).c_str());
}

bool NuvWidget::commit_project_cmd(int, void*) {
  if (busy(this)) return false;
  Project* p = find_project(file_name);
  if (!p) message("This project does not exist.");
  else commit_one(p);
  return false;
}

void NuvWidget::commit_all() {
  std::vector<Project*> list;
  {
    std::lock_guard<std::mutex> hold(projects_lock);
    // The list is copied under the lock and committed outside it, so the lock is not held through
    // slow commits; a project loaded meanwhile is not in the copy.
    list = Project::loaded;
  }
  for (Project* p : list) commit_one(p);
}

// A non-zero numarg means the user asked: messages are shown, a running check refuses the command,
// and an unknown project is fetched. With numarg 0, the command only updates a project that has a
// host, without messages.
bool NuvWidget::check_in(int numarg, void*) {
  if (numarg && busy(this)) return false;
  Project* p = find_project(file_name);
  if (p && !p->host.empty()) {
    if (numarg) {
      message("Updating the local repository. Please wait...");
      Fl::check();
    }
    int r = update_repo(*p, true);
    if (numarg) message("%s", update_message(r));
    return false;
  }
  if (p) {
    if (numarg) message("No remote host defined");
    return false;
  }
  if (!numarg) return false;   // fetching a project needs its questions
  // The base directory must exist as a directory before a project can be fetched into it.
  std::string dir = Project::base(file_name);
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    message("Cannot find the project base directory...");
    return false;
  }
  Project* fresh = new Project(dir);
  std::string refused;
  // create=false: a local root must already exist.
  if (!get_host_cmd(this, *fresh, false, refused)) {
    delete fresh;
    message("%s", refused.empty() ? "Connection to master host failed." : refused.c_str());
    return false;
  }
  message("Dowloading project from remote host. Please wait ...");
  Fl::check();
  bool ok;
  std::string result = fetch_project(*fresh, ok);
  message("%s", result.c_str());
  // Only a project fetched successfully joins Project::loaded; otherwise it is freed here.
  if (ok) add_loaded(fresh);
  else delete fresh;
  return false;
}

bool NuvWidget::get_project_version(int, void*) {
  if (busy(this)) return false;
  Project* p = find_project(file_name);
  if (!p) {
    message("No project to update.");
    return false;
  }
  char initial[16];
  // The current version is offered as the answer.
  snprintf(initial, sizeof initial, "%u", p->version);
  char* a = ask(this, "Project version: ", kQueryText, initial);
  if (!a || !*a) return false;
  int failed;
  std::string why;
  // Negative or non-numeric input asks for version 0, because strtol gives 0 for "abc" and max
  // turns "-3" into 0.
  int r = restore_version(*p, (uint32_t)std::max(0L, strtol(a, nullptr, 10)), &failed, &why);
  // Partial failures take precedence; r then counts the files recovered.
  if (failed > 0) message("%d files recovered, %d not. %s", r, failed, why.c_str());
  else if (r == -2) message("A file does not exist in repository...");
  else if (r == -1) message("Version number must be: 0 < v <= %u", p->version);
  else if (r == 0 && files_not_overwritten.exchange(false))
    message("Newer files not overwritten (version %d)", (int)p->version);
  else if (r == 0) message("Current version: %u", p->version);
  else if (r == 1) message("One file recovered");
  else message("%d files recovered", r);
  return false;
}

void commit_open_projects(PaneWindow* w) {
  // The check's writes end before the commit reads the files.
  while (project_check_running()) usleep(10000);
  {
    std::lock_guard<std::mutex> hold(projects_lock);
    // With nothing loaded, no question is asked.
    if (Project::loaded.empty()) return;
  }
  // With no window or no pane, nothing is committed, even when auto_commit is set.
  if (!w || !w->current_pane()) return;
  if (!pending_options.auto_commit && !w->query_yes_no("Commit changes [Y/n]", "Yes")) return;
  w->current_pane()->commit_all();
}
