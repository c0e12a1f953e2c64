#pragma once
// A home directory of the test's own (the undo logs go there: NuvWidget::home_dir names it),
// with the status-line messages logged to a file in it, and the small file readers the tests
// share.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "widget/nuv_widget.h"
#include "../support/byte_files.h"


// The messages logged to path, one a line.
inline std::vector<std::string> read_messages(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) out.push_back(line);
  return out;
}

class TempHome {
public:
  // Makes /tmp/<prefix>-XXXXXX the home directory; with `set_env`, HOME names it too.
  bool enter_home(const char* prefix, bool set_env = false) {
    std::string t = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(&t[0])) return false;
    home = t;
    if (set_env) {
      const char* h = getenv("HOME");
      had_env_home = h != nullptr;
      saved_env_home = h ? h : "";
      setenv("HOME", home.c_str(), 1);
      env_set = true;
    }
    saved_home_dir = NuvWidget::home_dir;
    NuvWidget::home_dir = &home[0];
    NuvWidget::undo_dir[0] = 0;
    msg_path = home + "/messages";
    setenv("NUVK_MESSAGE_LOG", msg_path.c_str(), 1);
    return true;
  }
  void leave_home() {
    if (home.empty()) return;
    unsetenv("NUVK_MESSAGE_LOG");
    NuvWidget::home_dir = saved_home_dir;
    NuvWidget::undo_dir[0] = 0;
    if (env_set) {
      if (had_env_home) setenv("HOME", saved_env_home.c_str(), 1);
      else unsetenv("HOME");
      env_set = false;
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    home.clear();
  }

  std::vector<std::string> messages() const { return read_messages(msg_path); }
  std::string last_message() const {
    std::vector<std::string> m = messages();
    return m.empty() ? "" : m.back();
  }
  std::string all_messages() const { return read_bytes(msg_path); }

  std::string home, msg_path;

private:
  char* saved_home_dir = nullptr;
  std::string saved_env_home;
  bool had_env_home = false, env_set = false;
};
