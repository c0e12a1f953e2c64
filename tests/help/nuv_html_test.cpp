/*
 * Drives the NuvHTML viewer through its handle method, setting the toolkit's event globals for
 * keys and clicks as the toolkit would. Viewer keeps the page text next to the widget and finds
 * laid-out words so that tests can click them and measure their place. Hooked records each link
 * passed to the static setting-link hook. Tests that install the hook clear it again at the end,
 * so later tests run without one.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <string>
#include <vector>

#include "../core/startup_fixture.h"
#include "help/nuv_html.h"

// The viewer driven through its event handler, as the toolkit would.

namespace {

struct Viewer {
  // The view is 300 pixels high, and the scroll positions expected below are derived from that
  // height.
  NuvHTML v{0, 0, 400, 300};
  std::string text;
  explicit Viewer(const std::string& html) { load(html); }
  void load(const std::string& html) {
    text = html;
    // set_html is given a pointer into text, which lives as long as the Viewer.
    v.set_html(&text[0]);
  }
  void key(int sym) {
    Fl::e_keysym = sym;
    Fl::e_state = 0;
    v.handle(FL_KEYBOARD);
  }
  void click(const HtmlBlock& b) {
    Fl::e_x = v.x() + b.x + 1;
    // The point comes from the block's place less the current scroll, so the click lands on the
    // word as it is now shown.
    Fl::e_y = v.y() + b.y - v.topline() - 1;
    // FL_Button + 1 is the left button. A push followed by a release makes one click.
    Fl::e_keysym = FL_Button + 1;
    Fl::e_state = 0;
    v.handle(FL_PUSH);
    v.handle(FL_RELEASE);
  }
  const HtmlBlock& word(const std::string& w) const {
    const HtmlPage& p = v.page();
    for (const HtmlBlock& b : p.elements)
      if (b.kind == kHtmlWord && std::string(p.text_of(b), b.len) == w) return b;
    // After the failure is recorded, a static empty block is returned so that the caller still
    // gets a reference.
    static HtmlBlock none;
    ADD_FAILURE() << "no word " << w;
    return none;
  }
  // Distance of a word's top from the view's top.
  int below_top(const std::string& w) const { return word(w).top() - v.topline(); }
};

// The "far" anchor follows 150 lines, and "needle" follows 150 more, with 150 lines after it, so
// both lie far outside the first view.
std::string long_page() {
  std::string html = "<html><body><a href=#far>go</a> <a href=#$@pdf_fontsize>size</a><p>";
  for (int i = 0; i < 150; i++) html += "line " + std::to_string(i) + "<br>\n";
  html += "<a name=far></a>target<br>";
  for (int i = 0; i < 150; i++) html += "more<br>\n";
  html += "needle<br>";
  for (int i = 0; i < 150; i++) html += "end<br>\n";
  return html + "</body></html>";
}

struct Hooked {
  std::vector<std::string> links;
  // Appends each link in the order the viewer passes them.
  static void hook(NuvHTML*, const char* link, void* data) {
    ((Hooked*)data)->links.push_back(link);
  }
};

}  // namespace

TEST(NuvHtmlViewer, KeysNeverScrollAShortPage) {
  Viewer view("<html><body>short page</body></html>");
  for (int sym : {FL_End, FL_Page_Down, FL_Down, FL_Home, FL_Up}) {
    view.key(sym);
    EXPECT_EQ(view.v.topline(), 0) << sym;
  }
  Fl::e_dy = 5;
  view.v.handle(FL_MOUSEWHEEL);
  EXPECT_EQ(view.v.topline(), 0);

  Viewer empty("");
  empty.key(FL_End);
  EXPECT_EQ(empty.v.topline(), 0);
}

TEST(NuvHtmlViewer, KeysScrollALongPageWithinIt) {
  Viewer view(long_page());
  int total = view.v.page().total_height;
  view.key(FL_End);
  // End scrolls to the page height minus the view height plus 20, and Page Down at that point
  // changes nothing.
  EXPECT_EQ(view.v.topline(), total - 300 + 20);
  view.key(FL_Page_Down);
  EXPECT_EQ(view.v.topline(), total - 300 + 20);
  view.key(FL_Home);
  view.key(FL_Up);
  EXPECT_EQ(view.v.topline(), 0);
  view.key(FL_Page_Down);
  // Page Down from the top moves 280 pixels, 20 less than the view height, and Down adds 20 more.
  EXPECT_EQ(view.v.topline(), 280);
  view.key(FL_Down);
  EXPECT_EQ(view.v.topline(), 300);
}

TEST(NuvHtmlViewer, AnchorClickAndSearchPlaceTheirTargets) {
  Viewer view(long_page());
  view.click(view.word("go"));
  // An anchor reached by a click is placed 14 pixels below the top, and a search match 40 pixels
  // below it.
  EXPECT_EQ(view.below_top("target"), 14);

  view.key(FL_Home);
  char pattern[] = "needle";
  EXPECT_EQ(view.v.search_forward(pattern), 1);
  EXPECT_EQ(view.below_top("needle"), 40);

  char ee[] = "ee";
  view.load("<body>bee</body>");
  // The match is found inside the word "bee" of a page freshly loaded into the same viewer.
  EXPECT_EQ(view.v.search_forward(ee), 1);
}

// A setting link goes to the hook; after the page is made again the clicked link is shown 40
// pixels below the top.
TEST(NuvHtmlViewer, SettingLinksGoToTheHookAndComeBack) {
  Hooked h;
  NuvHTML::setting_link_hook = &Hooked::hook;
  NuvHTML::setting_link_data = &h;
  std::string page = long_page();
  size_t at = page.find("<a name=far>");
  page.insert(at, "<a href=#$$2>chart</a> <a href=#$@tabsize>tabsize</a><br>");
  Viewer view(page);
  view.click(view.word("size"));
  // Scrolls so that the chart link is in view before it is clicked.
  view.v.topline(view.word("chart").top() - 100);
  view.click(view.word("chart"));
  view.click(view.word("tabsize"));
  // The hook gets each link without its '#', in the order of the clicks.
  EXPECT_EQ(h.links, (std::vector<std::string>{"$@pdf_fontsize", "$$2", "$@tabsize"}));

  view.load(page);
  EXPECT_EQ(view.v.topline(), 0);
  // After the page is loaded again, gomark brings back the place of the last clicked link.
  view.v.gomark();
  EXPECT_EQ(view.below_top("tabsize"), 40);

  // While option editing is off, option links do nothing; key charts still open.
  NuvHTML::allow_setting_links = false;
  h.links.clear();
  view.v.topline(0);
  view.click(view.word("size"));
  view.v.topline(view.word("chart").top() - 100);
  view.click(view.word("chart"));
  // With option editing off, only the key-chart link reaches the hook.
  EXPECT_EQ(h.links, std::vector<std::string>{"$$2"});
  NuvHTML::allow_setting_links = true;
  NuvHTML::setting_link_hook = nullptr;
  NuvHTML::setting_link_data = nullptr;
  view.click(view.word("chart"));    // no hook: nothing
}

namespace {

class NuvHtmlModeLinks : public StartupFixture {};

}  // namespace

// A mode key that one mode sets is followed on release, without a menu, with that mode's
// definition; one that no mode sets does nothing.
TEST_F(NuvHtmlModeLinks, OneDefiningModeIsTakenOnRelease) {
  // Only C sets tabsize, and no mode sets wrap_column.
  load("defmode C {\n  suffix: *.c\n  tabsize: 4\n}\ndefmode Py {\n  suffix: *.py\n}\n");
  Hooked h;
  NuvHTML::setting_link_hook = &Hooked::hook;
  NuvHTML::setting_link_data = &h;
  Viewer view("<a href=#$%tabsize>tabsize</a> <a href=#$%wrap_column>wrap</a>");
  view.click(view.word("tabsize"));
  ASSERT_EQ(h.links, std::vector<std::string>{"$%tabsize"});
  // The choice is copied after the tabsize click and before the wrap click.
  NuvHTML::ModeOptionChoice c = NuvHTML::mode_option_choice;
  view.click(view.word("wrap"));
  EXPECT_EQ(h.links.size(), 1u);
  NuvHTML::setting_link_hook = nullptr;
  NuvHTML::setting_link_data = nullptr;
  EXPECT_EQ(c.candidates, 1);
  EXPECT_EQ(c.mode, NuvMode::name2mode("C"));
  EXPECT_EQ(c.line, 3);
  EXPECT_EQ(c.option, ModeKeys::get_mode_option_index("tabsize"));
  ASSERT_NE(c.file, nullptr);
  EXPECT_EQ(std::string(c.file), dir + "/rc");
}
