#include "platform/font_coverage.h"

#include <fontconfig/fontconfig.h>

#include <map>

namespace {

// The family part of a toolkit name, and its weight and slant from the style mark.
const char* parse_style(const char* name, int& weight, int& slant) {
  weight = FC_WEIGHT_MEDIUM;
  slant = FC_SLANT_ROMAN;
  switch (*name) {
    case 'P': weight = FC_WEIGHT_BOLD; slant = FC_SLANT_ITALIC; return name + 1;
    case 'B': weight = FC_WEIGHT_BOLD; return name + 1;
    case 'I': slant = FC_SLANT_ITALIC; return name + 1;
    case ' ': return name + 1;
    default: return name;
  }
}

// The pattern the toolkit matches for a name, substituted as a match does it.
FcPattern* pattern_of(const char* name, char& style) {
  int weight, slant;
  style = *name == 'P' || *name == 'B' || *name == 'I' ? *name : ' ';
  std::string families = parse_style(name, weight, slant);
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  size_t start = 0;
  for (;;) {
    size_t comma = families.find(',', start);
    std::string f = families.substr(start, comma == std::string::npos ? comma : comma - start);
    if (start > 0 && !f.empty() && (f[0] == ' ' || f[0] == 'B' || f[0] == 'I' || f[0] == 'P'))
      f.erase(0, 1);
    FcPatternAddString(p, FC_FAMILY, (const FcChar8*)f.c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  FcPatternAddInteger(p, FC_WEIGHT, weight);
  FcPatternAddInteger(p, FC_SLANT, slant);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

// The glyphs of the font a toolkit name opens, found once per name.
FcCharSet* charset_of(const std::string& name) {
  static std::map<std::string, FcCharSet*> known;
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  FcCharSet* cs = nullptr;
  char style;
  if (FcPattern* p = pattern_of(name.c_str(), style)) {
    FcResult r;
    if (FcPattern* m = FcFontMatch(nullptr, p, &r)) {
      FcCharSet* c;
      if (FcPatternGetCharSet(m, FC_CHARSET, 0, &c) == FcResultMatch) cs = FcCharSetCopy(c);
      FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
  }
  known[name] = cs;
  return cs;
}

}  // namespace

FontCoverage::FontCoverage(const char* name) {
  if (!name || !FcInit()) return;
  char style;
  FcPattern* p = pattern_of(name, style);
  if (!p) return;
  pattern_ = p;
  style_ = style;
  charset_ = charset_of(name);
}

FontCoverage::~FontCoverage() {
  if (any_) FcCharSetDestroy((FcCharSet*)any_);
  if (sorted_) FcFontSetDestroy((FcFontSet*)sorted_);
  if (pattern_) FcPatternDestroy((FcPattern*)pattern_);
}

bool FontCoverage::has(unsigned cp) const {
  return charset_ && FcCharSetHasChar((FcCharSet*)charset_, cp);
}

std::string FontCoverage::fallback(unsigned cp) {
  if (!pattern_) return "";
  if (!sorted_) {
    FcResult r;
    sorted_ = FcFontSort(nullptr, (FcPattern*)pattern_, FcFalse, nullptr, &r);
    if (!sorted_) return "";
    // Characters no font has are common in text that is not text: they are told at once.
    FcCharSet* any = FcCharSetCreate();
    FcFontSet* set = (FcFontSet*)sorted_;
    for (int i = 0; any && i < set->nfont; i++) {
      FcCharSet* cs;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &cs) == FcResultMatch)
        FcCharSetMerge(any, cs, nullptr);
    }
    any_ = any;
  }
  if (any_ && !FcCharSetHasChar((FcCharSet*)any_, cp)) return "";
  FcFontSet* set = (FcFontSet*)sorted_;
  for (int i = 0; i < set->nfont; i++) {
    FcPattern* f = set->fonts[i];
    FcCharSet* cs;
    FcChar8* family;
    if (FcPatternGetCharSet(f, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, cp))
      continue;
    if (FcPatternGetString(f, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    // The font is opened again by its family name: that must open one that has the glyph,
    // in this font's style when the family has it there, else upright.
    for (char style : {style_, ' '}) {
      std::string name = std::string(1, style) + (const char*)family;
      FcCharSet* opened = charset_of(name);
      if (opened && FcCharSetHasChar(opened, cp)) return name;
    }
  }
  return "";
}
