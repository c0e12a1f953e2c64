#pragma once
#include <FL/Fl.H>

// The toolkit's timeouts, idle callbacks and file descriptors, whose callbacks see every
// buffer's text whole (TextBuffer::make_all_whole) as events do: what runs between events need
// not remember it. Use Fl:: directly only for a callback that reads the text piece by piece or
// only when it acts while keys are typed (the colouring and spelling slices, the keys held back,
// the project check, the server's requests), where making it whole would copy a large file at
// every call.
namespace whole_text {
void add_timeout(double seconds, Fl_Timeout_Handler cb, void* data = nullptr);
// Only from within the callback of a timeout that is ending.
void repeat_timeout(double seconds, Fl_Timeout_Handler cb, void* data = nullptr);
// data null: every timeout of cb, as the toolkit does.
void remove_timeout(Fl_Timeout_Handler cb, void* data = nullptr);
bool has_timeout(Fl_Timeout_Handler cb, void* data = nullptr);
void add_idle(Fl_Idle_Handler cb, void* data = nullptr);
void remove_idle(Fl_Idle_Handler cb, void* data = nullptr);
bool has_idle(Fl_Idle_Handler cb, void* data = nullptr);
void add_fd(int fd, int when, Fl_FD_Handler cb, void* data = nullptr);
void remove_fd(int fd);
}  // namespace whole_text
