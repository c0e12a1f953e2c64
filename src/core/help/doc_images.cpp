#include "core/help/doc_images.h"

#include <cstring>

// The PNG files of doc/images, turned into arrays by the build (scripts/embed_images.cmake).
#include "doc_images.inc"

const DocImage doc_images[] = {DOC_IMAGE_ROWS {nullptr, nullptr, 0}};
const int doc_image_count = DOC_IMAGE_COUNT;

const DocImage* find_doc_image(const char* base_name) {
  if (!base_name) return nullptr;
  for (int i = 0; i < doc_image_count; i++)
    if (strcmp(doc_images[i].name, base_name) == 0) return &doc_images[i];
  return nullptr;
}
