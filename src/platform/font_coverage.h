#pragma once
#include <string>

// Which installed fonts have a glyph for a character, asked of fontconfig. Fonts are named as
// the toolkit names them: a style mark (' ' plain, 'B' bold, 'I' italic, 'P' bold italic)
// then the family, or several families separated by commas.
class FontCoverage {
public:
  explicit FontCoverage(const char* name);
  ~FontCoverage();
  FontCoverage(const FontCoverage&) = delete;
  FontCoverage& operator=(const FontCoverage&) = delete;

  // False when fontconfig knows no font for the name (an X core font name, say): nothing can
  // then be said of its glyphs.
  bool known() const { return charset_ != nullptr; }
  bool has(unsigned cp) const;
  // The toolkit name of the first font in fontconfig's order of fonts like this one that has
  // cp, in this one's weight and slant when its family has the glyph there; empty when no
  // installed font has it.
  std::string fallback(unsigned cp);

private:
  void* pattern_ = nullptr;   // FcPattern*
  void* charset_ = nullptr;   // FcCharSet* of the font the name opens
  void* sorted_ = nullptr;    // FcFontSet*, made at the first fallback asked for
  void* any_ = nullptr;       // FcCharSet*: the characters some font of sorted_ has
  char style_ = ' ';
};
