#include "platform/event_filters.h"

#include <vector>

namespace {

std::vector<Fl_Event_Dispatch> filters;
// The place in `filters` of the filter an event is with; events run inside its handling
// (a nested loop) start again from the top.
size_t running = 0;

int call(size_t at, int event, Fl_Window* window) {
  if (at == 0) return Fl::handle_(event, window);
  const size_t outer = running;
  running = at;
  const int r = filters[at - 1](event, window);
  running = outer;
  return r;
}

int from_top(int event, Fl_Window* window) { return call(filters.size(), event, window); }

void install() { Fl::event_dispatch(filters.empty() ? nullptr : from_top); }

}  // namespace

void push_event_filter(Fl_Event_Dispatch filter) {
  filters.push_back(filter);
  install();
}

void pop_event_filter(Fl_Event_Dispatch filter) {
  for (size_t i = filters.size(); i-- > 0;)
    if (filters[i] == filter) {
      filters.erase(filters.begin() + (long)i);
      break;
    }
  install();
}

int pass_event_on(int event, Fl_Window* window) {
  // The filter may have left the stack while it held the event: what was beneath it still is.
  size_t at = running <= filters.size() ? running : filters.size() + 1;
  return call(at > 0 ? at - 1 : 0, event, window);
}
