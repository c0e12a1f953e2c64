#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/help/html_page.h"

namespace {

// Every byte 7 pixels wide; ascent 4/5 and descent 1/5 of the size.
class FixedMeasure : public HtmlMeasure {
public:
  int width(const char*, int n, int, int) override { return 7 * n; }
  int ascent(int, int size) override { return size - size / 5; }
  int descent(int, int size) override { return size / 5; }
  void image_size(const DocImage*, int& w, int& h) override { w = h = 0; }
};

const int kSize = 14;

struct Parsed {
  HtmlPage page;
  std::string err;
};

void parse(HtmlPage& page, const std::string& html, int width = 400, std::string* err = nullptr) {
  FixedMeasure m;
  testing::internal::CaptureStderr();
  page.parse(html.c_str(), kSize);
  page.layout(width, m);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
}

std::vector<std::string> words(const HtmlPage& p) {
  std::vector<std::string> out;
  for (const HtmlBlock& b : p.elements)
    if (b.kind == kHtmlWord || b.kind == kHtmlPreformat) out.emplace_back(p.text_of(b), b.len);
  return out;
}

const HtmlBlock* word(const HtmlPage& p, const std::string& w) {
  for (const HtmlBlock& b : p.elements)
    if (b.kind == kHtmlWord && std::string(p.text_of(b), b.len) == w) return &b;
  return nullptr;
}

// A page with every construct of the subset, about 3 KB.
std::string sample_page() {
  std::string s =
      "<html>\n<head>\n<title>Sample</title>\n</head>\n<body bgcolor=#ffffff text=#000000>\n"
      "<a name=top></a><center><font color=#000080 size=5><b>Title</b></font></center><p>\n";
  for (int i = 0; i < 6; i++) {
    s += "<a name=s" + std::to_string(i) + "></a><font size=+1><i>Section " +
         std::to_string(i) + "</i></font><br>\n"
         "Text with <tt>code</tt>, <kbd>^X^F</kbd> &lt;tag&gt; &amp; &le; &ge; &#63; &nbsp;x "
         "<a href=#top>back</a> <a href=#$@pdf_fontsize>pdf_fontsize</a> "
         "<a href=#$%tabsize>tabsize</a> <a href=#$$2>C</a><p>\n"
         "<ul>\n<li>one</li>\n<li>two<ol><li>a</li><li>b</li></ol></li>\n</ul>\n"
         "<blockquote offset=20>quoted <blockquote>deeper</blockquote> back</blockquote>\n"
         "<img src=/tmp/nothing.png offset=4>\n<pre>\nline 1\n  line 2</pre>\n"
         "<table><tr><td>cell</td></tr></table>\n";
  }
  s += "</body>\n</html>\n";
  return s;
}

}  // namespace

// The program's own page shape: white space around every structural tag.
TEST(HtmlParse, DarkPageWithWhiteSpaceAroundStructuralTags) {
  HtmlPage p;
  std::string err;
  parse(p,
        "<html>\n<head>\n<title>t</title>\n</head>\n<body bgcolor=#000000>\nA\n</body>\n"
        "</html>\n",
        400, &err);
  EXPECT_EQ(err, "");
  ASSERT_EQ(p.count(), 1);
  EXPECT_EQ(words(p), std::vector<std::string>{"A"});
  EXPECT_EQ(html_colours.select_colour_cur, 0x8a4e8a00u);
  EXPECT_EQ(html_colours.select_colour, 0x70700000u);
  EXPECT_LT(html_colours.bg_lum, 0.4);

  parse(p, "<body bgcolor=#000000><font color=#aa0000>red</font> <font color=#123456>x</font>");
  EXPECT_EQ(word(p, "red")->colour, 0xff505000u);      // made readable on the dark page
  EXPECT_EQ(word(p, "x")->colour, 0x12345600u);        // not one of the page colours

  // A light page after a dark one: light marks again, colours as written.
  parse(p, "<body bgcolor=#ffffff><font color=#aa0000>red</font>");
  EXPECT_EQ(word(p, "red")->colour, 0xaa000000u);
  EXPECT_EQ(html_colours.select_colour_cur, 0xff90ff00u);
  EXPECT_EQ(html_colours.select_colour, 0xffff0000u);
}

TEST(HtmlParse, TokensToElements) {
  struct Case {
    const char* html;
    std::vector<std::string> words;
    int elements;
  };
  const Case cases[] = {
      {"&lt;b&gt;", {"<b>"}, 1},
      {"a b c", {"a", "b", "c"}, 5},
      {"<pre>\na  b</pre>", {"a  b"}, 1},
      {"<pre>a\n</pre>", {"a\n"}, 1},
      {"&bogus;x &amp;&#63;", {"bogus;x", "&?"}, 3},     // an unknown entity loses its '&'
      {"&le;&ge;&nbsp;", {"\xe2\x89\xa4\xe2\x89\xa5 "}, 1},
      {"<b>bold</b> <i>it</i>", {"bold", "it"}, 3},
      {"<unknown attr=1>x</unknown> <table><tr><td>y", {"x", "y"}, 3},
      {"a<br>b<p>c", {"a", "b", "c"}, 5},
      {"stray > here", {"stray", "here"}, 4},
  };
  for (const Case& c : cases) {
    HtmlPage p;
    std::string err;
    parse(p, c.html, 400, &err);
    EXPECT_EQ(words(p), c.words) << c.html;
    EXPECT_EQ(p.count(), c.elements) << c.html;
    EXPECT_EQ(err, "") << c.html;
  }
}

// Entities: every named one of HTML 4, numeric ones in decimal or hex (a ';' optional), one
// that names no character: in each case the text the viewer shows.
TEST(HtmlParse, NamedAndNumericEntities) {
  struct Case {
    const char* html;
    const char* shown;
  };
  const Case cases[] = {
      {"&copy;", "\xC2\xA9"},
      {"&#60;", "<"},
      {"&#x3C;&#X3c;", "<<"},
      {"&#169 2026", "\xC2\xA9 2026"},
      {"&eacute;t&eacute; &Eacute;", "\xC3\xA9t\xC3\xA9 \xC3\x89"},
      {"&euro;&mdash;&hellip;&ldquo;&rdquo;", "\xE2\x82\xAC\xE2\x80\x94\xE2\x80\xA6\xE2\x80\x9C\xE2\x80\x9D"},
      {"&alpha;&Omega;&thetasym;&diams;", "\xCE\xB1\xCE\xA9\xCF\x91\xE2\x99\xA6"},
      {"&#128512;", "\xF0\x9F\x98\x80"},
      {"&#0;&#xD800;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&nbsp;x&#160;y", " x y"},
      {"&amp;lt; &lt;&gt;", "&lt; <>"},
      {"&bogus;x &COPY;", "bogus;x COPY;"},   // no character: the '&' is dropped
      {"&#; a&", "#; a"},
  };
  for (const Case& c : cases) {
    HtmlPage p;
    std::string err;
    parse(p, c.html, 4000, &err);
    EXPECT_EQ(p.page_text(), c.shown) << c.html;
    EXPECT_EQ(err, "") << c.html;
  }
}

// Words of separate blocks keep a blank between them; inline tags join; style sheets, scripts
// and comments show nothing.
TEST(HtmlParse, BlocksStyleSheetsAndScripts) {
  struct Case {
    const char* html;
    const char* shown;
  };
  const Case cases[] = {
      {"<div>a</div><div>b</div>", "a b"},
      {"<table><tr><td>x</td><td>y</td></tr><tr><td>z</td></tr></table>", "x y z"},
      {"<h1>Title</h1>Text<DIV>more</DIV>", "Title Text more"},
      {"a<b>b</b><i>c</i>d", "abcd"},
      {"<style>p { color: red }</style>x", "x"},
      {"<html><head><title>T</title><style type=text/css>\nbody { margin: 0 }\n</style></head>"
       "<body>shown</body></html>", "shown"},
      {"<SCRIPT type=text/javascript>if (a < b && c > d) go();</SCRIPT>y", "y"},
      {"<!-- a <b>comment</b> -->z<!---->w", "zw"},
      {"<styles>w</styles>", "w"},
      {"<style>never closed", ""},
  };
  for (const Case& c : cases) {
    HtmlPage p;
    std::string err;
    parse(p, c.html, 4000, &err);
    EXPECT_EQ(p.page_text(), c.shown) << c.html;
  }
}

TEST(HtmlParse, FontsAndStacks) {
  HtmlPage p;
  parse(p, "<font size=1><font size=2>big</font>mid</font>base <b>b<i>bi</i></b> <tt>t<b>tb</b></tt>"
           "<kbd>k</kbd>");
  EXPECT_EQ(word(p, "big")->size, kSize + 3);
  EXPECT_EQ(word(p, "mid")->size, kSize + 1);
  EXPECT_EQ(word(p, "base")->size, kSize);
  EXPECT_EQ(word(p, "b")->font, kHtmlBaseFont | 1);
  EXPECT_EQ(word(p, "bi")->font, kHtmlBaseFont | 3);
  EXPECT_EQ(word(p, "t")->font, kHtmlCourier);
  EXPECT_EQ(word(p, "tb")->font, kHtmlCourier | 1);
  EXPECT_EQ(word(p, "k")->font, kHtmlCourierBold);

  // Deeper than the stacks and more closings than openings: no fault, sizes stay sane.
  std::string deep;
  for (int i = 0; i < 100; i++) deep += "<font size=1><tt><ol>";
  deep += "deep";
  for (int i = 0; i < 300; i++) deep += "</font></tt></ol>";
  deep += "after <font size=-999>tiny</font>";
  parse(p, deep);
  EXPECT_EQ(word(p, "deep")->size, kSize + 100);
  EXPECT_GE(word(p, "tiny")->size, 1);
  EXPECT_EQ(word(p, "after")->font, kHtmlBaseFont);
}

TEST(HtmlParse, LinksAndAnchors) {
  HtmlPage p;
  parse(p, "<a href=#none>x</a> <a href=>e</a> <a href=#>h</a> <a href=#t>to</a> "
           "<a href=#$@pdf_fontsize>s</a> <a href=#$$3>m</a> <a name=t></a>target");
  EXPECT_EQ(word(p, "x")->link_kind, kNoLink);
  EXPECT_EQ(word(p, "e")->link_kind, kNoLink);
  EXPECT_EQ(word(p, "h")->link_kind, kNoLink);
  ASSERT_EQ(word(p, "to")->link_kind, kPageLink);
  EXPECT_EQ(&p.elements[word(p, "to")->link], word(p, "target"));
  ASSERT_EQ(word(p, "s")->link_kind, kSettingLink);
  EXPECT_EQ(p.settings[word(p, "s")->link], "$@pdf_fontsize");
  EXPECT_EQ(p.settings[word(p, "m")->link], "$$3");
}

TEST(HtmlParse, MalformedPagesAreReportedAndEmpty) {
  struct Case {
    const char* html;
    const char* err;
    int elements;
  };
  const Case cases[] = {
      {"<html><body>x</body></html>junk", "syntax error\n", 0},
      {"<head><title>t</title>x", "No </head>...\n", 1},
      {"", "", 0},
      {"<html>\n<body>\n</body>\n</html>\n", "", 0},
  };
  for (const Case& c : cases) {
    HtmlPage p;
    std::string err;
    parse(p, c.html, 400, &err);
    EXPECT_EQ(err, c.err) << c.html;
    EXPECT_EQ(p.count(), c.elements) << c.html;
  }
}

// Pages cut anywhere (the key window cuts long pages) and random bytes: no fault, no read past
// the text (the sanitizers watch).
TEST(HtmlParse, EveryPrefixAndRandomBytes) {
  std::string page = sample_page();
  HtmlPage p;
  FixedMeasure m;
  testing::internal::CaptureStderr();
  for (size_t n = 0; n <= page.size(); n++) {
    std::string cut = page.substr(0, n);
    p.parse(cut.c_str(), kSize);
    p.layout(300, m);
    p.search("e", 0);
  }
  std::mt19937 rng(7);
  const char alphabet[] = "<>/&;#=$@% \n\tabehilnoprtu0123456789";
  for (int round = 0; round < 2000; round++) {
    std::string s;
    int n = rng() % 200;
    for (int i = 0; i < n; i++)
      s += round % 2 ? (char)(1 + rng() % 255) : alphabet[rng() % (sizeof alphabet - 1)];
    p.parse(s.c_str(), kSize);
    p.layout(100 + rng() % 400, m);
    p.search("a", 0);
  }
  testing::internal::GetCapturedStderr();
  parse(p, page);
  EXPECT_GT(p.count(), 100);
}

TEST(HtmlLayout, LinesIndentsAndPreformattedHeights) {
  HtmlPage p;
  // Width 400: right limit 382, so 15 words of 3 bytes + blanks do not fit on one line.
  std::string many;
  for (int i = 0; i < 30; i++) many += "abc ";
  parse(p, many);
  int lines = 0, last_y = -1;
  for (const HtmlBlock& b : p.elements)
    if (b.kind == kHtmlWord) {
      EXPECT_LE(b.x + b.width, 400 - 18);
      if (b.y != last_y) lines++, last_y = b.y;
    }
  EXPECT_GT(lines, 1);
  EXPECT_EQ(p.elements[0].x, 6);

  // Nested block quotes give back each indent they added.
  parse(p, "<blockquote offset=10>a<blockquote>b</blockquote>c</blockquote>d");
  EXPECT_EQ(word(p, "a")->x, 16);
  EXPECT_EQ(word(p, "b")->x, 56);
  EXPECT_EQ(word(p, "c")->x, 16);
  EXPECT_EQ(word(p, "d")->x, 6);

  // A block without final newline still counts its last line.
  FixedMeasure m;
  int lh = m.ascent(kHtmlCourier, kSize) + m.descent(kHtmlCourier, kSize);
  for (auto [text, n] : std::vector<std::pair<const char*, int>>{
           {"<pre>a\nb</pre>", 2}, {"<pre>a\nb\n</pre>", 2}, {"<pre>\na</pre>", 1}, {"<pre></pre>", 0}}) {
    parse(p, text);
    ASSERT_EQ(p.count(), 1);
    EXPECT_EQ(p.elements[0].third, n * lh) << text;
    parse(p, std::string(text) + "after");
    EXPECT_GE(word(p, "after")->top(), p.elements[0].bottom()) << text;
  }

  // Centred text moves right by half the room left.
  parse(p, "<center>ab</center>");
  EXPECT_EQ(word(p, "ab")->x, 6 + (382 - 6 - 14) / 2);
}

TEST(HtmlSearch, CountsAndMarks) {
  HtmlPage p;
  parse(p, "bee <b>see</b> a b<pre>\nee\ntree</pre>");
  struct Case {
    const char* pattern;
    int matches;
  };
  const Case cases[] = {{"ee", 4}, {" \tee  ", 4}, {"e", 8}, {"a b", 1}, {"zz", 0}, {"  ", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(p.search(c.pattern, 0), c.matches) << c.pattern;

  parse(p, "bee");
  EXPECT_EQ(p.search("ee", 0), 1);
  ASSERT_EQ(p.marks.size(), 1u);
  EXPECT_EQ(p.marks[0].start, 1);
  EXPECT_EQ(p.marks[0].len, 2);

  // A match across words marks each element it covers.
  parse(p, "xa by");
  ASSERT_EQ(p.search("a b", 0), 1);
  ASSERT_EQ(p.marks.size(), 3u);
  EXPECT_EQ(p.elements[0].mark_count, 1);
  EXPECT_EQ(p.elements[1].mark_count, 1);
  EXPECT_EQ(p.marks[2].len, 1);

  EXPECT_EQ(p.search(std::string(300, 'a').c_str(), 0), 0);
  EXPECT_TRUE(p.marks.empty());
}

TEST(HtmlScroll, ShortPagesEmptyPagesAnchorsAndMatches) {
  HtmlPage p;
  parse(p, "");
  EXPECT_EQ(p.total_height, 0);
  EXPECT_EQ(p.max_scroll(300), 0);
  EXPECT_EQ(p.first_below(0), 0);

  parse(p, "short page");
  EXPECT_EQ(p.clamp_scroll(p.total_height - 300 + 20, 300), 0);   // End
  EXPECT_EQ(p.clamp_scroll(1000, 300), 0);

  std::string html = "<a href=#far>go</a><p>";
  for (int i = 0; i < 200; i++) html += "line " + std::to_string(i) + "<br>\n";
  html += "<a name=far></a>target here<br>";
  for (int i = 0; i < 200; i++) html += "more<br>\n";
  html += "needle<br>";
  for (int i = 0; i < 200; i++) html += "end<br>\n";
  parse(p, html);
  const int view_h = 300;
  ASSERT_EQ(word(p, "go")->link_kind, kPageLink);
  int scroll = p.link_scroll(word(p, "go")->link, view_h);
  EXPECT_EQ(word(p, "target")->top() - scroll, 14);

  ASSERT_EQ(p.search("needle", 0), 1);
  scroll = p.match_scroll(0, view_h);
  EXPECT_EQ(p.match_top(p.current()) - scroll, 40);
  // Already in view: no move.
  EXPECT_EQ(p.match_scroll(scroll, view_h), scroll);

  // The first match at or after the first visible element is the current one.
  parse(p, "e<br>" + html + "<br>e");
  int first = p.first_below(1000);
  int n = p.search("e", first);
  EXPECT_GT(n, 3);
  EXPECT_GE(p.marks[0].element, 0);
  int cur = p.current();
  EXPECT_GT(cur, 0);
  p.navigate(false);
  EXPECT_EQ(p.current(), cur - 1);
  for (int i = 0; i < n; i++) p.navigate(true);
  EXPECT_EQ(p.current(), cur - 1);

  // Drawing starts at the first element reaching below the scroll and stops past the view.
  int s = p.total_height / 2;
  int from = p.first_below(s), to = p.end_above(from, s + view_h);
  ASSERT_LT(from, to);
  EXPECT_GT(p.elements[from].bottom(), s);
  if (from > 0) {
    EXPECT_LE(p.elements[from - 1].bottom(), s);
  }
  for (int i = to; i < p.count(); i++) EXPECT_GE(p.elements[i].top(), s + view_h);
}

// Lines of laid-out text, top to bottom: a new line starts wherever a text element's y differs
// from the one before it.
struct LineBox {
  int top, bottom;
  std::string first;
};

std::vector<LineBox> line_boxes(const HtmlPage& p) {
  std::vector<LineBox> out;
  int last_y = INT32_MIN;
  for (const HtmlBlock& b : p.elements) {
    bool shown = b.kind == kHtmlWord || b.kind == kHtmlImg || b.kind == kHtmlPreformat;
    if (!shown) continue;
    if (b.y != last_y || b.kind == kHtmlPreformat)
      out.push_back({b.top(), b.bottom(), std::string(p.text_of(b), b.len)});
    out.back().top = std::min(out.back().top, b.top());
    out.back().bottom = std::max(out.back().bottom, b.bottom());
    last_y = b.y;
  }
  return out;
}

// A structural element after a line of text must not pull the next line up into it, however
// the text before it ends (wrapped item, short item, end of a list, preformatted block).
TEST(HtmlLayout, NoLineOverlapsTheOneAbove) {
  const std::string wraps = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
  const char* pages[] = {
      "Intro.<ul><li>WRAP<li>second item<li>third WRAP</ul>After the list.",
      "<ol><li>WRAP</li><li>WRAP</ol>After.",
      "<ul><li>out<ul><li>WRAP<li>in</ul><li>back WRAP</ul>end",
      "<ul><li>a<br>b<li>c</ul><p>d",
      "<pre>x\ny</pre><ul><li>WRAP</ul><pre>z</pre>",
      "<ul><li>WRAP<pre>p</pre><li>q</ul>",
      "<ul><li>WRAP</ul><font size=16><pre>big</pre></font>",
      "<center>WRAP<ul><li>WRAP</ul></center>tail",
  };
  for (std::string page : pages) {
    for (size_t at; (at = page.find("WRAP")) != std::string::npos;) page.replace(at, 4, wraps);
    HtmlPage p;
    parse(p, page, 200);
    std::vector<LineBox> lines = line_boxes(p);
    ASSERT_GT(lines.size(), 2u) << page;
    for (size_t i = 1; i < lines.size(); i++)
      EXPECT_GE(lines[i].top, lines[i - 1].bottom)
          << "\"" << lines[i].first << "\" over \"" << lines[i - 1].first << "\" in " << page;
  }
}

// Where an empty line lies between two lines of text, lists and items still take their room
// back from it: the first item sits two lines less 10 pixels under the text before the list.
TEST(HtmlLayout, ListsTakeBackTheEmptyLine) {
  FixedMeasure m;
  const int line = m.ascent(kHtmlBaseFont, kSize) + m.descent(kHtmlBaseFont, kSize);
  HtmlPage p;
  parse(p, "before<ul><li>first<br><li>second</ul><p>after");
  EXPECT_EQ(word(p, "first")->y - word(p, "before")->y, 2 * line - 10);
  EXPECT_EQ(word(p, "second")->y - word(p, "first")->y, 2 * line - 6);
  EXPECT_EQ(word(p, "after")->y - word(p, "second")->y, 2 * line - 4 + kSize);
  // The bullet stands on its item's line.
  for (const HtmlBlock& b : p.elements)
    if (b.kind == kHtmlItem && !b.closing) EXPECT_EQ(b.x, 46 - 16);
  EXPECT_EQ(p.elements[2].y, word(p, "first")->y);
}
