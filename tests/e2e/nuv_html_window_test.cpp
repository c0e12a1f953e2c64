// The viewer drawn in a real window: every kind of element with search marks, a dark page,
// and a resize that keeps the first visible word at the top.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include <string>

#include "help/nuv_html.h"
#include "shared_display.h"

namespace {

std::string every_element(const char* body) {
  std::string s = std::string("<html>\n<head>\n<title>t</title>\n</head>\n<body ") + body + ">\n";
  for (int i = 0; i < 40; i++)
    s += "<center><font color=#000080 size=5><b>Head " + std::to_string(i) +
         "</b></font></center><p>\nSome <i>italic</i> <tt>mono</tt> <kbd>^X</kbd> "
         "<a href=#a" + std::to_string(i) + ">link text</a> <a href=#$@tabsize>tabsize</a> "
         "<a name=a" + std::to_string(i) + "></a>&lt;e&gt;<br>\n"
         "<ul>\n<li>one e</li>\n<li>two<ol><li>a</li><li>b</li><li>c</li><li>d</li><li>e</li>"
         "<li>f</li><li>g</li><li>h</li><li>i</li><li>j</li></ol></li>\n<li><ul><li>deep<ul>"
         "<li>deeper</li></ul></li></ul></li></ul>\n"
         "<blockquote>quoted e</blockquote><img src=/tmp/none.png>\n<pre>\npre e\n  line 2</pre>\n";
  return s + "</body>\n</html>\n";
}

}  // namespace

TEST(NuvHtmlWindow, DrawsEveryElementAndKeepsTheTopWordOnResize) {
  open_shared_display();
  Fl_Double_Window win(600, 400, "viewer");
  NuvHTML* view = new NuvHTML(0, 0, 600, 400);
  win.end();
  win.resizable(view);
  for (const char* body : {"bgcolor=#ffffff text=#000000", "bgcolor=#000000 text=#ffffff"}) {
    std::string page = every_element(body);
    view->set_html(&page[0]);
    win.show();
    char e[] = "e";
    EXPECT_GT(view->search_forward(e), 40);
    view->navigate(true);
    view->topline(view->page().total_height / 2);
    Fl::flush();
    // The first word shown stays first after a narrower layout.
    const HtmlPage& p = view->page();
    int first = view->first_visible();
    ASSERT_LT(first, p.count());
    std::string word(p.text_of(p.elements[first]), p.elements[first].len);
    win.size(450, 400);
    for (int i = 0; i < 100 && p.laid_width != 450; i++) Fl::wait(0.05);
    ASSERT_EQ(p.laid_width, 450);
    const HtmlBlock& again = p.elements[view->first_visible()];
    EXPECT_EQ(std::string(p.text_of(again), again.len), word);
    EXPECT_EQ(again.top(), view->topline());
    win.size(600, 400);
    for (int i = 0; i < 100 && p.laid_width != 600; i++) Fl::wait(0.05);
    view->set_lift_visibility();
    Fl::flush();
  }
  // An empty page draws its background and no bar.
  char empty[] = "";
  view->set_html(empty);
  view->topline(100);
  Fl::flush();
  EXPECT_EQ(view->topline(), 0);
  win.hide();
}
