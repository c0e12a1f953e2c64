#include "widget/emoji_images.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace {
#include "widget/emoji_pngs.inc"

Fl_RGB_Image* decoded[kEmojiCount + 1];
bool tried = false;
Fl_RGB_Image* resized[kEmojiCount];
int resized_size = 0;

// One strip of the whole scaled set over one background colour, kept on the server. A few
// colours serve a pane: its background, the selection, the highlight, the overwrite cursor.
struct Strip {
  Fl_Offscreen pixmap = 0;
  uint32_t background = 0;
  int size = 0;
  unsigned age = 0;
};
const int kStrips = 6;
Strip strips[kStrips];
unsigned strip_clock = 0;

Strip* strip_for(int size, uint32_t background) {
  Strip* oldest = &strips[0];
  for (Strip& s : strips) {
    if (s.pixmap && s.size == size && s.background == background) {
      s.age = ++strip_clock;
      return &s;
    }
    if (!s.pixmap || s.age < oldest->age) oldest = &s;
  }
  Strip& s = *oldest;
  if (s.pixmap) fl_delete_offscreen(s.pixmap);
  s.pixmap = fl_create_offscreen(size * kEmojiCount, size);
  if (!s.pixmap) return nullptr;
  s.size = size;
  s.background = background;
  s.age = ++strip_clock;
  fl_begin_offscreen(s.pixmap);
  fl_color((Fl_Color)background);
  fl_rectf(0, 0, size * kEmojiCount, size);
  for (int i = 0; i < kEmojiCount; i++)
    if (Fl_RGB_Image* img = emoji_resized(i, size)) img->draw(i * size, 0);
  fl_end_offscreen();
  return &s;
}

}  // namespace

const EmbeddedImage* const mem_emojis = emoji_png_rows;

Fl_RGB_Image** emoji_images() {
  if (!tried) {
    tried = true;
    for (int i = 0; i < kEmojiCount; i++) {
      const EmbeddedImage& e = emoji_png_rows[i];
      Fl_PNG_Image* img = new Fl_PNG_Image(e.name, e.data, (int)e.size);
      if (img->fail() || img->w() <= 0) {
        delete img;
        img = nullptr;
      }
      decoded[i] = img;
    }
  }
  for (int i = 0; i < kEmojiCount; i++)
    if (!decoded[i]) return nullptr;
  return decoded;
}

Fl_RGB_Image* emoji_resized(int index, int size) {
  if (index < 0 || index >= kEmojiCount || size < 1) return nullptr;
  Fl_RGB_Image** images = emoji_images();
  if (!images) return nullptr;
  if (size != resized_size) {
    // A new font size: the whole set is scaled again, once, never at drawing time.
    Fl_RGB_Scaling old = Fl_RGB_Image::RGB_scaling();
    Fl_RGB_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
    for (int i = 0; i < kEmojiCount; i++) {
      delete resized[i];
      resized[i] = (Fl_RGB_Image*)images[i]->copy(size, size);
    }
    Fl_RGB_Image::RGB_scaling(old);
    resized_size = size;
  }
  return resized[index];
}

bool draw_emoji_image(int index, int size, uint32_t background, int x, int y) {
  if (index < 0 || index >= kEmojiCount || size < 1 || !emoji_resized(index, size)) return false;
  Strip* s = strip_for(size, background & 0xffffff00);
  if (!s) return false;
  // Straight to the server, without the exposure event a copy asks for by default: reading
  // one back per emoji would cost more than the drawing.
  XSetGraphicsExposures(fl_display, fl_gc, False);
  XCopyArea(fl_display, s->pixmap, fl_window, fl_gc, index * size, 0, (unsigned)size,
            (unsigned)size, x, y);
  XSetGraphicsExposures(fl_display, fl_gc, True);
  return true;
}
