#include "widget/dispatch_state.h"
#include "widget/drawing.h"
#include "widget/events.h"

// The option structures of display-side concerns, defined with the option table that fills
// them, so that reading a startup file needs no display.
DrawOptions draw_options;
EventOptions event_options;
EditOptions edit_options;
