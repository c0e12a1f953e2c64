#pragma once
#include <cstddef>
#include <cstdint>

class Fl_RGB_Image;

// An image compiled into the program: its file name and its PNG bytes.
struct EmbeddedImage {
  const char* name;
  const unsigned char* data;
  size_t size;
};

// The 32 emoji images of the internal code 0x80-0x9F, rows "e200.png" to "e237.png" (the code
// in octal). The PDF export embeds these bytes as they are.
extern const EmbeddedImage* const mem_emojis;
const int kEmojiCount = 32;

// The images decoded at their own size, for the emoji picker: kEmojiCount images then a null.
// Null when they cannot be decoded.
Fl_RGB_Image** emoji_images();
// Emoji `index` (0-31) scaled to size x size pixels for the text. The scaled set is made once
// for a size and kept until another size is asked for; null for a bad index or size.
Fl_RGB_Image* emoji_resized(int index, int size);
// Draws emoji `index` size x size at (x, y) of the current window over `background`
// (0xRRGGBB00). The set scaled and laid over a background is kept on the X server, so that a
// pane full of emoji costs one copy each; false when the images cannot be had.
bool draw_emoji_image(int index, int size, uint32_t background, int x, int y);
