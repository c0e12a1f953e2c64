#pragma once
#include "widget/pane_window.h"

// An editor window without a display: the commands that need one (macros, pickers) see an
// editor window; it has no prompt, so choices come from the commands' text arguments.
class EditorWindowStub : public PaneWindow {
public:
  bool is_editor() const override { return true; }
  void status_message(const char*) override {}
  void age_status() override {}
  void set_title(const char*) override {}
  void set_modified(bool) override {}
  void reset_modified() override {}
  void set_icons() override {}
  void redraw() override {}
  Query* prompt() const override { return nullptr; }
  bool query_yes_no(const char*, const char*) override { return false; }
  NuvWidget* current_pane() const override { return nullptr; }
  NuvWidget* main_pane() const override { return nullptr; }
  void pane_focused() override {}
  bool placement(int&, int&, int&, int&) const override { return false; }
  void place(int, int, int, int) override {}
  void show() override {}
  bool close(int) override { return false; }
  PaneWindow* next_window() const override { return nullptr; }
};
