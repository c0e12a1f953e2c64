#pragma once
#include <string>

// The window that explains a command or a key: made on first use, reused after, closed by
// Return, ^G or Escape.
namespace help_page {

// Loads the page, places the window at the editor window's x, y and width, as high as the
// page's content + 4, and shows it. font_size: the viewer's text size.
void show(const std::string& page, int x, int y, int width, int font_size);
bool shown();
int content_height();                       // of the page loaded last, 0 none
const std::string& page();                  // the page loaded last
void close();

}  // namespace help_page
