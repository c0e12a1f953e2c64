#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/help/doc_images.h"

// The HTML subset of the documentation pages, turned into a flat array of elements in document
// order and laid out in lines, with no display: text is measured through HtmlMeasure, so that a
// page can be parsed, laid out and searched without a toolkit.

// Toolkit font numbers the pages use: the Times family (bit 0 bold, bit 1 italic) and Courier.
constexpr int kHtmlBaseFont = 8;
constexpr int kHtmlCourier = 4;
constexpr int kHtmlCourierBold = 5;

// Colours every viewer shares (0xRRGGBB00): the body's text colour, the background's luminance
// (0 to 1) and the search marks, darker after a page on a dark background.
struct HtmlColours {
  uint32_t foreground = 0;
  double bg_lum = 1.0;
  uint32_t select_colour_cur = 0xff90ff00;
  uint32_t select_colour = 0xffff0000;
};
extern HtmlColours html_colours;

// Text and image metrics; the viewer measures with the toolkit, tests with fixed widths.
class HtmlMeasure {
public:
  virtual ~HtmlMeasure() = default;
  virtual int width(const char* text, int n, int font, int size) = 0;
  virtual int ascent(int font, int size) = 0;     // line height less the descent
  virtual int descent(int font, int size) = 0;
  // Width and height of an embedded image; 0 x 0 when it cannot be decoded.
  virtual void image_size(const DocImage* image, int& w, int& h) = 0;
};

enum HtmlKind : uint8_t {
  kHtmlWord = 2, kHtmlImg = 3, kHtmlBlank = 4, kHtmlBreaker = 6, kHtmlCenter = 7, kHtmlList = 8,
  kHtmlItem = 9, kHtmlBlockQ = 10, kHtmlPreformat = 13
};
enum HtmlLinkKind : uint8_t { kNoLink, kPageLink, kSettingLink };

// One element. Word and Preformat texts live in the page's text store.
struct HtmlBlock {
  int x = 0, y = 0;                         // y: the baseline (a preformat's first line)
  int width = 0, ascent = 0;
  int third = 0;                            // descent; a preformat's total height
  HtmlKind kind = kHtmlWord;
  bool closing = false;                     // the closing form of a structural element
  HtmlLinkKind link_kind = kNoLink;
  int link = -1;                            // page link: target element; setting: settings[]
  int font = kHtmlBaseFont, size = 14;
  uint32_t colour = 0;
  int text = 0, len = 0;                    // in HtmlPage::store
  int number = 0;                           // Breaker: extra space; Item: number; BlockQ: indent
  int depth = 0;                            // Item: list depth (the bullet); Preformat: line height
  int offset = 0;                           // Img: extra height above the image
  const DocImage* image = nullptr;
  int page_off = -1;                        // of its text in the page text, -1 none
  int mark_first = 0, mark_count = 0;       // its search marks in HtmlPage::marks

  int shown_size() const { return (font & 2) ? size + 1 : size; }   // italics one point larger
  int top() const { return y - ascent; }
  int bottom() const { return kind == kHtmlPreformat ? y - ascent + third : y + third; }
  bool is_text() const { return kind == kHtmlWord || kind == kHtmlImg || kind == kHtmlBlank; }
};

// The part of one element that one match covers.
struct HtmlMark {
  int element, start, len, match;
};

class HtmlPage {
public:
  static constexpr int kStackSize = 32;
  static constexpr int kMaxPattern = 256;
  static constexpr int kBarWidth = 12;

  // Parses text (up to its NUL) into elements with base font size font_size; malformed pages
  // are reported on stderr and keep no elements. Sets html_colours' foreground, bg_lum and,
  // on a dark page, the dark search colours. Not laid out yet.
  void parse(const char* text, int font_size);
  // Lines for the given widget width; rebuilds the page text.
  void layout(int widget_width, HtmlMeasure& m);

  // Scrolling over a view of the given height.
  int max_scroll(int view_h) const;         // 0 when the page fits
  int clamp_scroll(int y, int view_h) const;
  // First element whose box reaches below y (bisection), count() when none.
  int first_below(int y) const;
  // Index past the last element whose box may reach above y_end, starting from first.
  int end_above(int first, int y_end) const;

  // Scroll offsets that bring an element's top 40 pixels below the view top, a page link's
  // target 14 pixels below it, and the current match 40 pixels below it when it lies outside
  // the view (else scroll unchanged).
  int element_scroll(int element, int view_h) const;
  int link_scroll(int target, int view_h) const;
  int match_scroll(int scroll, int view_h) const;

  // Search: returns the number of matches; current() is the first at or after element
  // first_visible, else the first. match_top(i): page y of the line holding match i.
  int search(const char* pattern, int first_visible);
  void navigate(bool forward);
  int match_count() const { return (int)matches.size(); }
  int current() const { return current_match; }
  int match_top(int i) const;
  bool mark_is_current(const HtmlMark& k) const { return k.match == current_match; }

  int count() const { return (int)elements.size(); }
  const char* text_of(const HtmlBlock& b) const { return store.data() + b.text; }
  const std::string& page_text() const { return text; }

  std::vector<HtmlBlock> elements;
  std::vector<std::string> settings;        // texts of the setting links ("$@...", "$%...", "$$N")
  std::vector<HtmlMark> marks;              // sorted by element
  std::string store;                        // Word and Preformat texts
  uint32_t background = 0xffffff00;
  int base_size = 14;                       // font size of the page's plain text
  int laid_width = -1;                      // widget width at the last layout
  int total_height = 0;

private:
  friend class HtmlParser;
  std::string text;                         // the page text search runs over
  std::vector<int> bottom_max;              // running maximum of the element bottoms
  std::vector<int> top_min;                 // minimum of the element tops from here to the end
  std::vector<int> matches;                 // first mark of each match
  int current_match = -1;
  void convert();
};
