#pragma once
// Texts and surroundings the benchmarks share.
#include <cstdint>
#include <string>

// Twelve printf formats of C-like lines, about 38.5 bytes on average; line 7 carries UTF-8
// (2-, 3- and 4-byte sequences).
extern const char* const kSourceLines[12];

// Writes line i of a generated text into out: lines[i % 12] numbered with i % modulo.
int source_line(char* out, size_t size, const char* const* lines, int64_t i, int modulo);

// Whole lines of generated text until it holds `size` bytes or `max_lines` lines.
std::string make_source(int64_t size, int64_t max_lines = INT64_MAX,
                        const char* const* lines = kSourceLines, int modulo = 100000);

// Writes exactly `size` bytes of generated text to path, unless a file of that size is already
// there (it is kept between runs). With a marker, that line goes in once, after the group of
// twelve lines that passes 99% of the size. Exits when the file cannot be written.
void write_source_file(const char* path, int64_t size, const char* const* lines = kSourceLines,
                       int modulo = 100000, const char* marker = nullptr);

// The file named by NUVK_BENCH_INPUT, when set, stands in for the generated 100 MB texts, so that
// a run can be measured on a text of one's choosing (searches need the one marked line of
// search_bench in it). Null when unset; the program ends when the file is not `size` bytes.
const char* input_file(int64_t size);
// The whole of input_file(size), or an empty string when it is unset.
std::string read_input(int64_t size);
// English prose of about `size` bytes: words of the system's American list in sentences of
// twelve, one word in fifty with two letters swapped (a typo to mark), the same for every run.
std::string english_prose(int64_t size);

class NuvWidget;
// The file converted and inserted as loading does, into a new widget without undo records or
// colouring; exits when it cannot be read or loaded.
NuvWidget* load_file_into_widget(const char* path);

// A home directory of the benchmark's own, made on first use and removed at exit; the widgets
// are given it, so that their undo logs go there.
const std::string& bench_home();

// Removes a directory tree the benchmark made, and says so when it cannot.
void remove_tree(const std::string& dir);

class NuvMode;
// A mode of the built-in startup file, read once (its syntax errors do not end the program);
// exits when there is no such mode.
NuvMode* builtin_mode(const char* name);
