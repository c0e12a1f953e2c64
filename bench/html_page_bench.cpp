// A documentation page of about 250 KB: parsed and laid out by the viewer against w3m dumping
// the same page at 100 columns, in the same run (median of paired ratios); searching "e"
// against one layout; drawing at the page end against drawing at its start (on a page that is
// the same throughout).
#include <benchmark/benchmark.h>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "help/html_measure_fl.h"
#include "help/nuv_html.h"

namespace {

// Both page builders stop appending once the string reaches this size, so each page ends a little
// past 250 KB, by at most one paragraph and the closing tags.
const size_t kPageSize = 250 * 1024;
const char kPagePath[] = "/tmp/nuvk-bench-page.html";

std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// Texts of the installed packages' copyright notices, in name order.
std::vector<std::string> doc_texts() {
  std::vector<std::string> names, texts;
  // If the directory cannot be opened, names stays empty and the fallback below supplies the
  // texts.
  if (DIR* d = opendir("/usr/share/doc")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // Sorting makes the page independent of readdir order, so every run on one machine builds the
  // same page.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::ifstream in("/usr/share/doc/" + n + "/copyright");
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    // The package name becomes the text's first line, which page() uses as the heading.
    texts.push_back(n + "\n" + ss.str());
  }
  // The fallback keeps texts non-empty, which page() needs for its k % texts.size().
  if (texts.empty())
    for (int i = 0; i < 400; i++)
      texts.push_back("package" + std::to_string(i) + "\nThe quick brown fox jumps over the lazy dog.\n\n"
                      "Permission is hereby granted, free of charge, to any person obtaining a copy.\n");
  return texts;
}

// Manual-like: headings with anchors, paragraphs with links, key names and coloured notes,
// lists and preformatted blocks, until the page holds kPageSize bytes.
const std::string& page() {
  static std::string html;
  // The page is built and written to kPagePath once; later calls return the cached string.
  if (!html.empty()) return html;
  html = "<html>\n<head>\n<title>Bench page</title>\n</head>\n<body bgcolor=#ffffff text=#000000>\n";
  std::vector<std::string> texts = doc_texts();
  // Texts are reused in turn: with 400 texts, k = 400 repeats text 0 under the anchor doc400.
  for (size_t k = 0; html.size() < kPageSize; k++) {
    const std::string& t = texts[k % texts.size()];
    size_t nl = t.find('\n');
    html += "<a name=doc" + std::to_string(k) + "></a><font color=#000080 size=4><b>" +
            escaped(t.substr(0, nl)) + "</b></font><br>\n";
    std::istringstream lines(t.substr(nl + 1));
    std::string line, para;
    int n = 0;
    while (std::getline(lines, line) && html.size() < kPageSize) {
      if (!line.empty() && line.find_first_not_of(" .") != std::string::npos) {
        para += escaped(line) + "\n";
        continue;
      }
      if (para.empty()) continue;
      // Paragraphs cycle through six forms: preformatted, list item, linked with a key name and
      // coloured note, then three plain ones. The link goes to an earlier heading, k / 2, so for k
      // = 10 it targets doc5.
      switch (n++ % 6) {
      case 0: html += "<pre>\n" + para + "</pre>\n"; break;
      case 1: html += "<ul>\n<li>" + para + "</li>\n</ul>\n"; break;
      case 2:
        html += "<a href=#doc" + std::to_string(k / 2) + ">see</a> <kbd>^X^F</kbd> " + para +
                "<font color=#aa0000>(C mode)</font><p>\n";
        break;
      default: html += para + "<p>\n"; break;
      }
      para.clear();
    }
  }
  html += "</body>\n</html>\n";
  // w3m reads this file, so it must hold exactly the string the viewer parses.
  std::ofstream(kPagePath) << html;
  return html;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One static page is reused, so the returned reference stays valid and each call parses the given
// text again and lays it out at 810 pixels.
HtmlPage& parsed(std::string& copy) {
  static HtmlPage p;
  p.parse(copy.c_str(), 14);
  p.layout(810, FlHtmlMeasure::shared());
  return p;
}

double time_parse_layout() {
  // The copy is made before the clock starts, so copying is not timed.
  std::string copy = page();
  auto t0 = std::chrono::steady_clock::now();
  HtmlPage& p = parsed(copy);
  double s = seconds_since(t0);
  // A parse that yields no elements returns -1, which the caller treats as failure.
  return p.count() > 0 ? s : -1;
}

double time_w3m() {
  std::string cmd = std::string("w3m -dump -cols 100 -T text/html ") + kPagePath + " > /dev/null";
  auto t0 = std::chrono::steady_clock::now();
  int rc = system(cmd.c_str());
  double s = seconds_since(t0);
  return rc == 0 ? s : -1;
}

// Counts its draws, so that a figure from frames never drawn shows.
struct CountingView : NuvHTML {
  using NuvHTML::NuvHTML;
  int draws = 0;
  void draw() override {
    NuvHTML::draw();
    draws++;
  }
};

// With the 11 samples taken here this is v[5], the true middle; for an even count it would take
// the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

static void BM_ParseAndLayoutAgainstW3m(benchmark::State& state) {
  fl_open_display();
  page();
  std::vector<double> ratios, ours, w3m;
  for (auto _ : state) {
    for (int i = 0; i < 11; i++) {
      double a, b;
      // The order alternates so that neither side always runs first in a warmer cache: six rounds
      // start with w3m, five with the parse.
      if (i % 2) {
        a = time_parse_layout();
        b = time_w3m();
      } else {
        b = time_w3m();
        a = time_parse_layout();
      }
      if (a < 0 || b < 0) {
        state.SkipWithError("w3m or the parse failed");
        return;
      }
      ours.push_back(a);
      w3m.push_back(b);
      ratios.push_back(a / b);
    }
  }
  state.counters["page_kb"] = page().size() / 1024.0;
  state.counters["parse_layout_ms"] = median(ours) * 1e3;
  state.counters["w3m_ms"] = median(w3m) * 1e3;
  state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(BM_ParseAndLayoutAgainstW3m)->Unit(benchmark::kMillisecond)->Iterations(1);

static void BM_SearchEAgainstLayout(benchmark::State& state) {
  fl_open_display();
  std::string copy = page();
  // Search and layout both work on this one static page, so every search after the first runs on
  // the layout made in the round before.
  HtmlPage& p = parsed(copy);
  std::vector<double> ratios, search, layout;
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 11; i++) {
      auto t0 = std::chrono::steady_clock::now();
      n = p.search("e", 0);
      double s = seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      p.layout(810, FlHtmlMeasure::shared());
      double l = seconds_since(t0);
      search.push_back(s);
      layout.push_back(l);
      // A ratio below 1 means the search took less time than a layout.
      ratios.push_back(s / l);
    }
  }
  state.counters["matches"] = n;
  state.counters["search_ms"] = median(search) * 1e3;
  state.counters["layout_ms"] = median(layout) * 1e3;
  state.counters["ratio_median"] = median(ratios);
}
BENCHMARK(BM_SearchEAgainstLayout)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same paragraph over and over, so that the first and the last screens hold the same text.
std::string even_page() {
  std::string para;
  // Sixty identical groups per paragraph, repeated to the page size, so every screen looks alike.
  for (int i = 0; i < 60; i++) para += "word <a href=#top>link</a> <b>bold</b> <kbd>^X</kbd> ";
  std::string html = "<html>\n<body>\n<a name=top></a>";
  while (html.size() < kPageSize) html += para + "<p>\n";
  return html + "</body>\n</html>\n";
}

static void BM_DrawEndAgainstStart(benchmark::State& state) {
  fl_open_display();
  std::string copy = even_page();
  Fl_Double_Window win(810, 850, "bench");
  CountingView* view = new CountingView(0, 0, 810, 850);
  win.end();
  view->set_html(&copy[0]);
  win.show();
  // Waiting for the expose lets the first draw happen before anything is timed.
  win.wait_for_expose();
  Fl::flush();
  // Scrolling and its redraw are flushed and synced before t0, so only the five forced redraws are
  // timed; the last XSync makes the server's work count, and the time is averaged per redraw.
  auto draw_at = [&](int top) {
    view->topline(top);
    Fl::flush();
    XSync(fl_display, False);
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 5; k++) {
      view->redraw();
      Fl::flush();
    }
    XSync(fl_display, False);
    return seconds_since(t0) / 5;
  };
  std::vector<double> ratios, start, end;
  for (auto _ : state) {
    for (int i = 0; i < 11; i++) {
      // The top asked for is the page's total height, its far end.
      double a = draw_at(0), b = draw_at(view->page().total_height);
      start.push_back(a);
      end.push_back(b);
      ratios.push_back(b / a);
    }
  }
  state.counters["start_ms"] = median(start) * 1e3;
  state.counters["end_ms"] = median(end) * 1e3;
  // Every draw adds to this, so a low value shows that redraws requested were never painted.
  state.counters["draws"] = view->draws;
  const HtmlPage& p = view->page();
  int h = view->h(), end_top = p.max_scroll(h);
  // Element index ranges visible in the first screen and in the last scroll position, to check
  // that both screens hold similar amounts.
  int a = p.first_below(0), b = p.first_below(end_top);
  state.counters["start_elements"] = p.end_above(a, h) - a;
  state.counters["end_elements"] = p.end_above(b, end_top + h) - b;
  state.counters["ratio_median"] = median(ratios);
  win.hide();
}
BENCHMARK(BM_DrawEndAgainstStart)->Unit(benchmark::kMillisecond)->Iterations(1);
