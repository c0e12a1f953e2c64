#pragma once
// Work that may wait on a lagging disk (an fsync, a writeback, the last close of a large file),
// on a detached thread of its own.
//
// The thread takes no signal (their handlers belong to the event thread) and holds no
// descriptor but the standard ones and those handed to it. A process killed while the disk
// lags is seen dead as soon as its event thread is; it must then have let go of its socket and
// its display already, or the next client would reach the socket of a server that is gone.
#include <functional>
#include <initializer_list>

// The descriptors `handed` are the thread's alone once this returns: closed here, still open
// there. False when no thread could be had: nothing ran and nothing was closed.
bool start_disk_thread(std::function<void()> work, std::initializer_list<int> handed = {});

// Runs `work` on a disk thread and calls `between` every few milliseconds until it is done,
// so that events go on meanwhile; without a thread to be had, `work` runs here. `handed` as
// above: `work` closes them.
void wait_for_disk_thread(std::function<void()> work, const std::function<void()>& between,
                          std::initializer_list<int> handed = {});
