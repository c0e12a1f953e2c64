#pragma once
#include <cstdint>
#include <cstdio>

#include "core/modes/command_types.h"
#include "core/modes/mode_keys.h"
#include "core/modes/startup_lexer.h"

class ModeInfo;
struct ModeColouring;
struct ParDelimiter;

// One editing mode made from a defmode block (or built in: MonoLine, Fundamental). Every value
// a block does not set comes from the parent mode; owner[] remembers, per inherited value, the
// mode it came from (null: this mode set it), so that an edited parent value can be carried on.
class NuvMode {
public:
  static constexpr int kMaxModes = ModeKeys::kSlots;
  static constexpr int kNumStyles = 32;
  static constexpr int kStyleSlots = 35;     // style codes and the spare ones a record keeps
  static constexpr uint32_t kUnsetColour = 0xffffffff;

  // Inheritable single values, each with its owner.
  enum Value {
    kWordDelimiters, kColourDelimiters, kAutoWrap, kAutoSpellCheck, kDisplayLineNumber,
    kAsciiQuote, kIndentWithTabs, kInferLanguage, kStopOnComment, kLanguageRecheck, kTabsize,
    kWrapColumn, kCharset, kMainDictionary, kAltDictionary, kUserDictionary, kKeymap,
    kLineSpacing, kNumValues
  };

  // The texts and integers of the block; null or -1 when unset, booleans -1 unset.
  struct Spec {
    const char* name = nullptr;
    const char* word_delimiters = nullptr;
    const char* keytable = nullptr;
    const char* colour_delimiters = nullptr;
    const char* keywords = nullptr;
    const char* alias = nullptr;
    const char* alias_utf8 = nullptr;      // alias in UTF-8 when it holds raw characters
    const char* main_dictionary = nullptr;
    const char* suffix = nullptr;
    const char* include_directive = nullptr;
    const char* magic = nullptr;
    char* const* submodes = nullptr;         // kNumStyles names, null each unset
    const char* charset = nullptr;
    const char* base_name = nullptr;
    int wrap_column = -1;
    int ascii_quote = -1, auto_wrap = -1, auto_spell_check = -1;
    const char* user_dictionary = nullptr;
    const char* alt_dictionary = nullptr;
    int display_line_number = -1;
    int tabsize = -1;
    int indent_with_tabs = -1;
  };
  explicit NuvMode(const Spec& spec);
  ~NuvMode();
  NuvMode(const NuvMode&) = delete;
  NuvMode& operator=(const NuvMode&) = delete;

  char* keywords = nullptr;                 // $name expanded; the keyword tables are built later
  const char* colour_delimiters = nullptr;  // " \t\n" + the block's, or the parent's
  char* region_start[kStyleSlots] = {};
  char* region_end[kStyleSlots] = {};
  bool has_regions = false;
  unsigned char start_literal_len[kStyleSlots] = {};
  unsigned char end_literal_len[kStyleSlots] = {};
  unsigned char region_flags[kStyleSlots] = {};
  char* alias = nullptr;                    // $name expanded
  // The same in UTF-8 when the startup file gave it characters with no one-byte code, which
  // alone tells them from Latin-1 letters of the same bytes; null for any other.
  char* alias_utf8 = nullptr;
  const char* main_dictionary = nullptr;    // absolute paths, loaded by the spelling
  const char* alt_dictionary = nullptr;
  const char* user_dictionary = nullptr;
  NuvMode* parent = nullptr;
  int magic_score = 0;
  char* name = nullptr;
  bool charset_set = false, utf8 = false;
  bool auto_wrap = false, auto_spell_check = false, display_line_number = false;
  bool ascii_quote = false, indent_with_tabs = false, infer_language = false;
  bool stop_on_comment = false, language_recheck = false;
  unsigned char jump_type = 127;
  int tabsize = 8, wrap_column = 0;
  NuvMap* keymap = nullptr;
  const char* word_delimiters = nullptr;
  char* suffix = nullptr;
  char* include_directive = nullptr;
  char* magic = nullptr;
  char* process_command = nullptr;
  int priority = 5;
  float spell_score = 0;
  uint32_t colours[kNumStyles] = {};
  uint32_t pdf_colours[kNumStyles] = {};
  uint16_t fonts[kNumStyles] = {};          // (style code << 8) | font number
  uint16_t pdf_fonts[kNumStyles] = {};
  int user_font[8] = {};
  signed char user_font_size[8] = {};
  bool user_font_unset[8] = {};
  const char* user_font_name[8] = {};
  int line_spacing_offset = 0;
  bool quote_regions = false;               // some region opens with a quote
  char* submode_name[kNumStyles] = {};
  NuvMode* submode[kNumStyles] = {};

  ParDelimiter* paragraph_delimiters = nullptr;   // closed by a null pattern
  ModeColouring* colouring = nullptr;       // the colouring engine's tables, made on first use

  // Owners: the mode each value was taken from, null when this mode set it.
  NuvMode* owner[kNumValues] = {};
  NuvMode* region_owner[kNumStyles][3] = {};     // start, end, flags
  NuvMode* colour_owner[kNumStyles][2] = {};     // screen, PDF
  NuvMode* font_owner[kNumStyles][2] = {};
  NuvMode* owner_submode_[kNumStyles] = {};
  bool own_keymap_ = false;
  bool own_paragraph_delimiters_ = false;

  // Literal lengths, has_regions and quote_regions from the region patterns.
  void finish_regions();

  // The text of line before pos ends with the coloured closing delimiter of a region.
  bool end_of_closing_att(const unsigned char* pos) const;
  // Literal length of a pattern (0 when it holds * + . [ or ^).
  static int literal_length(const char* pattern);
  // The style's screen font number.
  int font_of(int style) const { return fonts[style] & 0xff; }

  // ---- the mode list (at most 64, slot 0 the current Fundamental)
  static NuvMode* the_modes[kMaxModes];
  static int n_modes;
  // Registers m; false when the list is full (reported; the program ends during start-up).
  static bool add_mode(NuvMode* m);
  static NuvMode* name2mode(const char* name);
  static NuvMode* next_mode(NuvMode* m);
  // Reads the startup file (null: the built-in text). False when the user's file did not exist
  // and the built-in text was written out in its place.
  static bool load_prefs(const char* path);
  // Frees every mode and what the startup file gave, for a fresh load (tests, fuzzing): the
  // text options then point to freed texts until the caller restores them.
  static void reset_all();
  static bool mono_mode_keymap_is(const NuvMap* map);

  // ---- what the display side provides (null in a process without it)
  struct KeymapHooks {
    NuvMap* (*default_map)() = nullptr;     // the global default keymap, made on first use
    NuvMap* (*diff_map)() = nullptr;
    NuvMap* (*mono_map)() = nullptr;
    NuvMap* (*derive)(const NuvMap* base, const char* keytable) = nullptr;   // a changed copy
    void (*set_default)(NuvMap* map) = nullptr;   // a new Fundamental's keymap is the default
    void (*free_map)(NuvMap* map) = nullptr;
  };
  static KeymapHooks keymap_hooks;
  // Toolkit font index of a font name, -1 when none; and the name of an index.
  static int (*font_index)(const char* name);
  static const char* (*font_name)(int index);
  // Command operation of a command name (null when none), for defcmd.
  static Command (*command_named)(const char* name);
  static Command insert_string_op;           // the command whose text argument counts its bytes
  static Command insert_utf8_op;             // the same for a UTF-8 text

  // ---- user fonts: defaults for the blocks, set by a Fundamental block
  static int st_user_font[8];
  static signed char st_user_font_sizes[8];
  static bool st_user_font_set;

  // ---- options owned by the modes
  static char* linecomment_name;
  static char* blockcomment_name;
  static bool show_config_file;
  static int line_comment_idx, block_comment_idx;
  static bool check_comment_style(bool warn);
};

// A user command made by defcmd: steps closed by one with a null operation.
struct UserCommand {
  CommandStep* steps;
  char* name;
  char* help;
};
constexpr int kMaxUserCommands = 256;
extern UserCommand user_cmd[kMaxUserCommands];
extern int n_user_cmd;
