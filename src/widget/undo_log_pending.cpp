#include "widget/nuv_widget.h"

// Placeholders until the undo log is written: compiled out once undo_log.cpp exists, and weak
// meanwhile, so that the real definitions win and the two never collide at link time.
#if !__has_include("undo_log.cpp")
__attribute__((weak)) void NuvWidget::open_undo_log() {}
__attribute__((weak)) void NuvWidget::close_undo_log() {}
__attribute__((weak)) void NuvWidget::undo_write_block(int, int, const unsigned char*, int,
                                                       const unsigned char*) {}
#endif
