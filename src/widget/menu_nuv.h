#pragma once
#include <cstdint>

class NuvWidget;

// A small choice list drawn inside a pane just under the cursor line, with no window of its
// own: the pane draws it over its text and hands it every key while it is open.
class MenuNuv {
public:
  static const int kMaxItems = 128;

  // Frees the items.
  ~MenuNuv();

  // Adds a copy of item; false when the menu is full or out of memory.
  bool add(const char* item);
  // Items with fewer bytes of 0xC0 or above (accented letters) first, then by strcmp; caches
  // the lengths.
  void sort();
  // Rows, first item, height and width; moves the menu up when it would not fit under y.
  void setsize();
  void draw();
  // One key: the toolkit key symbol (for keys without one of their own, the event's text).
  // 0: the menu is to be closed (the owner deletes it); 1: it stays open; 2: it is to be closed
  // and the key handled as if it had not been open.
  int keyboard(int key);
  // The item drawn at a point of the window, -1 for none; whether the menu covers the point.
  int item_at(int px, int py) const;
  bool contains(int px, int py) const;
  // The word the menu offers replacements for: its offset in the owner's buffer and a copy of
  // its bytes, so that a choice replaces it only while it is still there.
  bool set_word(int64_t pos, int len);
  // True while the owner's buffer still holds the word at the offset given to set_word.
  bool word_still_there() const;

  char* items[kMaxItems] = {};
  int lengths[kMaxItems] = {};
  int count = 0, rows = 0, current = 0, first = 0;
  int x = 0, y = 0, width = 0, height = 0;
  NuvWidget* owner = nullptr;
  int64_t word_pos = -1;
  int word_len = 0;
  void (*callback)(int index, MenuNuv* menu) = nullptr;

private:
  char* word_ = nullptr;
  void move(int step);
};
