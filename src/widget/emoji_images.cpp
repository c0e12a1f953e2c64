#include "widget/emoji_images.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_RGB_Image.H>

namespace {
#include "widget/emoji_pngs.inc"

Fl_RGB_Image* decoded[kEmojiCount + 1];
bool tried = false;
Fl_RGB_Image* resized[kEmojiCount];
int resized_size = 0;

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
