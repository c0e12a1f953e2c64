#pragma once
// Steps that answer a prompt: each runs on a timer inside the prompt's own loop, 10 ms after
// the one before.
#include <FL/Fl.H>

#include <functional>
#include <utility>
#include <vector>

class DialogScript {
public:
  DialogScript() = default;
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;
  ~DialogScript() { Fl::remove_timeout(tick, this); }
  DialogScript& add(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void start() { Fl::add_timeout(0.01, tick, this); }
  bool done() const { return next_ >= steps_.size(); }

private:
  static void tick(void* data) {
    DialogScript* s = static_cast<DialogScript*>(data);
    if (s->next_ >= s->steps_.size()) return;
    s->steps_[s->next_++]();
    if (s->next_ < s->steps_.size()) Fl::repeat_timeout(0.01, tick, data);
  }
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
};
