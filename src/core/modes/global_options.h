#pragma once
#include <cstdint>
#include <cstdio>

// One global option of the startup file: its variable(s), value type and the place where the
// startup file set it last: (file index << 20) | line, 0 never.
struct GOptionRec {
  const char* name;
  void* var;
  void* var2;
  unsigned char type;
  uint32_t location;
};

enum GOptionType : unsigned char {
  kColourOption, kBooleanOption, kIntegerOption, kTextOption, kPathListOption, kStylesOption,
  kPopEmojiOption, kPopSymbolOption, kModifierOption
};

// Modifier bits of a key state, and the pop-up key codes.
constexpr int kShiftMask = 0x10000, kCtrlMask = 0x40000, kAltMask = 0x80000, kMetaMask = 0x400000;
constexpr int kMetaL = 0xffe7, kMetaR = 0xffe8, kAltL = 0xffe9, kAltR = 0xffea;

// Values of options whose owners are not built yet, or that no other concern holds.
struct PendingOptions {
  uint32_t gui_background = 0xaa976d00;
  uint32_t gui_foreground = 0xffffff00;
  uint32_t inactive_gui_background = 0xdbe8f300;
  uint32_t yes_no_colour = 0xffff0000;
  bool fsel_case_sensitive = false;
  uint32_t fsel_colours[5] = {0, 0xd0000000, 0x0000f000, 0x30303000, 0xd030d000};
  uint32_t active_tab_colour = 0xf0f0a000;
  bool always_show_tab = false;
  bool alias_prefix = true;
  bool pdf_frame = true, pdf_page_number = true;
  int pdf_font_size = 11, pdf_hmargin = 40, pdf_vmargin = 25;
  char* pdf_viewer_cmd = nullptr;
  bool accented_variants_only = true;
  bool follow_mouse = false;
  int follow_mouse_modifiers = 0;
  bool warp_pointer = true, near_pointer = false;
  bool save_search_pattern = true;
  bool auto_commit = false;
  char* master_host = nullptr;
  char* scp_cmd = nullptr;
  int help_font_size = 14, gui_font_size = 14, list_font_size = 12;
  int num_columns = 90, num_lines = 38, alt_num_columns = 80, alt_num_lines = 24;
  int wm_x_offset = 0, wm_y_offset = 0;
  int adjust_offset = 1;
  int info_delay = 5;
  bool show_launch_icon = true;
  char* launch_icon_geometry = nullptr;
  char* info_path = nullptr;
  int drag_tab_modifiers = kMetaMask;
};
extern PendingOptions pending_options;

// The table, sorted by name at the first parse; uns_g_options keeps the display order.
class GlobalOptions {
public:
  static constexpr int kCount = 85;
  static GOptionRec g_options[kCount];
  static GOptionRec uns_g_options[kCount];
  static void sort_once();
  // Points a row at a variable that a display-side owner keeps (var2 may be null to keep the
  // row's second variable). Before the first parse; false for an unknown name.
  static bool bind(const char* name, void* var, void* var2 = nullptr);
  // NAME = VALUE from the startup file: every error through syntax(); false when refused.
  // Takes value (new[]): a text option keeps it for the run.
  static bool assign(const char* name, char* value, int len);
  static bool assign_value(const char* name, char* value, int len, bool& kept);
  // The same into one row, its location left alone.
  static bool assign_row(GOptionRec* row, char* value, int len, bool& kept);
  static int get_global_option_index(const char* name);   // sorted row, -1 unknown
  static int get_global_option_ln(const char* name, const char*& path);
  static void dump_options(FILE* out);
  static void reset_locations();
  // Frees the texts that assignments gave the text options: they must be set anew first.
  static void release_texts();

  // Value parsers, shared with the option editors; report: errors go through syntax().
  static bool scan_colour(const char* text, GOptionRec* row, int len, bool report);
  static bool modifier_specs(int& mask, const char* text, bool report);
  static bool get_modifier_key(int& key, int other, const char* text, bool report);
  static void mod2str(int mask, char* out, int size);
  static void pop_modifier2str(int key, char* out, int size);
  // The border of a one-colour row: each component divided by 1.2 when light, else
  // multiplied by 1.2 (at most 255).
  static uint32_t border_of(uint32_t colour);
};
