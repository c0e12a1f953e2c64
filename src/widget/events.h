#pragma once

#include "core/modes/option_values.h"   // EventOptions

// What a pane's event handling keeps from one event to the next; only the handling reads it.
struct EventState {
  int last_event = 0;
  bool swallow_release = false;             // the press only gave focus
  int press_x = 0, press_y = 0;             // a right press, for panning
  bool drop_pending = false;                // the next paste carries dropped file names
};
