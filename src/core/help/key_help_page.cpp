/*
 * Builds the explanation window's HTML as a header, escaped text and a fixed footer; key_help_page
 * fits the escaped help into what kKeyHelpPageMax leaves after the header, one newline and the
 * footer.
 */
#include "core/help/key_help_page.h"

#include <cstdio>
#include <cstring>

#include "core/help/html_text.h"

namespace {

const char kFooter[] =
    "<center><font color=#0000cc size=-1><b>(Escape, Return or ^G to close this window)</b>"
    "</font></center>\n</body>\n</html>\n";

std::string header(uint32_t fg, uint32_t bg) {
  char h[64];
  snprintf(h, sizeof h, "<html>\n<body text=#%6.6x bgcolor=#%6.6x>\n", fg >> 8, bg >> 8);
  return h;
}

std::string nz(const char* s) { return s ? s : ""; }

}  // namespace

std::string key_help_page(uint32_t fg, uint32_t bg, const char* command, const char* keys,
                          const char* mode, const char* help) {
  std::string head = header(fg, bg) + "<br><kbd>" + html_text(command) +
                     "&nbsp;&nbsp;&nbsp;<font color=#0000cc>" + html_text(keys) +
                     "</font></kbd>&nbsp;&nbsp;<font color=#aa0000>(" + html_text(mode) +
                     " mode)</font><p>";
  std::string text = html_help(help);
  size_t fixed = head.size() + 1 + strlen(kFooter);
  // When even the header does not fit, it is cut so that header and footer together make exactly
  // kKeyHelpPageMax bytes.
  if (fixed > (size_t)kKeyHelpPageMax) return head.substr(0, (size_t)kKeyHelpPageMax - strlen(kFooter)) + kFooter;
  size_t room = (size_t)kKeyHelpPageMax - fixed;
  if (text.size() > room) {
    size_t cut = room;
    while (cut > 0 && ((unsigned char)text[cut] & 0xc0) == 0x80) cut--;   // whole characters
    // The cut backs off UTF-8 continuation bytes, then an unfinished tag or entity: with room 100
    // and "<b>" starting at 98, its '>' at 100 lies past the cut, so the text ends at 98.
    size_t tag = text.rfind('<', cut ? cut - 1 : 0);
    if (tag != std::string::npos && text.find('>', tag) >= cut) cut = tag;   // whole tags
    size_t amp = text.rfind('&', cut ? cut - 1 : 0);
    if (amp != std::string::npos && text.find(';', amp) >= cut) cut = amp;   // whole entities
    text.resize(cut);
  }
  return head + text + "\n" + kFooter;
}

// No length cut is applied to this page.
std::string unbound_key_page(uint32_t fg, uint32_t bg, const char* typed, const char* mode) {
  std::string page = header(fg, bg) + "<br>The key <kbd><font color=#0000cc>" +
                     html_text(typed) +
                     "</font></kbd> is not bound to any command in <font color=#aa0000>" +
                     html_text(mode) + "</font> mode.\n<br>" + kFooter;
  return page;
}
