#pragma once
#include <FL/Fl.H>

// The toolkit holds one event filter; the process's filters stack up behind it (the gap guard
// at the bottom, the filter of a long piece of work or of a waiting prompt on top) and each
// event goes to the top one, which may hand it on down. A filter goes out where it stands, so
// that one left while another was pushed over it cannot come back when that one goes.
void push_event_filter(Fl_Event_Dispatch filter);
void pop_event_filter(Fl_Event_Dispatch filter);   // the topmost push of `filter`

// Called by a filter: hands the event to the filter beneath it (the toolkit's handling when
// none).
int pass_event_on(int event, Fl_Window* window);

// A filter for the span of a scope: a prompt or a dialog waiting for its answer.
class ScopedEventFilter {
public:
  explicit ScopedEventFilter(Fl_Event_Dispatch filter) : filter_(filter) { push_event_filter(filter); }
  ~ScopedEventFilter() { pop_event_filter(filter_); }
  ScopedEventFilter(const ScopedEventFilter&) = delete;
  ScopedEventFilter& operator=(const ScopedEventFilter&) = delete;

private:
  Fl_Event_Dispatch filter_;
};
