#include "shell/nuv_edit.h"

bool NuvEdit::no_nuvkrc = false;
bool NuvEdit::alt_display = false;
bool NuvEdit::show_launch_icon = true;
char* NuvEdit::launch_icon_geometry = nullptr;
bool NuvEdit::at_startup = true;
char NuvEdit::hostname[128];
int NuvEdit::n_screens = 1;
int NuvEdit::screen_res[16];
int NuvEdit::screen_num = 0;
int NuvEdit::scr_w = 0;
int NuvEdit::scr_h = 0;
int NuvEdit::def_ncol = 90;
int NuvEdit::def_nlin = 38;
uint32_t NuvEdit::gui_background = 0xaa976d00;
bool NuvEdit::nw_near_pointer = false;
bool NuvEdit::nw_warp_pointer = true;
