#pragma once

// Pointer and key options of the whole process, filled from the start-up file.
struct EventOptions {
  bool select_do_copy = true;               // pointer selections are copied; Shift inverts
  int click_interval = 250;                 // ms
  int shape_timeout = 500;                  // ms
  int wheel_normal = 2, wheel_accel = 2;    // lines per wheel step, without and with Ctrl
  int pop_symbol = 0, pop_emoji = 0;        // key symbol | 0x40000 Ctrl | 0x20000 Shift; 0 off
};
extern EventOptions event_options;
