#pragma once
#include <cstdint>

// The keys a defmode block may set, and the style names they are partly made from.
struct ModeOptionRec {
  const char* name;
  uint16_t code;
  uint16_t owned;                           // the name was made from a style name (new[])
};
struct StyleNameRec {
  char name[64];
  uint16_t code;
  uint16_t alias;
};

// Mode-key codes: fixed keys 0-43, then per declared style code s the stem's keys.
namespace mode_key {
constexpr int kSuffix = 0, kCharset = 1, kMagic = 2, kPriority = 3, kMainDictionary = 4,
              kJumpType = 5, kLanguageRecheck = 6, kParagraphDelimiters = 7, kWrapColumn = 8,
              kColourDelimiters = 9, kProcessCommand = 10, kInferLanguage = 11, kKeytable = 12,
              kKeywords = 13, kAlias = 14, kTabsize = 15, kUserFont1 = 16, kUserFontOffset1 = 24,
              kAutoWrap = 32, kWordDelimiters = 33, kAutoSpellCheck = 34, kUserDictionary = 35,
              kAltDictionary = 36, kLineSpacingOffset = 37, kDisplayLineNumber = 38,
              kIndentWithTabs = 39, kStopOnComment = 40, kIncludeDirective = 41,
              kAsciiQuote = 42, kTextFont = 43;
constexpr int kFontBase = 41, kRegionBase = 72, kColourBase = 104, kSubmodeBase = 136;
constexpr int kMaxCode = 170;
}  // namespace mode_key

class ModeKeys {
public:
  static constexpr int kFixedKeys = 44;
  static constexpr int kMaxStyleNames = 159;
  static constexpr int kMaxStyles = 29;                 // codes 3-31
  static constexpr int kMaxKeys = kFixedKeys + 4 * kMaxStyleNames;
  static constexpr int kFirstStyle = 3;

  // Rows keep their place (a row number is stable); `sorted` orders them by name.
  static ModeOptionRec options[kMaxKeys];
  static int n_options;
  static StyleNameRec style_names[kMaxStyleNames];
  static int n_style_names;
  static int n_styles;                      // declared styles (not aliases)

  static int find_key(const char* name);    // row, -1 unknown
  static int find_code(int code);           // first row with that code, -1
  // The global option `styles`: declares style names with their aliases; false on an error.
  static bool get_styles(char* text);
  static bool make_style_options(char names[][64], int count);
  // "LineCommentStyle" -> "line_comment"; false when it does not fit.
  static bool style_to_attr(const char* name, char* stem, int size);
  static int string2style(const char* name);
  static const char* style2string(int code);
  static int last_style();                  // highest declared style code, 2 when none

  // Where each mode slot set each key: (file index << 20) | line, per row.
  static constexpr int kSlots = 1024;       // as many as there can be modes
  static uint32_t* md_line_num[kSlots];
  static void record_location(int slot, int row, uint32_t where);
  static int get_mode_option_index(const char* name);
  static int get_mode_option_ln(const char* name, const char*& path, int& row, int mode);
  static int get_mode_option_ln(int code, const char*& path, int& row, int mode);
  static void trim_md_line_num(int used_slots);

  static void reset();                      // back to the fixed keys, no styles, no locations
};
