#include "core/modes/option_values.h"

// The option structures of display-side concerns, defined with the option table that fills
// them, so that reading a startup file needs no display.
DrawOptions draw_options;
EventOptions event_options;
EditOptions edit_options;
