#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/dispatch_state.h"
#include "commands/macro.h"
#include "commands/text_scan.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "core/modes/startup_parser.h"
#include "prompt/query.h"
#include "core/text/files.h"
#include "core/text/whole_file.h"
#include "widget/pane_window.h"

// Keyboard macros (one for the whole editor), repeat-command and the user commands of defcmd.

namespace {

const char kSavedMacroName[] = "saved-macro";
// Macros and user commands may run one another (a loaded macro may call exec-macro, a user
// command itself): past this depth the run stops instead of exhausting the stack.
constexpr int kMaxNesting = 32;
int nesting = 0;
// An insert-string text built from typed keys is cut in pieces of this size.
constexpr int kMaxRunText = 8000;
// How long a user command waits for the clipboard text it saves.
constexpr double kClipboardWait = 0.5;

Command op_named(const char* name) {
  const KeyCommand* row = NuvWidget::find_command(name);
  return row ? row->op : nullptr;
}

bool is_search(Command op) {
  return op == &NuvWidget::forward_search_cmd || op == &NuvWidget::backward_search_cmd ||
         op == &NuvWidget::forward_regexp_search || op == &NuvWidget::backward_regexp_search;
}

// The macro commands need an editor window: a prompt or a comparison pane has no macro.
bool in_editor(NuvWidget* w) { return w->edit && w->edit->is_editor(); }

struct NestingGuard {
  bool ok;
  NestingGuard() : ok(nesting < kMaxNesting) {
    if (ok) nesting++;
  }
  ~NestingGuard() {
    if (ok) nesting--;
  }
};

// Closes an undo block around a run of steps: one Command record, and none inside.
struct OneUndoBlock {
  NuvWidget* w;
  bool saved;
  explicit OneUndoBlock(NuvWidget* v) : w(v), saved(v->no_command_blocks) {
    if (!saved) w->undo_write_block(NuvWidget::kUndoCommand, (int)(w->point - w->buf_start),
                                    nullptr, 0, nullptr);
    w->no_command_blocks = true;
  }
  ~OneUndoBlock() { w->no_command_blocks = saved; }
};

// The mark by offset: the steps edit the text and may even replace the buffer.
struct MarkKeeper {
  NuvWidget* w;
  int64_t off;
  explicit MarkKeeper(NuvWidget* v) : w(v), off(v->mark() ? v->mark() - v->buf_start : -1) {}
  ~MarkKeeper() {
    if (off < 0) w->mark() = nullptr;
    else w->mark() = w->buf_start + (off < w->length() ? off : w->length());
  }
};

// Runs one step as the dispatcher would: the kill-append flag goes unless the step keeps it.
bool run_step(NuvWidget* w, Command op, int numarg, void* arg) {
  if (!(NuvWidget::command_flags(op) & kKeepsKillAppend)) w->dispatch->kill_append = 0;
  return (w->*op)(numarg, arg);
}

}  // namespace

// ---- learning

bool NuvWidget::start_macro_learn(int, void*) {
  if (!in_editor(this) || refused_read_only()) return false;
  if (dispatch->recording_macro) {
    message("Already in Macro Collection");
    return false;
  }
  macro.clear();
  dispatch->recording_macro = true;
  message("Start Macro Collection");
  return false;
}

bool NuvWidget::stop_macro_learn(int, void*) {
  if (!in_editor(this) || refused_read_only()) return false;
  if (!dispatch->recording_macro) {
    message("Not in Macro Collection");
    return false;
  }
  dispatch->recording_macro = false;
  message("Stop Macro Collection");
  macro.compact();
  return false;
}

// Runs of the same command become one step where that gives the same edit: typed characters
// one insert-string, counted moves and deletions one step with the summed count. A step with
// a text argument, a search, a yank and a count below 1 stay as they are.
void Macro::compact() {
  using W = NuvWidget;
  static const Command yank = op_named("yank");
  static const Command yank_prev = op_named("yank-previous");
  Command self = &W::self_insert;
  Command insert = &W::insert_string_cmd;
  std::deque<OwnedStep>& m = steps_;
  const int macro_length = length_;
  auto is_text_arg = W::is_text_arg;
  int out = 0;
  std::string text;
  for (int i = 0; i < macro_length;) {
    Command op = m[i].op;
    bool plain = !is_text_arg(m[i].arg);
    int j = i + 1;
    if (plain && op == self) {
      while (j < macro_length && m[j].op == self && !is_text_arg(m[j].arg)) j++;
    } else if (plain && m[i].numarg > 0 && op != yank && op != yank_prev && !is_search(op)) {
      while (j < macro_length && m[j].op == op && !is_text_arg(m[j].arg) && m[j].numarg > 0) j++;
    }
    if (j - i == 1) {                        // unchanged (moved down when earlier runs shrank)
      if (out != i) {
        m[out].clear();
        std::swap(m[out].op, m[i].op);
        std::swap(m[out].numarg, m[i].numarg);
        std::swap(m[out].arg, m[i].arg);
      }
      out++;
      i = j;
      continue;
    }
    if (op == self) {
      // Each piece is one step; a long run makes more pieces than steps only when counts
      // repeat characters, and the buffer keeps its bound.
      text.clear();
      for (int k = i; k < j; k++)
        text.append((size_t)(m[k].numarg > 0 ? m[k].numarg : 0),
                    (char)((intptr_t)m[k].arg & 0xff));
      for (int k = i; k < j; k++) m[k].clear();
      for (size_t at = 0; at < text.size() && out < j; at += kMaxRunText) {
        std::string piece = text.substr(at, kMaxRunText);
        m[out++].set(insert, (int)piece.size(), piece.c_str());
      }
    } else {
      int64_t sum = 0;
      for (int k = i; k < j; k++) sum += m[k].numarg;
      if (sum > W::kMaxNumarg) sum = W::kMaxNumarg;
      if (op == &W::delete_char_cmd || op == &W::rubout_char) sum = -sum;
      for (int k = i; k < j; k++) m[k].clear();
      m[out++].set(op, (int)sum, nullptr);
    }
    i = j;
  }
  for (int k = out; k < macro_length; k++) m[k].clear();
  length_ = out;
}

// ---- replay

bool NuvWidget::exec_macro(int numarg, void*) {
  if (!in_editor(this) || refused_read_only()) return false;
  if (dispatch->recording_macro) {
    message("No macro execution allowed while in collection phase!");
    return false;
  }
  NestingGuard guard;
  if (!guard.ok) {
    message("Macros and user commands nested too deeply");
    return false;
  }
  MarkKeeper keep(this);
  bool was_running = dispatch->running_macro;
  dispatch->running_macro = true;
  bool failed = false;
  for (int r = 0; r < numarg && !failed; r++) {
    OneUndoBlock block(this);              // one undo block per repetition
    for (int i = 0; i < macro.length(); i++) {
      const CommandStep& s = macro.step(i);
      if (!s.op || !run_step(this, s.op, s.numarg, s.arg)) {
        message("Error during macro execution");
        failed = true;
        break;
      }
    }
  }
  dispatch->running_macro = was_running;
  return !failed;
}

bool NuvWidget::repeat_command(int numarg, void*) {
  OwnedStep& s = dispatch->last_step;
  if (!s.op) return false;
  // A copy: the command may record itself as the last step again.
  Command op = s.op;
  int n = s.numarg;
  std::string text = is_text_arg(s.arg) ? (const char*)s.arg : "";
  void* arg = is_text_arg(s.arg) ? nullptr : s.arg;
  for (int i = 0; i < numarg; i++) {
    if (!run_step(this, op, n, arg ? arg : text.empty() ? nullptr : (void*)text.c_str())) {
      if (is_search(op)) message("Search Fails");
      return false;
    }
  }
  return true;
}

// ---- macro files

namespace {

// A text inside double quotes as the startup-file lexer reads it back: a quote is written \",
// a backslash as it is. A backslash just before the closing quote cannot be written.
bool quote_text(std::string& out, const char* text, size_t len) {
  if (len && text[len - 1] == '\\') return false;
  for (size_t i = 0; i < len; i++) {
    if (text[i] == '"') out += '\\';
    out += text[i];
  }
  return true;
}

// The file is UTF-8, as the startup file, so that a character with no one-byte code is told
// from Latin-1 letters of the same bytes when it is read back: a text in the internal code goes
// in byte after byte, each one character.
bool quote_chars(std::string& out, const char* text, size_t len) {
  std::string utf8(len * 4, '\0');
  utf8.resize((size_t)NuvWidget::chars_to_utf8((const unsigned char*)text,
                                               (unsigned char*)utf8.data(), (int64_t)len));
  return quote_text(out, utf8.data(), utf8.size());
}

}  // namespace

bool NuvWidget::macro_text(std::string& out) {
  Command self = &NuvWidget::self_insert;
  out = "defcmd saved-macro () {\n";
  for (int i = 0; i < macro.length(); i++) {
    const CommandStep& s = macro.step(i);
    const KeyCommand* row = s.op ? command_of(s.op) : nullptr;
    bool ok = true;
    if (s.op == self && !is_text_arg(s.arg)) {
      if (s.numarg < 1) continue;           // inserts nothing
      std::string t((size_t)s.numarg, (char)((intptr_t)s.arg & 0xff));
      out += "\tinsert-string (\"";
      ok = quote_chars(out, t.data(), t.size());
      out += "\");\n";
    } else if ((s.op == &NuvWidget::insert_typed || s.op == &NuvWidget::insert_utf8) &&
               is_text_arg(s.arg)) {
      // UTF-8 already: a typed character with no one-byte code, or a text read so.
      const char* t = (const char*)s.arg;
      const size_t len = s.op == &NuvWidget::insert_utf8
                             ? strnlen(t, (size_t)(s.numarg > 0 ? s.numarg : 0))
                             : strlen(t);
      const int times = s.op == &NuvWidget::insert_utf8 ? 1 : s.numarg;
      std::string all;
      for (int r = 0; r < times && all.size() < (size_t)kMaxRunText; r++) all.append(t, len);
      if (all.empty()) continue;
      out += "\tinsert-string (\"";
      ok = quote_text(out, all.data(), all.size());
      out += "\");\n";
    } else if (row && !is_text_arg(s.arg)) {
      out += "\t";
      out += row->name;
      out += " (" + std::to_string(s.numarg) + ");\n";
    } else if (row) {
      out += "\t";
      out += row->name;
      out += " (\"";
      ok = quote_chars(out, (const char*)s.arg, strlen((const char*)s.arg));
      out += "\");\n";
    } else {
      const char* t = is_text_arg(s.arg) ? (const char*)s.arg : "";
      out += "\tinsert-string (\"";
      ok = quote_chars(out, t, strnlen(t, (size_t)(s.numarg > 0 ? s.numarg : 0)));
      out += "\");\n";
    }
    if (!ok) {
      message("A text ending in a backslash cannot be saved in a macro file");
      return false;
    }
  }
  out += "}\n";
  return true;
}

bool NuvWidget::save_macro(int, void* arg) {
  if (!in_editor(this) || macro.length() == 0) return false;
  if (macro.secret()) {
    message("Macro not saved: it was learned in a ciphered buffer, and its file would be plain");
    return false;
  }
  std::string text;
  if (!macro_text(text)) return false;
  const char* path = choose_path(arg, "Save Macro:", "Save Macro");
  if (!path) return false;
  int mask = decode_umask(path);
  mode_t old = mask >= 0 ? umask((mode_t)mask) : 0;
  FILE* fp = fopen(path, "wb");
  if (mask >= 0) umask(old);
  if (!fp) {
    message("Cannot write '%s': %s", path, strerror(errno));
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), fp) == text.size();
  if (fclose(fp) != 0) ok = false;
  if (!ok) {
    message("Cannot write '%s': %s", path, strerror(errno));
    unlink(path);
    return false;
  }
  message("Macro saved in '%s'", path);
  return true;
}

namespace {

// Only defcmd blocks: the file is a macro, and nothing else in it may run (set a variable,
// define a mode, include a file).
bool only_defcmd_blocks(const std::string& text) {
  std::string copy = text;
  char* pos = copy.data();
  int depth = 0;
  bool ok = true;
  bool any = false;
  for (;;) {
    Token t;
    TLex k = next_lex(pos, t);
    t.release();
    if (k == kEof) break;
    if (depth == 0) {
      if (k == kDefcmd) {
        any = true;
      } else if (k != kIdent && k != kLParen && k != kRParen && k != kLBrace && k != kString) {
        ok = false;
        break;
      } else if (!any) {
        ok = false;
        break;
      }
    }
    if (k == kLBrace) depth++;
    if (k == kRBrace && --depth < 0) {
      ok = false;
      break;
    }
  }
  clear_push_back();
  return ok && any && depth == 0;
}

}  // namespace

bool NuvWidget::load_macro(int, void* arg) {
  if (!in_editor(this)) return false;
  const char* chosen = choose_path(arg, "Load Macro:", "Load Macro");
  if (!chosen) return false;
  std::string path = chosen;
  if (!is_text_arg(arg) && !file_options.use_native_fsel) dispatch->ignore_next_key = true;
  const char* why = nullptr;
  FILE* fp = fopen_regular(path.c_str(), &why);
  if (!fp) {
    if (errno == ENODEV) message("%s: %s", path.c_str(), why);
    else message("Cannot open '%s'", path.c_str());
    return false;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, fp)) > 0) text.append(chunk, got);
  bool read_ok = !ferror(fp);
  fclose(fp);
  if (!read_ok) {
    message("Cannot read '%s'", path.c_str());
    return false;
  }
  bool saved_exit = StartupFile::exit_on_syntax;
  StartupFile::exit_on_syntax = false;      // a macro file's error never ends the program
  if (text.find('\0') != std::string::npos || !only_defcmd_blocks(text)) {
    StartupFile::exit_on_syntax = saved_exit;
    StartupFile::syntax_error = false;
    message("'%s' is not a macro file (defcmd blocks only)", path.c_str());
    return false;
  }
  StartupFile::syntax_error = false;
  bool pushed = StartupFile::push_config_file(path.c_str(), -1);
  int before = n_user_cmd;
  StartupParser::anasyn_read((unsigned char*)text.data(), text.size());
  clear_push_back();
  if (pushed) StartupFile::pop_config_file();
  StartupFile::exit_on_syntax = saved_exit;
  if (StartupFile::syntax_error) {
    StartupFile::syntax_error = false;
    message("Syntax error in '%s'", path.c_str());
    return false;
  }
  if (n_user_cmd > before && !strcmp(user_cmd[n_user_cmd - 1].name, kSavedMacroName)) {
    UserCommand& u = user_cmd[--n_user_cmd];
    int n = 0;
    while (u.steps[n].op) n++;
    bool fits = macro.assign(u.steps, n);
    if (!fits) message("Not enough memory for a macro of %d steps", n);
    for (CommandStep* s = u.steps; s->op; s++) delete[] static_cast<char*>(s->arg);
    delete[] u.steps;
    delete[] u.name;
    delete[] u.help;
    u = UserCommand{nullptr, nullptr, nullptr};
    if (!fits) return false;
  }
  return true;
}

// ---- user commands

bool NuvWidget::exec_user_cmd(int numarg, void* arg) {
  if (!can_edit_here()) return false;
  const UserCommand* cmd = nullptr;
  if (is_text_arg(arg))
    for (int i = 0; i < n_user_cmd && !cmd; i++)
      if (user_cmd[i].name && !strcmp(user_cmd[i].name, (const char*)arg)) cmd = &user_cmd[i];
  if (!cmd) {
    message("User command not found");
    return false;
  }
  NestingGuard guard;
  if (!guard.ok) {
    message("Macros and user commands nested too deeply");
    return false;
  }
  std::string name = cmd->name;
  bool saved_clipboard = save_clipboard();
  bool ok = true;
  {
    OneUndoBlock block(this);
    MarkKeeper keep(this);
    for (const CommandStep* s = cmd->steps; s->op; s++) {
      if (s->op == &NuvWidget::insert_numarg) {
        char digits[16];
        int len = snprintf(digits, sizeof digits, "%d", dispatch->numarg);
        if (!can_edit_here()) continue;
        insert_string((const unsigned char*)digits, len);
        continue;
      }
      // A step written cmd("text") has no count: it gets the key that ran the command.
      if (!run_step(this, s->op, s->numarg ? s->numarg : numarg, s->arg)) {
        ok = false;
        break;
      }
    }
  }
  if (saved_clipboard) restore_clipboard();
  dispatch->last_step.set(&NuvWidget::exec_user_cmd, 0, name.c_str());
  return ok;
}

// The clipboard's text is kept across a user command, whose steps may copy and paste: the
// paste arrives as an event, waited for a short while at most.
bool NuvWidget::save_clipboard() {
  if (!in_editor(this) || !window() || !window()->shown()) return false;
  free(clipboard_buffer);
  clipboard_buffer = nullptr;
  clipboard_buffer_len = 0;
  clipboard_request = true;
  Fl::paste(*this, 1);
  double waited = 0;
  while (clipboard_request && !clipboard_buffer && waited < kClipboardWait) {
    Fl::wait(0.05);
    waited += 0.05;
  }
  clipboard_request = false;
  return clipboard_buffer != nullptr;
}

void NuvWidget::restore_clipboard() {
  Fl::copy(clipboard_buffer, clipboard_buffer_len, 0);
  Fl::copy(clipboard_buffer, clipboard_buffer_len, 1);
  free(clipboard_buffer);
  clipboard_buffer = nullptr;
  clipboard_buffer_len = 0;
}
