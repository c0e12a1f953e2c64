#pragma once
#include <string>

// Text put into a help page. Every text is escaped ('&', '<', '>'), bytes otherwise as they
// are; a command's help keeps the few tags it is written with (<i>, <b>, <kbd>, <tt>, <br>,
// their closing tags) and has every other angle bracket or ampersand escaped, so that a help
// that speaks of "<name>" shows it.
std::string html_text(const char* text);
std::string html_help(const char* help);
