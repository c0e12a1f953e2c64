#pragma once

// The fixed English text of the manual, in the viewer's HTML subset. Each "%s" is a value
// filled in order ("%%" is a percent sign): the first template's from the global options named
// by kManualOptionNames (closed by null), the second's and third's from mode keys.
extern const char _html_man_1[];
extern const char _html_man_2[];
extern const char _html_man_3[];
extern const char* const kManualOptionNames[];
