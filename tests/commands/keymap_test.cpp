/*
 * Exercises the command table, key-name parsing and naming, and keymaps built from binding texts:
 * making, overriding, listing, reverse lookup, deep copying, and the built-in tables. The helpers
 * below capture standard error so that parse errors become strings to compare. They also parse a
 * binding text on their own, line by line. That lets the listing and function_to_key be checked
 * against an independent reading of the same text. The last test compares a recursive dump of each
 * built-in table with a recorded file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/keymap.h"
#include "widget/key_codes.h"

namespace {

using Command = NuvWidget::Command;

// Exact-name lookup; an absent or empty name gives null, as CommandTable checks.
const KeyCommand* row(const char* name) { return NuvWidget::find_command(name); }
// Null for an unknown name, so a test comparing with op("typo") compares with a null operation.
Command op(const char* name) {
  const KeyCommand* r = row(name);
  return r ? r->op : nullptr;
}

// getline drops a final empty line: "a\n" gives one line, while "a\n\nb" gives three with an empty
// middle one.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// One static 64 KiB buffer is shared by every call. The string is built from the returned end
// pointer, so it does not depend on a terminator.
std::string listing(const NuvMap* map) {
  static char out[1 << 16];
  char* end = NuvWidget::keymap_to_string(map, out, sizeof out);
  return std::string(out, end - out);
}

// Applies a binding text and returns what it printed on standard error.
std::string apply(const char* text, NuvMap* map) {
  // Without the capture, override_keymap's complaints would go to the test output instead of being
  // returned for comparison.
  testing::internal::CaptureStderr();
  NuvWidget::override_keymap(text, map);
  return testing::internal::GetCapturedStderr();
}

// A keymap freed at the end of the test.
struct Keymap {
  // Owned by this struct and freed by its destructor.
  NuvMap* map;
  // With full set, typed characters get self-insert and the rest unbound-command; without it every
  // slot is unbound-command (FullAndEmptyKeymaps).
  explicit Keymap(const char* text, bool full = true) {
    testing::internal::CaptureStderr();
    map = NuvWidget::make_keymap(text, full);
    errors = testing::internal::GetCapturedStderr();
  }
  ~Keymap() { NuvWidget::delete_keymap(map); }
  // Slots are indexed by key code.
  NuvMap& operator[](int k) { return map[k]; }
  // Whatever make_keymap printed; empty when the text applied cleanly.
  std::string errors;
};

// next_key advances p past one key name. Any text left over gives -2, so "^Ax" is -2 rather than
// 1, while next_key's own -1 for a bad name passes through.
int key_code(const char* name) {
  const char* p = name;
  testing::internal::CaptureStderr();
  int code = NuvWidget::next_key(p);
  testing::internal::GetCapturedStderr();
  return *p ? -2 : code;   // -2: the name did not take the whole text
}

// One binding of a text: its keys, command and argument (null when none).
struct Binding {
  std::vector<int> keys;
  std::string command;
  // Tells a line without parentheses from one with an empty argument.
  bool has_arg = false;
  std::string arg;
};

// Keys run up to the first blank; the command runs from the next non-blank to '('; the argument
// lies between '(' and the last ')'. For example, "^<   re-indent(-)" gives keys {145}, command
// "re-indent" and argument "-". No escapes are undone here.
std::vector<Binding> bindings_of(const char* text) {
  std::vector<Binding> out;
  for (const std::string& line : lines_of(text)) {
    Binding b;
    size_t sp = line.find(' ');
    std::string keys = line.substr(0, sp);
    for (const char* p = keys.c_str(); *p;) b.keys.push_back(NuvWidget::next_key(p));
    size_t name = line.find_first_not_of(' ', sp);
    size_t paren = line.find('(', name);
    b.command = line.substr(name, paren == std::string::npos ? std::string::npos : paren - name);
    if (paren != std::string::npos) {
      b.has_arg = true;
      b.arg = line.substr(paren + 1, line.rfind(')') - paren - 1);
    }
    out.push_back(b);
  }
  return out;
}

// lines is the number of binding lines the text is expected to hold.
struct BuiltIn {
  const char* name;
  const char* text;
  int lines;
};
const BuiltIn kBuiltIns[] = {
    {"fundamental", fundamental_keymap, 176},
    {"diff", diff_keymap, 105},
    {"mono", mono_keymap, 63},
};

// These commands never appear in the listing or in function_to_key's answers, so the round trip
// skips them.
bool unlisted(const std::string& command) {
  return command == "self-insert" || command == "unbound-command" || command == "default-search";
}

}  // namespace

// Each row must be found by its own name, and neither a name one byte short nor one with an extra
// letter may find anything. The total and the distinct count must both match kCommandCount, so no
// name is repeated.
TEST(CommandTable, EveryNameLooksItselfUpExactly) {
  int rows = 0;
  std::set<std::string> names;
  for (const KeyCommand* r = NuvWidget::all_cmd; r->name; r++, rows++) {
    names.insert(r->name);
    EXPECT_EQ(row(r->name), r) << r->name;
    std::string name = r->name;
    // a shortened or misspelt name is no command at all
    EXPECT_EQ(NuvWidget::intern(r->name, (int)name.size() - 1, true), nullptr) << r->name;
    EXPECT_EQ(row((name + "x").c_str()), nullptr) << r->name;
  }
  EXPECT_EQ(rows, NuvWidget::kCommandCount);
  EXPECT_EQ((int)names.size(), rows);
  EXPECT_EQ(row("forward-ch"), nullptr);
  EXPECT_EQ(row(""), nullptr);
  // the slot an absent name would take is free
  const KeyCommand** slot = NuvWidget::intern("no-such-command", 15, false);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, nullptr);
}

TEST(CommandTable, HashOfNames) {
  // The seed is 11: an empty name hashes to it.
  EXPECT_EQ(NuvWidget::hash("", 0), 11);
  // 11 x 19 = 209, and 209 XOR 97 = 176, which stays under 512.
  EXPECT_EQ(NuvWidget::hash("a", 1), 176);        // (11 x 19 XOR 97) mod 512
  // As a signed char 0xE9 is -23; 209 XOR -23 = -200, and -200 taken into 0..511 is 312.
  EXPECT_EQ(NuvWidget::hash("\xe9", 1), 312);     // bytes count as signed characters
  // Only the first len bytes count, so "yank" with length 2 hashes like "ya".
  EXPECT_EQ(NuvWidget::hash("yank", 2), NuvWidget::hash("ya", 2));
}

// Every command has an operation of its own (the pickers' two rows have none: their keys open
// menus), so keymaps and recorded steps tell the commands apart.
TEST(CommandTable, EveryCommandHasItsOwnOperation) {
  // The operations seen so far; each new one is searched for among them.
  std::vector<Command> ops;
  for (int i = 0; NuvWidget::all_cmd[i].name; i++) {
    const KeyCommand& r = NuvWidget::all_cmd[i];
    if (!r.op) {
      // A null operation is allowed only for these two rows.
      EXPECT_TRUE(!strcmp(r.name, "insert-emoji") || !strcmp(r.name, "insert-symbol")) << r.name;
      continue;
    }
    EXPECT_EQ(std::find(ops.begin(), ops.end(), r.op), ops.end()) << r.name << " shares its op";
    ops.push_back(r.op);
  }
}

TEST(KeyNames, NamesGiveTheirCodes) {
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"^@", 0},      {"^A", 1},     {"^Z", 26},    {"^[", 27},     {"^\\", 28},   {"^_", 31},
      {"^?", 127},    {"^!", 150},   {"^+", 148},   {"^-", 149},    {"^:", 143},   {"^;", 144},
      {"^<", 145},    {"^=", 146},   {"^>", 147},   {"^0", 352},    {"^9", 361},   {"^$<", 155},
      {"^$>", 156},   {"^$D", 140},  {"^$L", 137},  {"^$R", 138},   {"^$T", 142},  {"^$U", 139},
      {"$E", 27},     {"$S", 32},    {"$T", 141},   {"$L", 128},    {"$R", 129},   {"$U", 130},
      {"$D", 131},    {"$P", 132},   {"$N", 133},   {"$<", 134},    {"$>", 135},   {"$I", 136},
      {"$^A", 256},   {"$^Z", 281},  {"$$L", 151},  {"$$R", 152},   {"$$U", 153},  {"$$D", 154},
      {"$$<", 157},   {"$$>", 158},  {"$$S", 159},  {"@A", 321},    {"@a", 321},   {"@1", 305},
      {"@ ", 288},    {"@_", 351},   {"@`", 320},   {"\\)", 41},    {"\\^", 94},   {"x", 120},
      {"\xe9", 233},
  };
  // Each name must be consumed whole and give exactly its code.
  for (const auto& c : cases) EXPECT_EQ(key_code(c.name), c.code) << c.name;
  // A lowercase letter after ^, $ or $^, an unknown letter, a lone prefix sign or backslash, and
  // an empty text all give -1.
  for (const char* bad : {"^a", "^", "$X", "$", "$^a", "$$X", "@\x01", "@", "\\", "^$x", ""})
    EXPECT_EQ(key_code(bad), -1) << bad;
}

TEST(KeyNames, DisplayAndHtmlNames) {
  const struct {
    int code;
    const char* name;
    const char* html;
  } cases[] = {
      {0, "^@", "^@"},           {8, "^H", "Backspace"},        {13, "^M", "Return"},
      {27, "Esc", "Esc"},        {28, "^\\", "^\\"},            {32, "SP", "Space"},
      {38, "&", "&amp;"},        {44, ",", "comma (,)"},        {65, "A", "A"},
      {127, "^?", "Delete"},     {128, "Left", "Left Arrow"},   {141, "Tab", "Tab"},
      {155, "^Home", "Ctrl-Home"}, {159, "Shift-SP", "Shift-SP"}, {233, "\xe9", ""},
      {256, "Shift-^A", "Shift-^A"}, {282, "Shift-Esc", "Shift-esc"},
      {287, "Shift-^SP", "Shift-^SP"}, {288, "Meta-SP", "Meta-SP"}, {294, "Meta-&", "Meta-&amp;"},
      {321, "Meta-A", "Meta-A"}, {351, "Meta-_", "Meta-_"},     {352, "^0", "^0"},
      {361, "^9", "^9"},         {362, "", ""},                 {367, "", ""},
  };
  // Both tables are indexed by code; codes such as 362 and 367 have empty names in both.
  for (const auto& c : cases) {
    EXPECT_STREQ(NuvWidget::key_name[c.code], c.name) << c.code;
    EXPECT_STREQ(NuvWidget::key_name_html[c.code], c.html) << c.code;
  }
}

// The code's names for key codes name the keys the name table gives those codes.
TEST(KeyNames, NamedCodesAgreeWithTheNameTable) {
  using namespace keys;
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {kCtrlAt, "^@"},         {kCtrlA, "^A"},           {kCtrlC, "^C"},
      {kCtrlZ, "^Z"},          {kEsc, "Esc"},            {kCtrlBackslash, "^\\"},
      {kCtrlRightBracket, "^]"}, {kCtrlCaret, "^^"},     {kCtrlUnderscore, "^_"},
      {kBackSpace, "^H"},      {kTab, "^I"},             {kReturn, "^M"},
      {kSpace, "SP"},          {kDelete, "^?"},          {kLeft, "Left"},
      {kRight, "Right"},       {kUp, "Up"},              {kDown, "Down"},
      {kPgUp, "PgUp"},         {kPgDn, "PgDn"},          {kHome, "Home"},
      {kEnd, "End"},           {kInsert, "Ins"},         {kCtrlLeft, "^Left"},
      {kCtrlRight, "^Right"},  {kCtrlUp, "^Up"},         {kCtrlDown, "^Down"},
      {kShiftTab, "Tab"},      {kCtrlTab, "^Tab"},       {kCtrlColon, "^:"},
      {kCtrlSemicolon, "^;"},  {kCtrlLess, "^<"},        {kCtrlEqual, "^="},
      {kCtrlGreater, "^>"},    {kCtrlPlus, "^+"},        {kCtrlMinus, "^-"},
      {kCtrlExclam, "^!"},     {kShiftLeft, "Shift-Left"}, {kShiftRight, "Shift-Right"},
      {kShiftUp, "Shift-Up"},  {kShiftDown, "Shift-Down"}, {kCtrlHome, "^Home"},
      {kCtrlEnd, "^End"},      {kShiftHome, "Shift-Home"}, {kShiftEnd, "Shift-End"},
      {kShiftSpace, "Shift-SP"}, {kFirstLatin1, "\xa0"}, {kLastLatin1, "\xff"},
      {kShiftCtrlA, "Shift-^A"}, {kShiftBackSpace, "Shift-^H"}, {kShiftReturn, "Shift-^M"},
      {kShiftEsc, "Shift-Esc"}, {kShiftCtrlSpace, "Shift-^SP"},
      {kMetaBase + kFirstMetaChar, "Meta-SP"}, {kMetaBase + 'X', "Meta-X"},
      {kMetaBase + kLastMetaChar, "Meta-_"}, {kCtrlDigitBase, "^0"},
      {kCtrlDigitBase + 9, "^9"}, {kFirstUnnamedKey, ""}, {kNumKeys - 1, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(NuvWidget::key_name[c.code], c.name) << c.code;
  // types_itself holds for 'a', the last Latin-1 code and kTypedText. It fails for Delete, the
  // first Latin-1 code (the no-break space) and the first meta code.
  EXPECT_TRUE(types_itself('a') && types_itself(kLastLatin1) && types_itself(kTypedText));
  EXPECT_FALSE(types_itself(kDelete) || types_itself(kFirstLatin1) || types_itself(kMetaBase));
}

TEST(Keymaps, FullAndEmptyKeymaps) {
  Keymap full("", true), bare("", false);
  for (int k = 0; k < keys::kNumKeys; k++) {
    // Printable ASCII 32–126, Latin-1 161–255 and kTypedText; 127 and 160 stay unbound even in a
    // full map.
    bool types = (k >= 32 && k <= 126) || (k >= 161 && k <= 255) || k == keys::kTypedText;
    EXPECT_EQ(full[k].op, op(types ? "self-insert" : "unbound-command")) << k;
    EXPECT_EQ(bare[k].op, op("unbound-command")) << k;
    EXPECT_EQ(full[k].arg, nullptr);
  }
  // A full map with no text lists nothing, so self-insert and unbound-command are left out of
  // listings.
  EXPECT_EQ(listing(full.map), "");
}

TEST(Keymaps, BindingSyntaxAndArguments) {
  // Leading blanks and tabs are allowed; "\$" names the $ key after the Esc prefix; a blank may
  // come before '('. Inside an argument "\)" escapes a parenthesis, and a missing ')' takes the
  // rest of the line. The blank line is skipped, and the last line has no newline.
  Keymap m("  ^A\tforward-char\n"
           "^<   re-indent(-)\n"
           "$E\\$ query-replace (regexpr)\n"
           "^B insert-string(a\\)b)c)\n"
           "^C insert-string(no end\n"
           "\n"
           "^D exec-user-cmd(x y)",   // no newline at the end
           false);
  EXPECT_EQ(m.errors, "");
  EXPECT_EQ(m[1].op, op("forward-char"));
  EXPECT_EQ(m[1].arg, nullptr);
  EXPECT_EQ(m[145].op, op("re-indent"));
  EXPECT_STREQ((char*)m[145].arg, "-");
  // A prefix key's slot holds prefix as its operation and the nested keymap as its argument.
  ASSERT_EQ(m[27].op, &NuvWidget::prefix);
  NuvMap* esc = (NuvMap*)m[27].arg;
  EXPECT_EQ(esc['$'].op, op("query-replace"));
  EXPECT_STREQ((char*)esc['$'].arg, "regexpr");
  // The first unescaped ')' ends the argument, so the trailing "c)" is dropped.
  EXPECT_STREQ((char*)m[2].arg, "a)b");
  EXPECT_STREQ((char*)m[3].arg, "no end");
  EXPECT_STREQ((char*)m[4].arg, "x y");
}

// A misspelt or shortened name is an error, never another command; a bad key name skips its
// line instead of rebinding code 0; the other lines still apply.
TEST(Keymaps, FaultyLinesAreReportedAndSkipped) {
  // The override starts from the fundamental map, so slots that failed lines leave alone keep
  // their fundamental bindings.
  Keymap m(fundamental_keymap);
  std::string err = apply("^F forward-ch\n"
                          "^a forward-word\n"
                          "^X^a backward-word\n"
                          "^G yank\n"
                          "^E insert-emoji\n",
                          m.map);
  EXPECT_NE(err.find("Unknown command 'forward-ch' for key '^F'\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Invalid key specification: '"), std::string::npos) << err;
  // ^F keeps forward-char because the misspelt name bound nothing.
  EXPECT_EQ(m[6].op, op("forward-char"));
  // "^a" is not a key name; had it been read as code 0, this slot would now hold forward-word.
  EXPECT_EQ(m[0].op, op("set-the-mark"));
  EXPECT_EQ(m[7].op, op("yank"));
  EXPECT_EQ(m[5].op, op("insert-emoji"));   // a command with an operation now: bound
  // Code 24 is ^X, a prefix in the fundamental map; its argument is the nested keymap.
  NuvMap* cx = (NuvMap*)m[24].arg;
  EXPECT_EQ(cx[0].op, op("unbound-command"));   // ^X^a left nothing under ^X either
  // Only the fundamental text is checked here; the override's errors are in err.
  EXPECT_EQ(m.errors, "");
}

TEST(Keymaps, PrefixKeepsItsCommandUnderUnboundKeys) {
  // ^S first gets a command, then becomes a prefix for ^S^S.
  Keymap m("^S default-search\n^S^S forward-search\n", false);
  ASSERT_EQ(m[19].op, &NuvWidget::prefix);
  NuvMap* s = (NuvMap*)m[19].arg;
  EXPECT_EQ(s[19].op, op("forward-search"));
  // Keys not bound under the prefix keep the command the prefix key had before, even code 0.
  EXPECT_EQ(s['x'].op, op("default-search"));
  EXPECT_EQ(s[0].op, op("default-search"));
  // binding the prefix key again drops everything under it
  apply("^S backward-search\n", m.map);
  EXPECT_EQ(m[19].op, op("backward-search"));
  EXPECT_EQ(m[19].arg, nullptr);
  // a key holding a text that becomes a prefix gives its text up
  apply("^A insert-string(hello)\n^A^B forward-char\n", m.map);
  ASSERT_EQ(m[1].op, &NuvWidget::prefix);
  NuvMap* a = (NuvMap*)m[1].arg;
  EXPECT_EQ(a[2].op, op("forward-char"));
  EXPECT_EQ(a['z'].op, op("insert-string"));
  EXPECT_EQ(a['z'].arg, nullptr);
}

// Each line is one or two key names padded to 18 columns, then the command and, when bound, "
// (text)". Single keys come first in code order (^A 1, ^< 145, Meta-A 321); a blank line precedes
// each prefix's group. Esc pairs are written with a blank between keys; other pairs are joined.
TEST(Keymaps, ListingFormat) {
  Keymap m("^X^F load-file\n^A beginning-of-line\n$Ef forward-word\n^< re-indent(-)\n"
           "@A copy-buffer\n",
           true);
  EXPECT_EQ(listing(m.map),
            "^A                beginning-of-line\n"
            "^<                re-indent (-)\n"
            "Meta-A            copy-buffer\n"
            "\n"
            "^X^F              load-file\n"
            "\n"
            "Esc f             forward-word\n");
  // the listing stops at the last whole line that fits
  char small[40];
  char* end = NuvWidget::keymap_to_string(m.map, small, sizeof small);
  EXPECT_STREQ(small, "^A                beginning-of-line\n");
  EXPECT_EQ(end, small + strlen(small));
}

// Every key bound to the operation, as HTML names joined by ", ". A given text must match the
// bound one. A command not bound, or one left out of listings, gives null.
TEST(Keymaps, FunctionToKey) {
  Keymap m(fundamental_keymap);
  EXPECT_STREQ(NuvWidget::function_to_key(m.map, op("forward-search"), nullptr), "Meta-F, ^S^S");
  EXPECT_STREQ(NuvWidget::function_to_key(m.map, op("re-indent"), "-"), "^&lt;");
  EXPECT_STREQ(NuvWidget::function_to_key(m.map, op("re-indent"), "+"), "^&gt;");
  // Return as a second key is written "^M", not its HTML name.
  EXPECT_STREQ(NuvWidget::function_to_key(m.map, op("load-macro"), nullptr), "Esc ^M");
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("re-indent"), "x"), nullptr);
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("forward-char"), "x"), nullptr);
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("self-insert"), nullptr), nullptr);
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("default-search"), nullptr), nullptr);
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("unbound-command"), nullptr), nullptr);
  EXPECT_EQ(NuvWidget::function_to_key(m.map, op("debug"), nullptr), nullptr);
}

// Each built-in text applies cleanly, and what it binds comes back from the listing and from
// function_to_key, line for line.
TEST(Keymaps, BuiltInTextsRoundTrip) {
  // Each text is counted, applied without errors, listed, and queried through function_to_key;
  // both must agree with bindings_of's reading.
  for (const BuiltIn& b : kBuiltIns) {
    SCOPED_TRACE(b.name);
    std::vector<Binding> bindings = bindings_of(b.text);
    EXPECT_EQ((int)bindings.size(), b.lines);
    Keymap m(b.text);
    EXPECT_EQ(m.errors, "");

    std::multiset<std::string> expected;
    // "command" or "command(arg)" -> the HTML key names function_to_key gives for it
    std::map<std::string, std::multiset<std::string>> keys_of;
    for (const Binding& bd : bindings) {
      ASSERT_NE(row(bd.command.c_str()), nullptr) << bd.command;
      ASSERT_GE(bd.keys.size(), 1u);
      ASSERT_LE(bd.keys.size(), 2u);
      if (unlisted(bd.command)) continue;
      char line[512];
      const char* name0 = NuvWidget::key_name[bd.keys[0]];
      // The same padding as the listing: "Esc" + " " + "f" padded to 13 makes 17 columns, and "^X"
      // + "^F" padded to 15 also makes 17, before the blank.
      if (bd.keys.size() == 1)
        snprintf(line, sizeof line, "%-17.17s ", name0);
      else if (bd.keys[0] == 27)
        snprintf(line, sizeof line, "%s %-13.15s ", name0, NuvWidget::key_name[bd.keys[1]]);
      else
        snprintf(line, sizeof line, "%s%-15.15s ", name0, NuvWidget::key_name[bd.keys[1]]);
      std::string l = line + bd.command + (bd.has_arg ? " (" + bd.arg + ")" : "");
      expected.insert(l);

      // Esc pairs are separated by a blank, other pairs joined; Return as the second key is "^M",
      // matching what function_to_key gives.
      std::string html = NuvWidget::key_name_html[bd.keys[0]];
      if (bd.keys.size() == 2) {
        html += bd.keys[0] == 27 ? " " : "";
        html += bd.keys[1] == 13 ? "^M" : NuvWidget::key_name_html[bd.keys[1]];
      }
      // A query without a text matches every binding of the command, so the key goes under the
      // bare name as well as under name(text).
      keys_of[bd.command].insert(html);   // asked without a text, any text matches
      if (bd.has_arg) keys_of[bd.command + "(" + bd.arg + ")"].insert(html);
    }
    std::multiset<std::string> listed;
    for (const std::string& l : lines_of(listing(m.map)))
      if (!l.empty()) listed.insert(l);
    EXPECT_EQ(listed, expected);

    for (const auto& entry : keys_of) {
      size_t paren = entry.first.find('(');
      std::string command = entry.first.substr(0, paren);
      bool with_arg = paren != std::string::npos;
      std::string arg;
      // The text is what lies between '(' and the final ')'.
      if (with_arg) arg = entry.first.substr(paren + 1, entry.first.size() - paren - 2);
      const char* found =
          NuvWidget::function_to_key(m.map, op(command.c_str()), with_arg ? arg.c_str() : nullptr);
      ASSERT_NE(found, nullptr) << entry.first;
      std::multiset<std::string> got;
      std::string s = found;
      // The answer is split on ", " into single key names.
      for (size_t at = 0;;) {
        size_t comma = s.find(", ", at);
        got.insert(s.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 2;
      }
      EXPECT_EQ(got, entry.second) << entry.first;
    }
  }
}

// Slot 1 (^A) gets a text and ^X^Q a nested text, so the copy must hold its own strings and its
// own nested level.
TEST(Keymaps, DuplicateIsDeep) {
  NuvMap* original = NuvWidget::make_keymap(fundamental_keymap, true);
  apply("^A insert-string(abc)\n^X^Q insert-string(def)\n", original);
  std::string before = listing(original);
  NuvMap* copy = NuvWidget::duplicate_keymap(original);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy[1].arg, original[1].arg);
  EXPECT_NE(copy[24].arg, original[24].arg);
  // After the original is freed, the copy must still list the same bindings, which fails if it
  // shares any storage.
  NuvWidget::delete_keymap(original);   // the copy owns its own texts and levels
  EXPECT_EQ(listing(copy), before);
  // Code 24 is ^X's nested map, and 17 within it is ^Q.
  EXPECT_STREQ((char*)((NuvMap*)copy[24].arg)[17].arg, "def");
  NuvWidget::delete_keymap(copy);
  // Copying a null keymap gives null.
  EXPECT_EQ(NuvWidget::duplicate_keymap(nullptr), nullptr);
}

TEST(Keymaps, BuiltInKeymapsAreMadeOnce) {
  // A second call must keep the same default table rather than build a new one.
  NuvWidget::init_command_table();
  NuvMap* def = NuvWidget::default_trans_table;
  ASSERT_NE(def, nullptr);
  ASSERT_NE(NuvWidget::diff_trans_table, nullptr);
  ASSERT_NE(NuvWidget::mono_trans_table, nullptr);
  NuvWidget::init_command_table();
  EXPECT_EQ(NuvWidget::default_trans_table, def);
  EXPECT_EQ(def[6].op, op("forward-char"));
  EXPECT_EQ(NuvWidget::diff_trans_table[31].op, op("diff-undo"));
  EXPECT_EQ(NuvWidget::mono_trans_table[13].op, op("key-stroke"));
  // Code 160 stays unbound; 161 is the first Latin-1 code that types itself.
  EXPECT_EQ(def[160].op, op("unbound-command"));   // the no-break space
  EXPECT_EQ(def[161].op, op("self-insert"));
}

namespace {

// Every bound slot of a keymap and of the keymaps under its prefixes, one line each: the key
// codes and names, the command, the bound text.
void dump_keymap(const NuvMap* map, const std::string& keys, std::string& out) {
  // Prefix slots recurse with the keys so far as a leading label. A binding under ^X is thus
  // dumped as "24:^X ", then its own code, name, command and any text.
  for (int k = 0; k < keys::kNumKeys; k++) {
    const NuvMap& slot = map[k];
    if (!slot.op) continue;
    std::string here = keys + std::to_string(k) + ":" + NuvWidget::key_name[k] + " ";
    if (slot.op == &NuvWidget::prefix) {
      out += here + "prefix\n";
      dump_keymap((const NuvMap*)slot.arg, here, out);
      continue;
    }
    // The operation is mapped back to its table row; "?" stands for an operation with no row.
    const KeyCommand* r = NuvWidget::command_of(slot.op);
    out += here + (r ? r->name : "?");
    if (slot.arg) out += std::string(" (") + (const char*)slot.arg + ")";
    out += "\n";
  }
}

}  // namespace

// The built-in keymaps, entry by entry, as recorded in tests/data/keymaps: a rewrite of their
// texts must leave every slot as it was. NUVK_KEYMAP_DUMPS=dir writes the dumps there.
TEST(Keymaps, BuiltInKeymapsKeepEveryEntry) {
  // Makes sure the three tables exist before they are read.
  NuvWidget::init_command_table();
  const struct {
    const char* file;
    const NuvMap* map;
  } maps[] = {{"fundamental", NuvWidget::default_trans_table},
              {"diff", NuvWidget::diff_trans_table},
              {"one-line", NuvWidget::mono_trans_table}};
  for (const auto& m : maps) {
    SCOPED_TRACE(m.file);
    std::string dump;
    dump_keymap(m.map, "", dump);
    // Setting the variable rewrites the recorded dumps from the current tables before comparing.
    if (const char* dir = getenv("NUVK_KEYMAP_DUMPS")) {
      FILE* f = fopen((std::string(dir) + "/" + m.file).c_str(), "w");
      ASSERT_NE(f, nullptr);
      fputs(dump.c_str(), f);
      ASSERT_EQ(fclose(f), 0);
    }
    std::ifstream in(std::string(NUVK_TEST_DATA) + "/keymaps/" + m.file);
    ASSERT_TRUE(in) << "no recorded dump";
    std::stringstream recorded;
    recorded << in.rdbuf();
    std::vector<std::string> want = lines_of(recorded.str()), got = lines_of(dump);
    // ASSERT stops at the first differing line and reports its number; lengths are compared only
    // after every shared line matched.
    for (size_t i = 0; i < want.size() && i < got.size(); i++)
      ASSERT_EQ(got[i], want[i]) << "line " << i + 1;
    EXPECT_EQ(got.size(), want.size());
  }
}
