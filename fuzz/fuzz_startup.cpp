// Any bytes as a startup file: reading it never crashes, never runs without end, leaves the
// include stack empty and at most 64 modes, each with a parent chain that ends. Errors are not
// fatal here (as for macro files), so parsing must go on past each one. Run it with
// -close_fd_mask=2: every error is said on standard error.
#include "fuzz_support.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_lexer.h"
#include "widget/drawing.h"
#include "widget/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string rc = fuzz::path("rc");
  if (!fuzz::write_bytes(rc, data, size)) fuzz::fail("cannot write the startup file");
  // Options point into texts the reset frees: every run starts from the defaults.
  const DrawOptions draw = draw_options;
  const EventOptions events = event_options;
  const PendingOptions pending = pending_options;
  StartupFile::exit_on_syntax = false;
  NuvMode::load_prefs(rc.c_str());
  fuzz::check(StartupFile::sp == 0, "include stack left non-empty");
  fuzz::check(NuvMode::n_modes >= 1 && NuvMode::n_modes <= NuvMode::kMaxModes, "mode count");
  for (int i = 0; i < NuvMode::n_modes; i++) {
    int steps = 0;
    for (NuvMode* m = NuvMode::the_modes[i]; m; m = m->parent)
      fuzz::check(++steps < 10000, "parent chain without end");
  }
  NuvMode::reset_all();
  draw_options = draw;
  event_options = events;
  pending_options = pending;
  return 0;
}
