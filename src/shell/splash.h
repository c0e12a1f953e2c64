#pragma once

// The border-less splash window shown while the server starts, centred on the current screen;
// hidden by splash_handler after 3 s.
void show_splash();
void splash_handler(void*);
