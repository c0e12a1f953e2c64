/*
 * Turns key specifications and binding text into keymaps, and keymaps back into text. A keymap is
 * an array of kNumKeys NuvMap slots indexed by key code; a slot whose op is NuvWidget::prefix owns
 * a further keymap in arg, and any other slot may own a heap copy of its text argument, so
 * freeing, copying and rebinding go through free_slot_arg, duplicate_keymap and delete_keymap.
 * next_key reads key codes from specs written in caret, dollar, at-sign and backslash forms, and
 * the key_name and key_name_html tables, filled at start-up, name them. keymap_to_string and
 * function_to_key read maps back, going down one prefix level.
 */
#include "commands/keymap.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "widget/key_codes.h"

using namespace keys;   // this file names the key codes

namespace {

// ---- key names

char single_names[256][2];                  // printable ASCII and Latin-1: the character itself
// Each entry holds up to 9 characters plus the terminator, e.g. "Shift-^Z".
char shift_control_names[26][10];           // "Shift-^A" ...
// Eight bytes fit "Meta-SP" and its terminator, the longest name written here.
char meta_names[64][8];                     // "Meta-!" ...
// "^9" needs three bytes with its terminator.
char control_digit_names[10][3];            // "^0" ...
// Indexed by control code 0 to 31; code 27 is named Esc.
const char* const control_names[32] = {
    "^@", "^A", "^B", "^C", "^D", "^E", "^F", "^G", "^H", "^I", "^J", "^K", "^L", "^M", "^N", "^O",
    "^P", "^Q", "^R", "^S", "^T", "^U", "^V", "^W", "^X", "^Y", "^Z", "Esc", "^\\", "^]", "^^",
    "^_"};
// Indexed by key code minus kFirstEditingKey; the assert ties the count to that range of codes.
const char* const editing_key_names[32] = {
    "Left", "Right", "Up", "Down", "PgUp", "PgDn", "Home", "End", "Ins", "^Left", "^Right", "^Up",
    "^Down", "Tab", "^Tab", "^:", "^;", "^<", "^=", "^>", "^+", "^-", "^!", "Shift-Left",
    "Shift-Right", "Shift-Up", "Shift-Down", "^Home", "^End", "Shift-Home", "Shift-End",
    "Shift-SP"};
static_assert(sizeof editing_key_names / sizeof *editing_key_names ==
                  kFirstLatin1 - kFirstEditingKey,
              "one name for each editing key code");

// Points every key code at a name in static storage, so neither table owns or frees anything, and
// running this twice writes the same pointers, which lets init_command_table call it again. The
// HTML table starts as a copy, blanks the Latin-1 characters and replaces the names that need
// escaping or spelling out.
bool fill_key_names() {
  const char** name = NuvWidget::key_name;
  const char** html = NuvWidget::key_name_html;
  // single_names[c] becomes c followed by a zero byte, since the static array starts zeroed.
  for (int c = 0; c < 256; c++) single_names[c][0] = (char)c;
  for (int k = 0; k < kSpace; k++) name[k] = control_names[k];
  name[kSpace] = "SP";
  for (int k = kSpace + 1; k < kDelete; k++) name[k] = single_names[k];
  name[kDelete] = "^?";
  for (int k = kFirstEditingKey; k < kFirstLatin1; k++)
    name[k] = editing_key_names[k - kFirstEditingKey];
  for (int k = kFirstLatin1; k <= kLastLatin1; k++) name[k] = single_names[k];
  for (int i = 0; i < 26; i++) {
    snprintf(shift_control_names[i], sizeof shift_control_names[i], "Shift-^%c", 'A' + i);
    name[kShiftCtrlA + i] = shift_control_names[i];
  }
  const char* shift_rest[6] = {"Shift-Esc", "Shift-^\\", "Shift-^]", "Shift-^^", "Shift-^_",
                               "Shift-^SP"};
  for (int i = 0; i < 6; i++) name[kShiftEsc + i] = shift_rest[i];
  for (int c = kFirstMetaChar; c <= kLastMetaChar; c++) {
    char* meta = meta_names[c - kFirstMetaChar];
    if (c == ' ') snprintf(meta, sizeof meta_names[0], "Meta-SP");
    else snprintf(meta, sizeof meta_names[0], "Meta-%c", c);
    name[kMetaBase + c] = meta;
  }
  for (int d = 0; d < 10; d++) {
    snprintf(control_digit_names[d], sizeof control_digit_names[d], "^%d", d);
    name[kCtrlDigitBase + d] = control_digit_names[d];
  }
  for (int k = kFirstUnnamedKey; k < kNumKeys; k++) name[k] = "";

  for (int k = 0; k < kNumKeys; k++) html[k] = name[k];
  for (int k = kFirstLatin1; k <= kLastLatin1; k++) html[k] = "";
  const struct { int key; const char* text; } html_names[] = {
      {kBackSpace, "Backspace"}, {kReturn, "Return"}, {kSpace, "Space"}, {'&', "&amp;"},
      {',', "comma (,)"}, {'<', "&lt;"}, {'>', "&gt;"}, {kDelete, "Delete"},
      {kLeft, "Left Arrow"}, {kRight, "Right Arrow"}, {kUp, "Up Arrow"}, {kDown, "Down Arrow"},
      {kPgUp, "PageUp"}, {kPgDn, "PageDn"}, {kInsert, "Insert"},
      {kCtrlLeft, "Ctrl-Left Arrow"}, {kCtrlRight, "Ctrl-Right Arrow"},
      {kCtrlUp, "Ctrl-Up Arrow"}, {kCtrlDown, "Ctrl-Down Arrow"}, {kCtrlTab, "Ctrl-Tab"},
      {kCtrlLess, "^&lt;"}, {kCtrlGreater, "^&gt;"}, {kShiftLeft, "Shift-Left Arrow"},
      {kShiftRight, "Shift-Right Arrow"}, {kShiftUp, "Shift-Up Arrow"},
      {kShiftDown, "Shift-Down Arrow"}, {kCtrlHome, "Ctrl-Home"}, {kCtrlEnd, "Ctrl-End"},
      {kShiftEsc, "Shift-esc"}, {kMetaBase + '&', "Meta-&amp;"}, {kMetaBase + '<', "Meta-&lt;"},
      {kMetaBase + '>', "Meta-&gt;"}};
  for (const auto& h : html_names) html[h.key] = h.text;
  return true;
}

// Fills the tables during static initialization.
const bool key_names_ready = fill_key_names();

// ---- key names

int caret_key(const unsigned char* p, int& used) {
  // A lone ^ at the end of the spec uses one byte, anything else two. ^@ to ^_ keep the low five
  // bits: ^A is 65 & 31 = 1, and ^[ is 27, Esc. Lower-case letters give -1.
  unsigned char c = p[1];
  used = c ? 2 : 1;
  if (c >= '@' && c <= '_') return c & 31;
  if (c >= '0' && c <= '9') return kCtrlDigitBase + (c - '0');
  switch (c) {
    case '?': return kDelete;
    case '!': return kCtrlExclam;
    case '+': return kCtrlPlus;
    case '-': return kCtrlMinus;
    case ':': return kCtrlColon;
    case ';': return kCtrlSemicolon;
    case '<': return kCtrlLess;
    case '=': return kCtrlEqual;
    case '>': return kCtrlGreater;
    // ^$ starts a three-byte name such as ^$L for Ctrl-Left; an unknown third byte falls through
    // to -1 with three bytes used.
    case '$':
      if (p[2]) used = 3;
      switch (p[2]) {
        case '<': return kCtrlHome;
        case '>': return kCtrlEnd;
        case 'D': return kCtrlDown;
        case 'L': return kCtrlLeft;
        case 'R': return kCtrlRight;
        case 'T': return kCtrlTab;
        case 'U': return kCtrlUp;
      }
  }
  return -1;
}

// $ names keys that have no character: $E is Esc, $S Space, $L Left and so on. $^A to $^Z are the
// Shift-Ctrl letters, and $$ leads the Shift arrow, Home, End and Space keys; any other form gives
// -1.
int dollar_key(const unsigned char* p, int& used) {
  unsigned char c = p[1];
  used = c ? 2 : 1;
  switch (c) {
    case 'E': return kEsc;
    case 'S': return kSpace;
    case 'T': return kShiftTab;
    case 'L': return kLeft;
    case 'R': return kRight;
    case 'U': return kUp;
    case 'D': return kDown;
    case 'P': return kPgUp;
    case 'N': return kPgDn;
    case '<': return kHome;
    case '>': return kEnd;
    case 'I': return kInsert;
    case '^':
      if (p[2]) used = 3;
      if (p[2] >= 'A' && p[2] <= 'Z') return kShiftCtrlA + (p[2] - 'A');
      return -1;
    case '$':
      if (p[2]) used = 3;
      switch (p[2]) {
        case 'L': return kShiftLeft;
        case 'R': return kShiftRight;
        case 'U': return kShiftUp;
        case 'D': return kShiftDown;
        case '<': return kShiftHome;
        case '>': return kShiftEnd;
        case 'S': return kShiftSpace;
      }
  }
  return -1;
}

// @ names Meta keys: a character in the meta range maps to kMetaBase plus its code, and a
// lower-case letter is folded with & 95, so @a (97 & 95 = 65) names the same key as @A.
int meta_key(const unsigned char* p, int& used) {
  unsigned char c = p[1];
  used = c ? 2 : 1;
  if (c >= kFirstMetaChar && c <= kLastMetaChar) return kMetaBase + c;   // Meta-0 ... Meta-9 too
  if (c >= '`' && c <= kDelete) return kMetaBase + (c & 95);   // lower case names upper case
  return -1;
}

// A spec ends at the string's end or at a blank, which separates it from the command name.
bool at_spec_end(char c) { return !c || c == ' ' || c == '\t'; }

// ---- slots

bool is_prefix(const NuvMap& slot) { return slot.op == &NuvWidget::prefix; }

// A slot owns its arg: a prefix's submap is freed with everything below it, and any other arg is a
// text array. arg is left null, so a second call does nothing.
void free_slot_arg(NuvMap& slot) {
  if (is_prefix(slot)) NuvWidget::delete_keymap((NuvMap*)slot.arg);
  else delete[] (char*)slot.arg;
  slot.arg = nullptr;
}

// Returns a new array holding text and its terminator, or nullptr when allocation fails.
char* copy_text(const char* text) {
  size_t n = strlen(text);
  char* t = new (std::nothrow) char[n + 1];
  if (t) memcpy(t, text, n + 1);
  return t;
}

// nullptr when no command has that name.
NuvWidget::Command op_named(const char* name) {
  const KeyCommand* row = NuvWidget::find_command(name);
  return row ? row->op : nullptr;
}

// What listings and key searches leave out: typing, the catch-all and ^S's own command.
bool is_unlisted(NuvWidget::Command op) {
  // Looked up once, on the first call, and reused after that.
  static const NuvWidget::Command self_insert = op_named("self-insert");
  static const NuvWidget::Command unbound = op_named("unbound-command");
  static const NuvWidget::Command default_search = op_named("default-search");
  return op == self_insert || op == unbound || op == default_search;
}

// Splits one binding line [b, e) and applies it.
void apply_binding(const char* b, const char* e, NuvMap* keymap) {
  // A line holds a key spec, blanks, a command name and an optional "(argument)"; a line that is
  // blank throughout does nothing.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (b < e && blank(*b)) b++;
  if (b == e) return;
  const char* key = b;
  while (b < e && !blank(*b)) b++;
  char keyspec[256];
  int key_len = (int)(b - key);
  snprintf(keyspec, sizeof keyspec, "%.*s", key_len, key);
  // A spec of 256 bytes or more would have been cut by snprintf, so it is refused; the message
  // shows its first three characters.
  if (key_len >= (int)sizeof keyspec) {
    fprintf(stderr, "Invalid key specification: '%3.3s'\n", keyspec);
    return;
  }
  while (b < e && blank(*b)) b++;
  const char* name = b;
  while (b < e && !blank(*b) && *b != '(') b++;
  int name_len = (int)(b - name);
  while (b < e && blank(*b)) b++;

  // The name ends at a blank or '(' and is not terminated inside the line, so intern is given its
  // length.
  const KeyCommand** found = NuvWidget::intern(name, name_len, true);
  if (!found || !*found) {
    fprintf(stderr, "Unknown command '%.*s' for key '%s'\n", name_len, name, keyspec);
    return;
  }
  const KeyCommand* row = *found;
  // A command row without an op is known by name but cannot go in a slot.
  if (!row->op) {
    fprintf(stderr, "Command '%s' cannot be bound to key '%s'\n", row->name, keyspec);
    return;
  }

  char* arg = nullptr;
  if (b < e && *b == '(') {
    // Up to the first ")" not preceded by a backslash, or the end of the line; "\)" is ")".
    const char* a = ++b;
    while (b < e && !(*b == ')' && b[-1] != '\\')) b++;
    // Sized for the raw text between the parentheses; dropping backslashes only shortens it, so
    // a\)b (4 bytes) becomes a)b.
    arg = new (std::nothrow) char[b - a + 1];
    if (!arg) {
      fprintf(stderr, "Not enough memory for key '%s'\n", keyspec);
      return;
    }
    char* out = arg;
    for (const char* q = a; q < b; q++) {
      if (*q == '\\' && q + 1 < b && q[1] == ')') continue;
      *out++ = *q;
    }
    *out = 0;
  }
  // find_keymap_entry frees what the slot held. If it fails, the argument is dropped; if it
  // succeeds, the slot owns the argument.
  NuvMap* slot = NuvWidget::find_keymap_entry(keymap, keyspec);
  if (!slot) {
    delete[] arg;
    return;
  }
  slot->op = row->op;
  slot->arg = arg;
}

}  // namespace

// Reads one key and moves the cursor past it, even past an invalid one. It gives -1 at the
// string's end or for an unknown form. A backslash takes the next byte literally, so \^ is the
// caret key itself, and any other byte is its own code.
int NuvWidget::next_key(const char*& cursor) {
  const unsigned char* p = (const unsigned char*)cursor;
  int used = 1;
  int code;
  switch (p[0]) {
    case 0: return -1;
    case '^': code = caret_key(p, used); break;
    case '$': code = dollar_key(p, used); break;
    case '@': code = meta_key(p, used); break;
    case '\\':
      used = p[1] ? 2 : 1;
      code = p[1] ? p[1] : -1;
      break;
    default: code = p[0];
  }
  if (code < 0) fprintf(stderr, "Invalid key specification: '%3.3s'\n", cursor);
  cursor += used;
  return code;
}

// Every key is read before anything changes, so that a bad name further on leaves the keymap
// as it was.
NuvMap* NuvWidget::find_keymap_entry(NuvMap* keymap, const char* keyspec) {
  if (!keymap || !keyspec) return nullptr;
  int n = 0;
  // First pass: counts the keys and stops at the first invalid one.
  for (const char* p = keyspec; !at_spec_end(*p); n++)
    if (next_key(p) < 0) return nullptr;
  if (n == 0) return nullptr;

  const char* p = keyspec;
  NuvMap* map = keymap;
  // Second pass: each key but the last goes down into a prefix level, creating one where the slot
  // held a plain command. The last slot is emptied and returned for the caller to set op and arg.
  // For ^X^F where ^X ran a command, ^X becomes a prefix whose submap runs that command under
  // every key, and the ^F slot there is returned.
  for (int i = 0;; i++) {
    NuvMap& slot = map[next_key(p)];
    if (i == n - 1) {
      free_slot_arg(slot);   // rebinding a prefix key drops everything under it
      return &slot;
    }
    if (!is_prefix(slot)) {
      // The new level keeps the key's former command under every key not bound below it.
      NuvMap* sub = new (std::nothrow) NuvMap[kNumKeys];
      if (!sub) {
        fprintf(stderr, "Not enough memory for key '%s'\n", keyspec);
        return nullptr;
      }
      for (int k = 0; k < kNumKeys; k++) sub[k] = {slot.op, nullptr};
      free_slot_arg(slot);
      slot.op = &NuvWidget::prefix;
      slot.arg = sub;
    }
    map = (NuvMap*)slot.arg;
  }
}

// Applies the text line by line, each line ending at a newline or at the text's end. A bad line is
// reported on stderr and skipped, and later lines still apply. Returns the map it was given.
NuvMap* NuvWidget::override_keymap(const char* text, NuvMap* keymap) {
  if (!text || !keymap) return keymap;
  for (const char* p = text; *p;) {
    const char* eol = strchr(p, '\n');
    if (!eol) eol = p + strlen(p);
    apply_binding(p, eol, keymap);
    p = *eol ? eol + 1 : eol;
  }
  return keymap;
}

// With full set, keys that type themselves start as self-insert and all others as unbound-command;
// otherwise every key starts unbound. The bindings in text are then applied on top. Returns
// nullptr if allocation fails.
NuvMap* NuvWidget::make_keymap(const char* text, bool full) {
  Command self_insert = op_named("self-insert");
  Command unbound = op_named("unbound-command");
  NuvMap* keymap = new (std::nothrow) NuvMap[kNumKeys];
  if (!keymap) {
    fprintf(stderr, "Not enough memory for a keymap\n");
    return nullptr;
  }
  for (int k = 0; k < kNumKeys; k++) {
    keymap[k] = {full && types_itself(k) ? self_insert : unbound, nullptr};
  }
  return override_keymap(text, keymap);
}

// Deep copy. The ops are copied first with null args, so when an allocation fails part way,
// delete_keymap frees only what was already copied and never the source's args.
NuvMap* NuvWidget::duplicate_keymap(const NuvMap* keymap) {
  if (!keymap) return nullptr;
  NuvMap* copy = new (std::nothrow) NuvMap[kNumKeys];
  if (!copy) return nullptr;
  for (int k = 0; k < kNumKeys; k++) copy[k] = {keymap[k].op, nullptr};
  for (int k = 0; k < kNumKeys; k++) {
    const NuvMap& slot = keymap[k];
    if (!slot.arg) continue;
    copy[k].arg = is_prefix(slot) ? (void*)duplicate_keymap((const NuvMap*)slot.arg)
                                  : (void*)copy_text((const char*)slot.arg);
    if (!copy[k].arg) {
      delete_keymap(copy);
      return nullptr;
    }
  }
  return copy;
}

// Frees submaps recursively and every text arg, so each arg must belong to this map alone, as the
// copies made by duplicate_keymap do.
void NuvWidget::delete_keymap(NuvMap* keymap) {
  if (!keymap) return;
  for (int k = 0; k < kNumKeys; k++) free_slot_arg(keymap[k]);
  delete[] keymap;
}

// Builds each table only when it is still null, so repeated calls keep the existing maps.
void NuvWidget::init_command_table() {
  fill_key_names();
  find_command("");   // fills the hash
  if (!default_trans_table) default_trans_table = make_keymap(fundamental_keymap, true);
  if (!diff_trans_table) diff_trans_table = make_keymap(diff_keymap, true);
  if (!mono_trans_table) mono_trans_table = make_keymap(mono_keymap, true);
}

// Writes one line per binding and returns a pointer to the terminating zero. Top-level keys come
// first; then, for each prefix key, a blank line and the bindings under it. Key names are padded
// or cut to 17 columns, and unlisted commands are skipped.
char* NuvWidget::keymap_to_string(const NuvMap* keymap, char* out, size_t size) {
  if (!out || size == 0) return out;
  *out = 0;
  if (!keymap) return out;
  char* end = out;
  size_t left = size;
  // Whole lines only: a line that does not fit ends the listing.
  auto put = [&](const char* fmt, auto... values) {
    if (!left) return false;
    int n = snprintf(end, left, fmt, values...);
    // Erases the failed line back to its start: with 10 bytes left, a 20-byte line leaves the
    // output ending after the previous line.
    if (n < 0 || (size_t)n >= left) {
      *end = 0;
      left = 0;
      return false;
    }
    end += n;
    left -= (size_t)n;
    return true;
  };
  auto command_name = [](Command op) {
    const KeyCommand* row = command_of(op);
    return row ? row->name : "?";
  };

  for (int k = 0; k < kNumKeys; k++) {
    const NuvMap& slot = keymap[k];
    if (is_prefix(slot) || is_unlisted(slot.op)) continue;
    bool ok = slot.arg ? put("%-17.17s %s (%s)\n", key_name[k], command_name(slot.op),
                             (const char*)slot.arg)
                       : put("%-17.17s %s\n", key_name[k], command_name(slot.op));
    if (!ok) return end;
  }
  for (int k = 0; k < kNumKeys; k++) {
    if (!is_prefix(keymap[k])) continue;
    if (!put("\n")) return end;
    const NuvMap* sub = (const NuvMap*)keymap[k].arg;
    // after Esc a blank parts the two names; the columns line up with the first part's
    const char* lead = k == kEsc ? "%s %-13.15s " : "%s%-15.15s ";
    for (int s = 0; s < kNumKeys; s++) {
      const NuvMap& slot = sub[s];
      if (is_prefix(slot) || is_unlisted(slot.op)) continue;   // one level is listed
      char keys[64];
      snprintf(keys, sizeof keys, lead, key_name[k], key_name[s]);
      bool ok = slot.arg ? put("%s%s (%s)\n", keys, command_name(slot.op), (const char*)slot.arg)
                         : put("%s%s\n", keys, command_name(slot.op));
      if (!ok) return end;
    }
  }
  return end;
}

// Lists every key bound to op, by HTML name, in a static buffer that the next call overwrites;
// when arg is given, only slots with that text argument match. Keys under a prefix are named by
// both keys, with Return there shown as ^M, and only one level is searched. A null, prefix or
// unlisted op gives nullptr, and so does an op bound to no key.
const char* NuvWidget::function_to_key(const NuvMap* keymap, Command op, const char* arg) {
  static char result[8192];
  if (!keymap || !op || op == &NuvWidget::prefix || is_unlisted(op)) return nullptr;
  auto matches = [&](const NuvMap& slot) {
    if (slot.op != op) return false;
    if (!arg) return true;
    return slot.arg && !strcmp((const char*)slot.arg, arg);
  };
  size_t len = 0;
  // Pieces end in a byte 1 and a blank; whole pieces only.
  auto add = [&](const char* a, const char* b, const char* c) {
    char piece[256];
    int n = snprintf(piece, sizeof piece, "%s%s%s\001 ", a, b, c);
    if (n < 0 || n >= (int)sizeof piece || len + (size_t)n >= sizeof result) return;
    memcpy(result + len, piece, (size_t)n);
    len += (size_t)n;
  };
  for (int k = 0; k < kNumKeys; k++)
    if (matches(keymap[k])) add(key_name_html[k], "", "");
  for (int k = 0; k < kNumKeys; k++) {
    if (!is_prefix(keymap[k])) continue;
    const NuvMap* sub = (const NuvMap*)keymap[k].arg;
    for (int s = 0; s < kNumKeys; s++)
      if (matches(sub[s]))
        add(key_name_html[k], k == kEsc ? " " : "", s == kReturn ? "^M" : key_name_html[s]);
  }
  // Every piece is at least 2 bytes, so a len below 2 means no key was found. The trailing byte 1
  // and blank are cut off and the remaining separators become commas, so ^A, byte 1, blank, Esc f,
  // byte 1, blank turns into "^A, Esc f".
  if (len < 2) return nullptr;
  len -= 2;
  result[len] = 0;
  for (size_t i = 0; i < len; i++)
    if (result[i] == 1) result[i] = ',';
  return result;
}
