#pragma once
#include <string>

class NuvWidget;

// The window that explains a command or a key: made on first use, reused after, closed by
// Return, ^G or Escape. The page viewer behind it is the toolkit's help view for now; only
// this interface is seen by the commands.
namespace help_page {

// Loads the page, places the window at the editor window's x, y and width, as high as the
// page's content + 4, and shows it. font_size: the viewer's text size.
void show(const std::string& page, int x, int y, int width, int font_size);
bool shown();
int content_height();                       // of the page loaded last, 0 none
const std::string& page();                  // the page loaded last
void close();

}  // namespace help_page
