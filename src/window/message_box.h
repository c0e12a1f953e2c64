#pragma once
#include <FL/Fl_Box.H>

#include <string>

// The status label: a message drawn from its start, a long path in it shortened in its
// middle, fitted again when the box's width or font size changes.
class MessageBox : public Fl_Box {
public:
  MessageBox(int x, int y, int w, int h, const char* text);
  // Stores the whole text (null clears it) and fits it.
  void set_text(const char* text);
  const std::string& text() const { return whole; }
  // What the box shows now.
  const std::string& shown() const { return fitted; }
  // Told what the box shows each time that changes.
  void (*on_shown)(const char* shown) = nullptr;
  void resize(int x, int y, int w, int h) override;

protected:
  void draw() override;

private:
  void refit();
  std::string whole, fitted;
  int fitted_size = -1;
};
