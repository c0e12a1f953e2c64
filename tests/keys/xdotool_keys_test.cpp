/*
 * Checks the key-case runner's own helpers. Each xdotool name goes through parse_key and then
 * translate_key_event, and the result must equal the code the keyboard gives. parse_keys is tried
 * on a file of names and on each of its failure messages. strip_markers is tried on cursors,
 * marks, literal braces and doubled markers. No state is shared between the tests: every check
 * builds its own events or marked text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_markers.h"
#include "widget/key_translation.h"
#include "xdotool_keys.h"

namespace {

// Returns -2 when parse_key refuses the name, after adding a failure. No expected code in the
// table below is -2, so the comparison fails too.
int code_of(const std::string& name) {
  KeyEvent ev;
  std::string why;
  if (!parse_key(name, &ev, &why)) {
    ADD_FAILURE() << name << ": " << why;
    return -2;
  }
  // The event's key, state and text are passed in the same form the key-case runner's press gives
  // the window.
  return translate_key_event(ev.key, ev.state, ev.text.data(), (int)ev.text.size());
}

// The names the key cases use reach the key codes the keyboard gives.
TEST(XdotoolKeys, NamesGiveTheKeyboardsCodes) {
  // Each name is paired with the code translate_key_event must return. Shift_L and F1 are expected
  // to give -1, and alt+F and alt+greater (Shift held) give the plain character.
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"a", 'a'},
      {"A", 'A'},
      {"shift+a", 'A'},
      {"exclam", '!'},
      {"shift+1", '!'},
      {"numbersign", '#'},
      {"space", ' '},
      {"ctrl+space", 0},
      {"ctrl+x", 24},
      {"control+x", 24},
      {"ctrl+X", 279},   // Shift-Ctrl-X
      {"ctrl+shift+a", 256},
      {"ctrl+underscore", 149},
      {"ctrl+minus", 149},
      {"ctrl+5", 357},
      {"ctrl+2", 354},
      {"ctrl+less", 145},
      {"ctrl+backslash", 28},
      {"alt+f", 'F' + 256},
      {"alt+F", 'F'},   // Meta-Shift-f: the plain character
      {"super+x", 'X' + 256},
      {"alt+greater", '>'},   // Shift held: no Meta form
      {"Escape", 27},
      {"Return", 13},
      {"shift+Return", 268},
      {"KP_Enter", 13},
      {"Tab", 9},
      {"ctrl+Tab", 9},
      {"shift+Tab", 141},
      {"BackSpace", 8},
      {"Delete", 127},
      {"Up", 130},
      {"shift+Up", 153},
      {"ctrl+Left", 137},
      {"Home", 134},
      {"Next", 133},
      {"eacute", 0xe9},
      {"EuroSign", 0xa4},
      {"Shift_L", -1},
      {"F1", -1},
  };
  // EXPECT rather than ASSERT, so every name is checked even after one fails, and each failure
  // names its key.
  for (const auto& c : cases) EXPECT_EQ(code_of(c.name), c.code) << c.name;
}

TEST(XdotoolKeys, FilesOfNames) {
  std::vector<KeyEvent> keys;
  std::string why;
  // The input mixes a comment line, an empty line, leading blanks and a tab between names; only
  // the four names may remain, in file order.
  ASSERT_TRUE(parse_keys("# a comment line\nctrl+x ctrl+s\n\n  a\tb  \n", &keys, &why)) << why;
  std::vector<std::string> names;
  for (const KeyEvent& k : keys) names.push_back(k.name);
  EXPECT_EQ(names, std::vector<std::string>({"ctrl+x", "ctrl+s", "a", "b"}));

  // Each message must match word for word. Greek_alpha is a known key name, but its keysym is in
  // none of the ranges parse_key turns into text, so it reaches the last branch.
  const struct {
    const char* keys;
    const char* why;
  } faults[] = {
      {"ctrl+x nokey", "unknown key name 'nokey'"},
      {"hyper+x", "unknown modifier 'hyper' in 'hyper+x'"},
      {"ctrl+", "no key in 'ctrl+'"},
      {"Greek_alpha", "key name 'Greek_alpha' types no character this runner knows"},
  };
  // keys and why are reused across cases: parse_keys clears keys itself, and every case fails, so
  // why always holds that case's own message.
  for (const auto& f : faults) {
    EXPECT_FALSE(parse_keys(f.keys, &keys, &why)) << f.keys;
    EXPECT_EQ(why, f.why);
  }
}

TEST(CaseMarkers, CursorMarkAndLiteralBrace) {
  // "f{{}|}x{|}": after the literal brace, scanning resumes at "|}", which is copied as text, so
  // the text keeps "{|}". The real marker at the end gives cursor 5, the length of "f{|}x". Lone
  // braces in "{x} {} {" pass through byte by byte, giving cursor 8.
  const struct {
    const char* marked;
    const char* text;
    long cursor, mark;
  } cases[] = {
      {"ab{|}cd", "abcd", 2, -1},
      {"{@}ab{|}", "ab", 2, 0},
      {"a{|}{@}b", "ab", 1, 1},
      {"f{{}|}x{|}", "f{|}x", 5, -1},   // a literal cursor marker
      {"{x} {} {{}{|}", "{x} {} {", 8, -1},
      {"plain", "plain", -1, -1},
  };
  for (const auto& c : cases) {
    MarkedText m;
    std::string why;
    ASSERT_TRUE(strip_markers(c.marked, &m, &why)) << c.marked;
    EXPECT_EQ(m.text, c.text) << c.marked;
    EXPECT_EQ(m.cursor, c.cursor) << c.marked;
    EXPECT_EQ(m.mark, c.mark) << c.marked;
  }
  MarkedText m;
  std::string why;
  // A second marker of the same kind stops the strip, and the message names which marker was
  // doubled.
  EXPECT_FALSE(strip_markers("a{|}b{|}", &m, &why));
  EXPECT_EQ(why, "two cursor markers");
  EXPECT_FALSE(strip_markers("{@}{@}", &m, &why));
  EXPECT_EQ(why, "two mark markers");
}

}  // namespace
