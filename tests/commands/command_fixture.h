#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/raw_text.h"
#include "../support/temp_home.h"
#include "commands/keymap.h"
#include "widget/key_codes.h"
#include "../support/gap_probe.h"

// A fresh pane of the default keymap for each test, in a home directory of its own (the undo
// logs go there), with an empty kill stack and the status-line messages logged to a file.
class CommandTest : public testing::Test, public TempHome {
protected:
  void SetUp() override {
    ASSERT_TRUE(enter_home("nuvk-commands", true));
    NuvWidget::init_command_table();
    saved_default = NuvWidget::default_trans_table;
    kill_options.also_clipboard = false;
    ASSERT_TRUE(NuvWidget::open_kill_stack());
    NuvWidget::cur_killed_blk = 0;
    w = make();
  }
  void TearDown() override {
    for (NuvWidget* v : made) delete v;
    NuvWidget::default_trans_table = saved_default;
    NuvWidget::delete_keymap(test_keymap);
    NuvWidget::cur_killed_blk = 0;
    leave_home();
  }

  NuvWidget* make() {
    NuvWidget* v = new NuvWidget(0, 0, 600, 400, false, nullptr);
    made.push_back(v);
    return v;
  }
  void type(std::initializer_list<int> codes, NuvWidget* v = nullptr) {
    for (int k : codes) (v ? v : w)->key_to_command(k);
  }
  void type(const std::vector<int>& codes) {
    for (int k : codes) w->key_to_command(k);
  }
  // The text as the user sees it: a gap after the line typed in (forced for every buffer by
  // NUVK_GAP_FROM=0) is left out.
  static std::string text_of(const NuvWidget* v) { return buffer_text(v->buffer); }
  std::string text() const { return text_of(w); }
  int at() const { return (int)w->offset_of(w->point); }
  void set_text(const std::string& s, int cursor, NuvWidget* v = nullptr) {
    NuvWidget* x = v ? v : w;
    x->value((const unsigned char*)s.c_str());
    mark_sequences_raw(*x);
    x->move_point_to(x->buf_start + cursor);
    x->top_line = 0;
    x->dispatch->kill_append = 0;   // as a click would: no kill-line just before
  }
  // Runs a command as the dispatcher would, for arguments no key gives.
  bool run(NuvWidget::Command op, int numarg, void* arg) {
    NuvWidget* v = w;   // a local copy: ->* on the member itself trips the sanitizer build
    return (v->*op)(numarg, arg);
  }
  // Binds keys over the default keymap, for commands it leaves unbound.
  void bind(const char* bindings) {
    NuvWidget::delete_keymap(test_keymap);
    test_keymap = NuvWidget::duplicate_keymap(saved_default);
    NuvWidget::override_keymap(bindings, test_keymap);
    NuvWidget::default_trans_table = test_keymap;
  }
  bool said(const std::string& m) const {
    std::vector<std::string> all = messages();
    return std::find(all.begin(), all.end(), m) != all.end();
  }
  void clear_messages() { unlink(msg_path.c_str()); }

  NuvWidget* w = nullptr;
  std::vector<NuvWidget*> made;
  NuvMap* saved_default = nullptr;
  NuvMap* test_keymap = nullptr;
};
