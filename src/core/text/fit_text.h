#pragma once
#include <functional>
#include <string>

// The width of a UTF-8 text, in the units of the place it is drawn in.
using TextWidth = std::function<double(const std::string&)>;

// The mark that stands for the characters a shortened text leaves out.
extern const char* const kEllipsis;

// The text as it is when it fits `width`; else its start and end joined by the ellipsis, as
// much of both as fits, the end favoured: the end of a file name tells one file from another.
std::string shorten_middle(const std::string& text, double width, const TextWidth& measure);

// A message that fits `width`: a path in it (the longest word holding a slash) is shortened
// in its middle first; what is still too wide loses its end, so the start always shows.
std::string fit_message(const std::string& text, double width, const TextWidth& measure);
