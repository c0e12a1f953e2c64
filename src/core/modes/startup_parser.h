#pragma once
#include <cstddef>
#include <cstdio>

#include "core/modes/startup_lexer.h"

class ModeInfo;

// The statements of the startup file, one pass: each takes effect as soon as it is read; a
// statement in a branch not taken is read and checked only.
class StartupParser {
public:
  static constexpr int kMaxVariables = 127;
  static constexpr int kMaxSteps = 511;
  static constexpr int kMaxDepth = 200;     // nested statements or conditions

  // The whole file, converted from UTF-8 when it is UTF-8 text.
  static void anasyn(FILE* fp);
  static void anasyn(char* text);           // writable, NUL-terminated
  // Bytes read from a file (len of them, a NUL after them), converted as a file's: UTF-8 text
  // into the internal code, its characters with no one-byte code kept raw for the strings.
  static void anasyn_read(unsigned char* text, size_t len);
  static void parse_inst(char*& pos, bool active, bool in_defmode);
  static void parse_linst(char*& pos, TLex until, bool active, bool in_defmode);
  static bool parse_expr(char*& pos);

  // A `set` variable's text, null when none is named so.
  static const char* variable(const char* name, size_t len);
  static int n_variables;
  static ModeInfo* _cmi;                    // the defmode block being read
  static void reset();                      // variables, user commands, the state of a parse

  // Told of every NAME = VALUE and KEY: VALUE read, taken or not: the raw value is the bytes
  // [value, value + len) of the text being parsed, ending on line `line`.
  struct Assignment {
    const char* name;
    const char* value;
    int len;
    int line;
    bool in_defmode;
  };
  static void (*on_assignment)(const Assignment& a, void* context);
  static void* on_assignment_context;
};
