// The project commands' shared pieces above the repository library: the lock on the list of
// projects, the one background check, and the calls the shell makes.
#pragma once
#include <mutex>
#include <string>

class NuvWidget;
class PaneWindow;
class Project;

// Guards the list of loaded projects (the check thread may load one).
extern std::mutex projects_lock;
Project* find_project(const char* path);
// A background check runs: project commands wait for its end.
bool project_check_running();
// Quit: waits for a running check, then commits the open projects (asking unless
// auto_commit is set). window is the editor window asking, or null.
void commit_open_projects(PaneWindow* window);
// The first change of a project file's buffer: "Update project [y/N]", asked once the change
// is made (a load's own insertion asks nothing).
void project_first_change(NuvWidget* pane);
// Installs the load hook that starts the background check.
void install_project_hooks();
