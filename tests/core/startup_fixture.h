#pragma once
// Reading startup texts in-process: every test starts from no modes and the option defaults,
// errors do not end the process but are collected from standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/dispatch_state.h"
#include "core/search/string_search.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "core/modes/startup_parser.h"
#include "core/text/buffer_view.h"
#include "widget/drawing.h"
#include "widget/events.h"
#include "core/text/files.h"
#include "core/text/kill_stack.h"

class StartupFixture : public testing::Test {
protected:
  void SetUp() override {
    saved_draw = draw_options;
    saved_event = event_options;
    saved_edit = edit_options;
    saved_search = search_options;
    saved_file = file_options;
    saved_kill = kill_options;
    saved_pending = pending_options;
    NuvMode::reset_all();
    StartupFile::exit_on_syntax = false;
    char tmpl[] = "/tmp/nuvk-rc-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
  }
  void TearDown() override {
    NuvMode::reset_all();
    StartupFile::exit_on_syntax = true;
    draw_options = saved_draw;
    event_options = saved_event;
    edit_options = saved_edit;
    search_options = saved_search;
    file_options = saved_file;
    kill_options = saved_kill;
    pending_options = saved_pending;
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  std::string write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Loads text as the user's startup file; what went to standard error is in err.
  bool load(const std::string& text, const std::string& name = "rc") {
    std::string path = write(name, text);
    return load_path(path.c_str());
  }
  bool load_path(const char* path) {
    std::string err_path = dir + "/stderr";
    fflush(stderr);
    int saved = dup(2);
    int fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    bool r = NuvMode::load_prefs(path);
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(err_path);
    std::stringstream ss;
    ss << in.rdbuf();
    err = ss.str();
    return r;
  }
  // The error line for a place, as written to a file: "<file>:<line>: <text>".
  std::string error_at(const std::string& file, int line, const std::string& text) const {
    return dir + "/" + file + ":" + std::to_string(line) + ": " + text + "\n";
  }
  NuvMode* mode(const char* name) { return NuvMode::name2mode(name); }

  std::string dir, err;
  DrawOptions saved_draw;
  EventOptions saved_event;
  EditOptions saved_edit;
  SearchOptions saved_search;
  FileOptions saved_file;
  KillOptions saved_kill;
  PendingOptions saved_pending;
};
