#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct GOptionRec;
class NuvMode;

// The text of a colour value: "#rrggbb", "#rrggbb [style width]" when the low byte holds an
// underline's style and width, "#rrggbb #rrggbb" for a pair.
void rgb_option2string(char* buffer, size_t size, uint32_t colour, const uint32_t* second);

// Option values as text, checked and applied the way the startup file's reader takes them, so
// that a value written back never stops the next start.
namespace option_text {

// A global option's running value as the startup file would set it.
std::string global_value(const GOptionRec& row);
// Whether text would be taken as the option's value: false with the reader's message.
bool check_global(const GOptionRec& row, const char* text, std::string& message);
// Sets the running value from text (checked before); nothing is reported.
bool apply_global(GOptionRec& row, const char* text);

// A mode key's value for the manual: texts as they are, "true"/"false", numbers, "style",
// "colour" and "submode" for a style's region, colour and sub-mode keys, "noedit" for the rest.
std::string mode_value(const NuvMode* mode, int row);
// Whether text would be taken as the key's value in the defmode block of that name.
bool check_mode(int row, const char* text, std::string& message, const char* mode_name = "");
// Sets the key in mode and in every mode that inherits it from mode (checked before).
bool apply_mode(NuvMode* mode, int row, const char* text);

// A value that the reader would take differently from what it is: empty, on several lines,
// beginning with a blank or ending in a backslash (which would continue it on the next line).
bool fits_one_value(const char* text, std::string& message);

// Puts a recorded value back (undo, redo): a mode key when mode is given, else the global
// option of that row.
void apply_value(NuvMode* mode, int row, const char* text);

// What an option editor does with an answer: the value is checked as the startup file's reader
// would check it, takes effect, and is recorded for writing back at the line that set it (or
// appended) and for undo. False, with the reason in message, when it is refused (nothing then
// changes) or unchanged (message empty). A comment style name that names no style is refused.
bool change_global(const char* name, const char* text, std::string& message);
// The same for a key that mode sets on `line` of `file`.
bool change_mode_key(NuvMode* mode, int row, const char* file, int line, const char* text,
                     std::string& message);

}  // namespace option_text
