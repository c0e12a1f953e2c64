// The pictures the manual shows are all compiled in, as PNG files, and stay small.
#include <gtest/gtest.h>

#include <cstring>

#include "core/help/doc_images.h"

TEST(DocImages, EveryPictureOfTheManualIsEmbedded) {
  const char* names[] = {
      "geflag.png", "ukflag.png", "itflag.png", "ptflag.png", "frflag.png", "spflag.png",
      "main-window.png", "buffer-shape.png", "file-selector.png", "colour-selector.png",
      "launcher-icon.png", "mode-sel.png", "emoji-selector.png", "symbol-selector.png",
      "diff-window.png", "ins.png", "repl.png", "ascii.png", "dos.png", "awm.png", "iso1.png",
      "llm.png", "pt_rouge.png", "zip.png", "crypt.png", "zipcrypt.png", "std.png",
      "pt_vert.png", "pt_bleu.png", "nsp.png", "unx.png", "utf8.png"};
  // The name list holds 32 entries and the count must equal 32, so every embedded picture is one
  // that the loop checks by name.
  EXPECT_EQ(doc_image_count, 32);
  unsigned total = 0;
  for (const char* name : names) {
    const DocImage* image = find_doc_image(name);
    ASSERT_TRUE(image) << name;
    // The size must exceed eight bytes before the compare, so that memcmp reads the whole
    // eight-byte PNG signature from inside the data.
    ASSERT_GT(image->size, 8u);
    EXPECT_EQ(memcmp(image->data, "\x89PNG\r\n\x1a\n", 8), 0) << name;
    total += image->size;
  }
  EXPECT_LT(total, 400u * 1024);
  // An unknown name and a null name both give nullptr rather than a fault.
  EXPECT_EQ(find_doc_image("none.png"), nullptr);
  EXPECT_EQ(find_doc_image(nullptr), nullptr);
}
