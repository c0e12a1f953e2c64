/*
 * Gives the process-wide user and platform values their starting defaults. home_dir and user_name
 * start null, and user_lang has room for two letters and its terminator.
 */
#include "widget/process_values.h"

#include "widget/nuv_widget.h"

char* NuvWidget::home_dir = nullptr;
char* NuvWidget::user_name = nullptr;
char NuvWidget::user_lang[3] = "en";
char NuvWidget::user_charset[64] = "ISO-8859-1";
bool NuvWidget::user_admin = false;
const char* NuvWidget::os_type = "Linux";
char NuvWidget::kbd_layout[128];
bool NuvWidget::us_keyboard = false;
int NuvWidget::default_font_size = 14;

bool _debug_mode = false;
