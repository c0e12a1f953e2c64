// The pop-up menu as data: its order, its keys, where it sits and the word it stands for.
#include <gtest/gtest.h>
#include <FL/Enumerations.H>

#include <string>
#include <vector>

#include "widget/key_codes.h"
#include "widget/key_translation.h"
#include "widget/menu_nuv.h"
#include "widget/nuv_widget.h"

namespace {

std::vector<std::string> sorted(std::vector<std::string> in) {
  MenuNuv m;
  for (const std::string& s : in) m.add(s.c_str());
  m.sort();
  std::vector<std::string> out;
  for (int i = 0; i < m.count; i++) {
    out.push_back(m.items[i]);
    EXPECT_EQ(m.lengths[i], (int)out.back().size());
  }
  return out;
}

TEST(MenuNuv, AccentedItemsComeAfterTheirPlainTwins) {
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted({"a\xC3\xA9", "b"}), (V{"b", "a\xC3\xA9"}));
  EXPECT_EQ(sorted({"c\xC3\xB4te", "cote"}), (V{"cote", "c\xC3\xB4te"}));
  EXPECT_EQ(sorted({"b", "a", "c"}), (V{"a", "b", "c"}));
  // lengths are ints: a long item keeps its length
  EXPECT_EQ(sorted({std::string(300, 'x')})[0].size(), 300u);
}

struct KeyCase {
  const char* name;
  int start, key, mods;
  int current;   // after the key
  int result;    // 0 closes
};

int chosen = -1;

TEST(MenuNuv, KeysMoveWrapAndClose) {
  NuvWidget owner(0, 0, 400, 300, false, nullptr);
  const KeyCase cases[] = {
      {"Up on the first", 0, FL_Up, 0, 4, 1},
      {"^P on the first", 0, keys::kCtrlP, 0, 4, 1},
      {"Down", 1, FL_Down, 0, 2, 1},
      {"^N on the last", 4, keys::kCtrlN, 0, 0, 1},
      {"Tab on the last", 4, FL_Tab, 0, 0, 1},
      {"Shift-Tab on the first", 0, FL_Tab, kKeyShift, 4, 1},
      {"Ctrl-Tab", 2, FL_Tab, kKeyCtrl, 1, 1},
      {"ISO_Left_Tab", 0, 0xfe20, 0, 4, 1},
      {"another key closes it and is handled", 2, 'x', 0, 2, 2},
      {"a modifier alone waits", 2, FL_Shift_L, 0, 2, 1},
      {"Escape", 3, FL_Escape, 0, 3, 0},
      {"^G", 3, keys::kCtrlG, 0, 3, 0},
  };
  for (const KeyCase& c : cases) {
    MenuNuv m;
    m.owner = &owner;
    for (const char* s : {"a", "b", "c", "d", "e"}) m.add(s);
    m.callback = [](int i, MenuNuv*) { chosen = i; };
    m.current = c.start;
    owner.mod_state = c.mods;
    chosen = -1;
    EXPECT_EQ(m.keyboard(c.key), c.result) << c.name;
    EXPECT_EQ(m.current, c.current) << c.name;
    EXPECT_EQ(chosen, -1) << c.name;   // only Return calls back
  }
  owner.mod_state = 0;
  for (int key : {(int)FL_Enter, keys::kReturn}) {
    MenuNuv m;
    m.owner = &owner;
    for (const char* s : {"a", "b", "c"}) m.add(s);
    m.callback = [](int i, MenuNuv*) { chosen = i; };
    m.current = 2;
    chosen = -1;
    EXPECT_EQ(m.keyboard(key), 0);
    EXPECT_EQ(chosen, 2);
  }
  // an empty menu never stays open
  MenuNuv empty;
  empty.owner = &owner;
  EXPECT_EQ(empty.keyboard(FL_Tab), 0);
  EXPECT_EQ(empty.keyboard(FL_Up), 0);
}

TEST(MenuNuv, PlacementAndRows) {
  NuvWidget owner(0, 0, 400, 8 * 16 + 4, false, nullptr);
  owner.line_height = 16;
  owner.n_visible = 8;
  MenuNuv m;
  m.owner = &owner;
  for (int i = 0; i < 12; i++) m.add(("item" + std::to_string(i)).c_str());
  m.x = 10;
  m.y = 7 * 16;   // under the last row
  m.setsize();
  // moved above the word's line (the last row, from 6 * 16), as many rows as fit there
  EXPECT_EQ(m.rows, 5);
  EXPECT_EQ(m.height, 5 * 16 + 4);
  EXPECT_LT(m.y + m.height, 6 * 16);
  EXPECT_GE(m.y, owner.y());
  // room under it: it stays
  MenuNuv n;
  n.owner = &owner;
  n.add("one");
  n.x = 10;
  n.y = 20;
  n.setsize();
  EXPECT_EQ(n.y, 20);
  EXPECT_EQ(n.rows, 1);
  // a pane of two rows still shows one item
  owner.n_visible = 2;
  MenuNuv t;
  t.owner = &owner;
  t.add("a");
  t.add("b");
  t.y = 20;
  t.setsize();
  EXPECT_EQ(t.rows, 1);
}

TEST(MenuNuv, ItemsUnderThePointer) {
  NuvWidget owner(0, 0, 400, 300, false, nullptr);
  owner.line_height = 16;
  owner.n_visible = 18;
  MenuNuv m;
  m.owner = &owner;
  for (const char* s : {"a", "b", "c"}) m.add(s);
  m.x = 50;
  m.y = 100;
  m.setsize();
  EXPECT_EQ(m.item_at(55, 100 + 2 + 5), 0);
  EXPECT_EQ(m.item_at(55, 100 + 2 + 16 + 5), 1);
  EXPECT_EQ(m.item_at(55, 100 + 2 + 32 + 5), 2);
  EXPECT_EQ(m.item_at(45, 105), -1);
  EXPECT_EQ(m.item_at(55, 100 + m.height + 3), -1);
  EXPECT_TRUE(m.contains(55, 101));
  EXPECT_FALSE(m.contains(m.x + m.width, 101));
}

TEST(MenuNuv, TheWordIsCheckedBeforeItIsReplaced) {
  NuvWidget owner(0, 0, 400, 300, false, nullptr);
  owner.value((const unsigned char*)"one twoo three");
  MenuNuv m;
  m.owner = &owner;
  ASSERT_TRUE(m.set_word(4, 4));
  EXPECT_TRUE(m.word_still_there());
  // an edit before the word (as from the other pane): the word is no longer at its place
  owner.move_point_to(owner.buf_start);
  owner.insert_string((const unsigned char*)"x", 1);
  EXPECT_FALSE(m.word_still_there());
  // out of range
  EXPECT_FALSE(m.set_word(10, 100));
  EXPECT_FALSE(m.word_still_there());
}

}  // namespace
