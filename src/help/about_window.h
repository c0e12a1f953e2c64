#pragma once

class Fl_Widget;
class Fl_Window;

// Shows the About window, built once; `centred` non-null: centred on the screen, else placed by
// the window system. Its status line is emptied each time.
void about_cb(Fl_Widget* widget, void* centred);
// Shows the credits window, built once.
void credits_cb(Fl_Widget* widget, void* data);
// The credits: who made the program, then the versions of the toolkit and of the PDF library.
const char* credits_text();
Fl_Window* about_window();     // null until shown once
Fl_Window* credits_window();
