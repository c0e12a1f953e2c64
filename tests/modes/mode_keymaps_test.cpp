// What modes take from the command side: keymaps made from keytable texts and inherited, the
// default keymap of a user's Fundamental, and user commands.
#include "../core/startup_fixture.h"
#include "commands/keymap.h"
#include "modes/mode_hooks.h"
#include "widget/key_codes.h"

namespace {

class ModeKeymaps : public StartupFixture {
protected:
  // Same order as the mode tests: the default keymap is saved before the modes are read. TearDown
  // restores it after the fixture's teardown, because a user Fundamental replaces
  // default_trans_table.
  void SetUp() override {
    NuvWidget::init_command_table();
    saved_default = NuvWidget::default_trans_table;
    install_mode_hooks();
    StartupFixture::SetUp();
  }
  void TearDown() override {
    StartupFixture::TearDown();
    NuvWidget::default_trans_table = saved_default;
  }
  // A keymap is an array indexed by key code; each entry holds the command bound to that key.
  static Command op_of(const NuvMap* map, int key) { return map[key].op; }
  NuvMap* saved_default = nullptr;
};

// C's keytable gives it its own keymap. CSub, with no keytable, shares C's pointer. CMore gets a
// new keymap holding C's bindings plus its own. Diff, with neither a keytable nor a parent, takes
// diff_trans_table.
TEST_F(ModeKeymaps, KeymapsAreInheritedOrDerived) {
  load("defmode C {\n  keytable: ^T goto-line\n}\n"
       "defmode CSub : C {\n}\n"
       "defmode CMore : C {\n  keytable: ^Y insert-string (x)\n}\n"
       "defmode Diff {\n}\n");
  NuvMode* c = mode("C");
  ASSERT_TRUE(c && mode("CSub") && mode("CMore") && mode("Diff"));
  EXPECT_NE(c->keymap, NuvWidget::default_trans_table);
  EXPECT_TRUE(op_of(c->keymap, keys::kCtrlT) == &NuvWidget::goto_line);
  EXPECT_EQ(mode("CSub")->keymap, c->keymap);
  NuvMap* more = mode("CMore")->keymap;
  EXPECT_NE(more, c->keymap);
  EXPECT_TRUE(op_of(more, keys::kCtrlT) == &NuvWidget::goto_line);
  EXPECT_TRUE(op_of(more, keys::kCtrlY) == &NuvWidget::insert_string_cmd);
  // The parenthesised text after the command name becomes the binding's argument.
  EXPECT_STREQ((const char*)more[keys::kCtrlY].arg, "x");
  EXPECT_FALSE(op_of(c->keymap, keys::kCtrlY) == &NuvWidget::insert_string_cmd);
  EXPECT_EQ(mode("Diff")->keymap, NuvWidget::diff_trans_table);
  EXPECT_EQ(NuvWidget::mode_keymap(mode("CSub")), c->keymap);
  EXPECT_EQ(NuvWidget::mode_keymap(nullptr), nullptr);
}

TEST_F(ModeKeymaps, UserFundamentalTakesOverTheDefaultKeymap) {
  NuvMap* old_default = NuvWidget::default_trans_table;
  load("defmode Plain {\n}\n"
       "defmode Fundamental {\n  keytable: ^T goto-line\n}\n");
  // The test takes slot 0 of the_modes to be the Fundamental defined by the text.
  NuvMode* f = NuvMode::the_modes[0];
  EXPECT_EQ(NuvWidget::default_trans_table, f->keymap);
  EXPECT_TRUE(op_of(f->keymap, keys::kCtrlT) == &NuvWidget::goto_line);
  // Plain was made from the old default and still uses it: it is kept whole.
  EXPECT_EQ(mode("Plain")->keymap, old_default);
  EXPECT_TRUE(op_of(old_default, 'a') == &NuvWidget::self_insert);
}

// The quoted string opening the body becomes the help. goto-line(10) gives numarg 10 with no arg.
// insert-string("abc") gives numarg 3, the length of "abc", with the text as arg. A null op ends
// the steps. The command calling an unknown name is reported in err.
TEST_F(ModeKeymaps, UserCommands) {
  load("defcmd go ( ) {\n  \"Goes and types\"\n  goto-line(10);\n  insert-string(\"abc\");\n}\n"
       "defcmd bad ( ) { no-such-command ( ) ; }\n");
  ASSERT_GE(n_user_cmd, 1);
  const UserCommand& u = user_cmd[0];
  EXPECT_STREQ(u.name, "go");
  EXPECT_STREQ(u.help, "Goes and types");
  EXPECT_TRUE(u.steps[0].op == &NuvWidget::goto_line);
  EXPECT_EQ(u.steps[0].numarg, 10);
  EXPECT_EQ(u.steps[0].arg, nullptr);
  EXPECT_TRUE(u.steps[1].op == &NuvWidget::insert_string_cmd);
  EXPECT_EQ(u.steps[1].numarg, 3);
  EXPECT_STREQ((const char*)u.steps[1].arg, "abc");
  EXPECT_TRUE(u.steps[2].op == nullptr);
  EXPECT_NE(err.find("unknown command: 'no-such-command'"), std::string::npos) << err;

  // After the reset, loading one command leaves n_user_cmd at 1, so the reset also dropped the
  // user commands above.
  NuvMode::reset_all();
  std::string many = "defcmd long ( ) {\n";
  // 513 steps, two over the limit: the error is reported, but the command is kept, cut to its
  // first 511 steps.
  for (int i = 0; i < 513; i++) many += "  goto-line(1);\n";
  load(many + "}\n");
  EXPECT_NE(err.find("user command too long (> 511)"), std::string::npos);
  ASSERT_EQ(n_user_cmd, 1);
  int n = 0;
  while (user_cmd[0].steps[n].op) n++;
  EXPECT_EQ(n, 511);
}

// The built-in text's Fundamental makes its keymap the default; after the modes go, the next
// reading starts from the built-in default again instead of the freed keymap.
TEST_F(ModeKeymaps, ReadingAgainAfterAResetStartsFromALiveDefault) {
  install_mode_hooks();
  for (int round = 0; round < 2; round++) {
    // Reading the built-in text may print to stderr; it is captured and dropped. Each round must
    // still give more than one mode and a non-null default keymap.
    testing::internal::CaptureStderr();
    NuvMode::load_prefs(nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_GT(NuvMode::n_modes, 1) << round;
    EXPECT_NE(NuvWidget::default_trans_table, nullptr);
    NuvMode::reset_all();
  }
}

}  // namespace
