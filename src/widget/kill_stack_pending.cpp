#include "widget/nuv_widget.h"

// Placeholders until the kill stack is written: compiled out once kill_stack.cpp exists, and
// weak meanwhile, so that the real definitions win and the two never collide at link time.
#if !__has_include("kill_stack.cpp")
__attribute__((weak)) bool NuvWidget::open_kill_stack() { return true; }
__attribute__((weak)) bool NuvWidget::write_killed_block(unsigned char*, int, unsigned char*) {
  return true;
}
#endif
