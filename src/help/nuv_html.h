#pragma once
#include <FL/Fl_Widget.H>

#include <cstdint>

#include "core/help/html_page.h"

class NuvMode;

// The documentation viewer: shows one page of the HTML subset (help/html_page.h) with its own
// thin scroll bar that shows while the page moves or the pointer nears the right edge, follows
// page links and hands setting links to the help window, and searches the page text.
class NuvHTML : public Fl_Widget {
public:
  NuvHTML(int x, int y, int w, int h);
  ~NuvHTML() override;

  // Parses and lays out a page at the help font size; the scroll goes back to the top. The
  // element under the pointer that was last clicked, or else the first visible one, is kept
  // for gomark().
  void set_html(char* text);
  void layout();
  // Scrolls so that the page line at y is at the top (clamped), shows the bar and redraws.
  void topline(int y);
  int topline() const { return scroll; }
  // After set_html: the remembered element again, 40 pixels below the top; then forgets it.
  void gomark();
  // Number of matches of pattern in the page text; the current one is brought into view.
  int search_forward(char* pattern);
  void navigate(bool forward);
  // Takes the lift's always-visible option.
  void set_lift_visibility();

  // Set by the key-explanation window: Return or ^G hide the window, the rest goes to the
  // toolkit.
  bool key_window = false;
  // Font size of the plain text; 0: the help font size option.
  int text_size = 0;

  const HtmlPage& page() const { return page_; }
  int first_visible() const;

  // References to html_colours, shared by every viewer. Each page sets foreground from its
  // body's text colour (black when absent) and the search colours from its background.
  static uint32_t& select_colour;
  static uint32_t& select_colour_cur;
  static uint32_t& foreground;
  static double& bg_lum;

  // Setting links ("$@NAME", "$%KEY", "$$N") are handed to the help window, which owns the
  // option editors and the key charts. Nothing happens when no hook is set.
  static void (*setting_link_hook)(NuvHTML* viewer, const char* link, void* data);
  static void* setting_link_data;
  // For a "$%KEY" link: the mode chosen (or the only one that sets the key), filled just before
  // the hook is called.
  struct ModeOptionChoice {
    NuvMode* mode = nullptr;
    int option = -1;                        // row in the mode-key table
    const char* file = nullptr;
    int line = 0;
    int candidates = 0;                     // modes that set the key
  };
  static ModeOptionChoice mode_option_choice;
  // Whether "$@" and "$%" links are live (drawn and followed); the option editors clear it
  // while the startup file is edited by hand.
  static bool allow_setting_links;

  void draw() override;
  int handle(int event) override;
  void button_pressed(int button, int x, int y);
  void button_released(int button, int x, int y);
  void mouse_drag(int button, int x, int y);

private:
  HtmlPage page_;
  int scroll = 0;
  int first_visible_ = 0;                   // found by the last draw
  int mark_element = -1;                    // remembered for gomark, -1 none
  int hover = -1;                           // element with a link under the pointer
  int pressed = -1;                         // link element pressed
  bool bar_shown = false;
  bool bar_always = false;
  int fade = 0;                             // 0-150
  static int thumb_state;                   // all viewers: 0 normal, 1 pointer away, 2 dragging
  void scroll_to(int y);
  void show_bar();
  void bring_match_into_view();
  int element_at(int x, int y) const;
  void draw_element(const HtmlBlock& b);
  void draw_marks(const HtmlBlock& b, const char* text, int n, int x0, int y_top, int h);
  void draw_bar();
  void bar_geometry(int& bx, int& by, int& bh, int& thumb_y, int& thumb_len) const;
  void drag_to(int ey);
  void follow_link(int element, bool on_press);
  static void bar_timeout(void* data);
};
