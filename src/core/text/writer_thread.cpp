#include "core/text/writer_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/text/disk_thread.h"
#include "core/text/safe_write.h"

struct WriterState {
  struct Job {
    std::string path, text;
    mode_t mode = 0;
  };
  std::mutex lock;
  std::condition_variable work, idle;
  std::deque<Job> jobs;
  bool busy = false, started = false;
  std::thread::id id;
  pid_t owner = 0;   // a forked child has no writer thread: it writes and waits for nothing
  // Here rather than on the thread's stack: a child forked during a write still reaches them.
  Job writing;
  SafeWrite out;

  bool forked() const { return started && getpid() != owner; }
  void run();
};

namespace {

// Through a temporary renamed over the file once synced.
bool write_whole_file(SafeWrite& out, const std::string& path, const std::string& text,
                      mode_t mode) {
  const bool ok = out.begin(path.c_str(), mode, nullptr) &&
                  (text.empty() || fwrite(text.data(), 1, text.size(), out.fp) == text.size()) &&
                  out.commit(path.c_str());
  out.abandon();
  return ok;
}

std::mutex states_lock;   // held across a fork, with every writer's own
std::vector<WriterState*> states;

// A fork waits for the writes under way and keeps the next from starting until it is done: the
// child gets no lock held by a thread it does not have (a writer's, the temporaries' list).
// Those posted and not begun stay the parent's.
void hold_for_fork() {
  states_lock.lock();
  for (WriterState* s : states) {
    std::unique_lock<std::mutex> hold(s->lock);
    s->idle.wait(hold, [s] { return !s->busy; });
    hold.release();
  }
}

void release_after_fork() {
  for (WriterState* s : states) s->lock.unlock();
  states_lock.unlock();
}

}  // namespace

void WriterState::run() {
  std::unique_lock<std::mutex> hold(lock);
  id = std::this_thread::get_id();
  for (;;) {
    work.wait(hold, [this] { return !jobs.empty(); });
    writing = std::move(jobs.front());
    jobs.pop_front();
    busy = true;
    hold.unlock();
    // A failure is not told: the next text posted tries again.
    write_whole_file(out, writing.path, writing.text, writing.mode);
    hold.lock();
    writing = Job();
    busy = false;
    idle.notify_all();
  }
}

// Never freed: the thread is detached and may still wait on it while the process exits.
WriterState* WriterThread::state() {
  if (state_) return state_;
  static const bool hooked =
      pthread_atfork(hold_for_fork, release_after_fork, release_after_fork) == 0;
  (void)hooked;
  state_ = new WriterState;
  std::lock_guard<std::mutex> hold(states_lock);
  states.push_back(state_);
  return state_;
}

void WriterThread::post(const std::string& path, std::string text, mode_t mode) {
  WriterState* s = state();
  if (s->forked()) {
    SafeWrite out;
    write_whole_file(out, path, text, mode);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(s->lock);
    bool replaced = false;
    for (WriterState::Job& j : s->jobs)
      if (j.path == path) {
        j.text = std::move(text);
        j.mode = mode;
        replaced = true;
        break;
      }
    if (!replaced) s->jobs.push_back({path, std::move(text), mode});
    if (s->started) {
      s->work.notify_one();
      return;
    }
    s->owner = getpid();
    s->started = start_disk_thread([s] { s->run(); });
    if (s->started) return;
  }
  // No thread to be had: what was posted is written here, in order.
  for (;;) {
    WriterState::Job j;
    {
      std::lock_guard<std::mutex> hold(s->lock);
      if (s->jobs.empty()) return;
      j = std::move(s->jobs.front());
      s->jobs.pop_front();
    }
    SafeWrite out;
    write_whole_file(out, j.path, j.text, j.mode);
  }
}

void WriterThread::wait() {
  if (!state_) return;
  WriterState* s = state_;
  if (s->forked()) return;
  std::unique_lock<std::mutex> hold(s->lock);
  if (s->started && std::this_thread::get_id() == s->id) return;
  s->idle.wait(hold, [s] { return s->jobs.empty() && !s->busy; });
}

bool WriterThread::write_now(const std::string& path, const std::string& text, mode_t mode) {
  wait();
  SafeWrite out;
  return write_whole_file(out, path, text, mode);
}
