#pragma once
#include <cstdint>

#include "core/modes/nuv_mode.h"

// A paragraph delimiter: lines matching pattern start a paragraph (kind 0), are one (1), or
// belong to none (2).
struct ParDelimiter {
  char* pattern;
  int kind;
};

// What one defmode block sets, key by key; post_process makes the mode from it.
class ModeInfo {
public:
  static constexpr int kSlots = NuvMode::kStyleSlots;
  static constexpr int kUnsetFlags = 256;
  static constexpr int kUnsetSpacing = 0x7fffffff;   // no value a block can give

  ModeInfo(char* name, char* base);         // takes both (new[])
  ~ModeInfo();
  ModeInfo(const ModeInfo&) = delete;
  ModeInfo& operator=(const ModeInfo&) = delete;

  // One key: value is the raw text (new[]), which the record takes; utf8, when not null, the
  // same in UTF-8 for a value holding characters with no one-byte code.
  void mode_assign(char* key, char* value, const char* utf8 = nullptr);
  // Makes the mode and registers it; the mode, or null when it was refused.
  NuvMode* post_process();

  struct Flag {
    bool value = false, set = false;
  };

  char* name;
  char* base;
  char *suffix = nullptr, *include_directive = nullptr, *magic = nullptr, *process_command = nullptr;
  char *charset = nullptr, *main_dictionary = nullptr, *user_dictionary = nullptr, *alt_dictionary = nullptr;
  char* word_delimiters = nullptr;
  ParDelimiter* paragraph_delimiters = nullptr;
  char *colour_delimiters = nullptr, *keytable = nullptr, *keywords = nullptr, *alias = nullptr;
  char* alias_utf8 = nullptr;               // see NuvMode::alias_utf8
  Flag indent_with_tabs{true, false}, display_line_number, auto_wrap, ascii_quote, auto_spell_check,
      language_recheck, infer_language{true, false}, stop_on_comment;
  unsigned char jump_type = 127;
  bool jump_type_set = false;
  int priority = 5, tabsize = -1, wrap_column = -1;
  char* region_start[kSlots] = {};
  char* region_end[kSlots] = {};
  int region_flags[kSlots];
  int user_font[8];
  signed char user_font_size[8];
  bool user_font_unset[8], user_font_size_unset[8];
  bool user_font_given[8] = {}, user_font_size_given[8] = {};
  int font[kSlots], pdf_font[kSlots];
  uint32_t colour[kSlots], pdf_colour[kSlots];
  char* submode[kSlots] = {};
  int line_spacing_offset = kUnsetSpacing;

  // Decoders, also used by the option editors.
  static bool get_boolean_value(const char* value, Flag& out);
  static int get_ul_list(const char* value, bool report);   // jump_type mask, 255 on error
  // A region "START" "END" b0 b1 b2 b3, or none; rewrites value in place.
  static bool decode(char*& start, char*& end, int& flags, char* value, bool strict);
  static ParDelimiter* decode_par(char* value, const char* mode_name);
  static int name_font(const char* name);  // standard font name -> number, -1
  static const char* const std_fonts[21];

private:
  char** owned_ = nullptr;                 // raw values whose inner pointers the record keeps
  int n_owned_ = 0, cap_owned_ = 0;
  void keep(char* text);
};
