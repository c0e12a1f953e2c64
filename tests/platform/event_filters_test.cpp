#include <gtest/gtest.h>

#include <string>

#include "platform/event_filters.h"

namespace {

std::string seen;   // the filters an event went through, top first

int guard(int e, Fl_Window* w) {
  seen += "g";
  return pass_event_on(e, w);
}
int work(int e, Fl_Window* w) {
  seen += "w";
  return pass_event_on(e, w);
}
int prompt(int, Fl_Window*) {
  seen += "p";
  return 1;
}

// What the toolkit's installed filter does with one event.
std::string through() {
  seen.clear();
  if (Fl_Event_Dispatch top = Fl::event_dispatch()) top(FL_NO_EVENT, nullptr);
  return seen;
}

}  // namespace

TEST(EventFilters, TopIsInstalledAndPassesDown) {
  push_event_filter(guard);
  push_event_filter(work);
  EXPECT_EQ(through(), "wg");
  push_event_filter(prompt);
  EXPECT_EQ(through(), "p");
  pop_event_filter(prompt);
  EXPECT_EQ(through(), "wg");
  pop_event_filter(work);
  pop_event_filter(guard);
  EXPECT_EQ(Fl::event_dispatch(), nullptr);
}

// Work that ends while a prompt opened over it still waits: the prompt keeps the top, and once
// it goes the work's filter does not come back.
TEST(EventFilters, OneLeftFromBeneathStaysGone) {
  push_event_filter(guard);
  push_event_filter(work);
  push_event_filter(prompt);
  pop_event_filter(work);
  EXPECT_EQ(through(), "p");
  pop_event_filter(prompt);
  EXPECT_EQ(through(), "g");
  pop_event_filter(guard);
}

// Prompts of two windows push the same filter one inside the other.
TEST(EventFilters, TheSameFilterTwice) {
  push_event_filter(work);
  push_event_filter(work);
  EXPECT_EQ(through(), "ww");
  {
    ScopedEventFilter p(prompt);
    EXPECT_EQ(through(), "p");
  }
  pop_event_filter(work);
  EXPECT_EQ(through(), "w");
  pop_event_filter(work);
  EXPECT_EQ(Fl::event_dispatch(), nullptr);
}

// A filter's handling runs a loop of its own (a slice of work lets events through): the events
// in it start from the top, and the outer one goes on down from where it was.
TEST(EventFilters, EventsInsideAFilterStartFromTheTop) {
  Fl_Event_Dispatch nesting = [](int e, Fl_Window* w) {
    seen += "n";
    if (seen.size() == 1) Fl::event_dispatch()(e, w);
    return pass_event_on(e, w);
  };
  push_event_filter(guard);
  push_event_filter(work);
  push_event_filter(nesting);
  EXPECT_EQ(through(), "nnwgwg");
  pop_event_filter(nesting);
  pop_event_filter(work);
  pop_event_filter(guard);
}
