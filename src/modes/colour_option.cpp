/*
 * Lets the user pick one colour, or a pair, through the colour chooser and turns the choice into
 * option text. The colours hold red, green and blue in bits 24 to 31, 16 to 23 and 8 to 15.
 */
#include "modes/option_editors.h"

#include "prompt/color_chooser.h"

bool choose_rgb_option(const char* label, uint32_t colour, const uint32_t* second, std::string& out) {
  auto byte = [](uint32_t c, int shift) { return (unsigned char)((c >> shift) & 0xff); };
  unsigned char r = byte(colour, 24), g = byte(colour, 16), b = byte(colour, 8);
  unsigned char r2 = 0, g2 = 0, b2 = 0;
  if (second) r2 = byte(*second, 24), g2 = byte(*second, 16), b2 = byte(*second, 8);
  int ok = second ? my_color_chooser(label, r, g, b, &r2, &g2, &b2) : my_color_chooser(label, r, g, b);
  if (!ok) return false;
  // c1 keeps the low byte of the old colour.
  uint32_t c1 = ((uint32_t)r << 24) | ((uint32_t)g << 16) | ((uint32_t)b << 8) | (colour & 0xff);
  uint32_t c2 = ((uint32_t)r2 << 24) | ((uint32_t)g2 << 16) | ((uint32_t)b2 << 8);
  // An unchanged choice counts like a cancel, so no text is produced; the low byte of second is
  // masked off before comparing.
  if (c1 == colour && (!second || c2 == (*second & 0xffffff00))) return false;
  char text[128];
  rgb_option2string(text, sizeof text, c1, second ? &c2 : nullptr);
  out = text;
  return true;
}

const char* edit_rgb_option(const char* label, uint32_t* colour, uint32_t* second) {
  static char text[128];
  std::string chosen;
  if (!choose_rgb_option(label, *colour, second, chosen)) return nullptr;
  unsigned c1 = 0, c2 = 0;
  // The chosen text is read back as one or two hex values and shifted up by 8 bits into the colour
  // layout.
  sscanf(chosen.c_str(), "#%x #%x", &c1, &c2);
  *colour = (c1 << 8) | (second ? 0 : (*colour & 0xff));
  if (second) *second = c2 << 8;
  snprintf(text, sizeof text, "%s", chosen.c_str());
  // The returned text sits in a static buffer that the next call overwrites.
  return text;
}
