#pragma once

// Text drawn as the toolkit draws it (its current font, colour and clip, into the drawable being
// painted), but without its cost on the display server: the toolkit makes and frees a
// server-side picture for every string it draws. While a TextSurface lives, the strings drawn
// into one drawable share one picture, and a clip set again unchanged sends nothing.
class TextSurface {
public:
  TextSurface();
  ~TextSurface();
  TextSurface(const TextSurface&) = delete;
  TextSurface& operator=(const TextSurface&) = delete;

  // n bytes of UTF-8 with their baseline's left end at (x, y).
  static void draw(const char* s, int n, int x, int y);

private:
  bool outer;   // surfaces nest: the outermost one holds the picture
};
