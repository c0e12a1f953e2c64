/*
 * Defines the process-wide values that BufferView's static members and the debug flag start with
 * before anything sets them.
 */
#include "core/text/process_values.h"

#include "core/text/buffer_view.h"

char* BufferView::home_dir = nullptr;
char* BufferView::user_name = nullptr;
// Three bytes hold a two-letter code and its terminating null.
char BufferView::user_lang[3] = "en";
char BufferView::user_charset[64] = "ISO-8859-1";
bool BufferView::user_admin = false;
const char* BufferView::os_type = "Linux";
char BufferView::kbd_layout[128];
bool BufferView::us_keyboard = false;
int BufferView::default_font_size = 14;

bool _debug_mode = false;
