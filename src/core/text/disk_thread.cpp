#include "core/text/disk_thread.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Handover {
  std::mutex lock;
  std::condition_variable changed;
  bool ready = false;         // the thread has its own descriptors, or has to share them
  bool own_table = false;
  bool handed_over = false;   // the starter has let go of those handed
};

// Gives the calling thread a table of descriptors of its own holding 0-2 and `keep` only;
// false when the table stays shared.
bool keep_only(std::vector<int> keep) {
  if (unshare(CLONE_FILES) != 0) return false;
  keep.insert(keep.end(), {0, 1, 2});
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  unsigned from = 0;
  for (int fd : keep) {
    if (fd < 0) continue;
    if ((unsigned)fd > from) close_range(from, (unsigned)fd - 1, 0);
    from = (unsigned)fd + 1;
  }
  close_range(from, UINT_MAX, 0);
  return true;
}

}  // namespace

bool start_disk_thread(std::function<void()> work, std::initializer_list<int> handed) {
  auto h = std::make_shared<Handover>();
  std::vector<int> keep(handed);
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);   // the thread starts with every signal blocked
  try {
    std::thread([h, keep, work = std::move(work)] {
      const bool own = keep_only(keep);
      std::unique_lock<std::mutex> hold(h->lock);
      h->own_table = own;
      h->ready = true;
      h->changed.notify_all();
      h->changed.wait(hold, [&] { return h->handed_over; });
      hold.unlock();
      work();
    }).detach();
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  std::unique_lock<std::mutex> hold(h->lock);
  h->changed.wait(hold, [&] { return h->ready; });
  // A shared table leaves them to the thread's own close.
  if (h->own_table)
    for (int fd : handed) close(fd);
  h->handed_over = true;
  h->changed.notify_all();
  return true;
}

void wait_for_disk_thread(std::function<void()> work, const std::function<void()>& between,
                          std::initializer_list<int> handed) {
  struct Done {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  auto d = std::make_shared<Done>();
  auto run = std::make_shared<std::function<void()>>(std::move(work));
  if (!start_disk_thread([d, run] {
        (*run)();
        std::lock_guard<std::mutex> hold(d->lock);
        d->done = true;
        d->changed.notify_all();
      }, handed)) {
    (*run)();
    return;
  }
  std::unique_lock<std::mutex> hold(d->lock);
  while (!d->changed.wait_for(hold, std::chrono::milliseconds(5), [&] { return d->done; })) {
    hold.unlock();
    between();
    hold.lock();
  }
}
