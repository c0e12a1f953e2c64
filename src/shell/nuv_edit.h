#pragma once
#include <cstdint>

// The editor window. Only its process-wide values exist so far; the window itself comes with
// the window and status-bar code.
class NuvEdit {
public:
  static bool no_nuvkrc;            // read the built-in startup file
  static bool alt_display;          // alternate colour set
  static bool show_launch_icon;
  static char* launch_icon_geometry;
  static bool at_startup;           // the state file and command-line files are being opened
  static char hostname[128];
  static int n_screens;
  static int screen_res[16];        // horizontal dots per inch of each screen
  static int screen_num;
  static int scr_w, scr_h;
  static int def_ncol, def_nlin;    // default window size in columns and lines
  static uint32_t gui_background;   // 0xRRGGBB00
  static bool nw_near_pointer;
  static bool nw_warp_pointer;
};
