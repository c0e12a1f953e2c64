#pragma once

// The documentation images embedded in the program: PNG files by their base name.
struct DocImage {
  const char* name;
  const unsigned char* data;
  unsigned size;
};
extern const DocImage doc_images[];
extern const int doc_image_count;
// The image whose name equals base_name, or null.
const DocImage* find_doc_image(const char* base_name);
