#include "help/doc_images.h"

#include <cstring>

// No image is embedded yet: the pages show nothing where they place one.
const DocImage doc_images[] = {{nullptr, nullptr, 0}};
const int doc_image_count = 0;

const DocImage* find_doc_image(const char* base_name) {
  if (!base_name) return nullptr;
  for (int i = 0; i < doc_image_count; i++)
    if (strcmp(doc_images[i].name, base_name) == 0) return &doc_images[i];
  return nullptr;
}
