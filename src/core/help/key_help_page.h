#pragma once
#include <cstdint>
#include <string>

// The HTML page that explains one command or one unbound key, as the explanation window shows
// it. Colours are 0xRRGGBB00. The page holds at most kKeyHelpPageMax bytes: a long help text is
// cut, never the footer that says how to close the window.
constexpr int kKeyHelpPageMax = 4095;

std::string key_help_page(uint32_t foreground, uint32_t background, const char* command,
                          const char* keys, const char* mode, const char* help);
std::string unbound_key_page(uint32_t foreground, uint32_t background, const char* typed,
                             const char* mode);
