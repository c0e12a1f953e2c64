#pragma once
#include <FL/Fl_Box.H>

class Query;

// The list box a Query shows above its prompt line for file names, items and images. It holds
// no entries of its own: entries, geometry and scroll belong to its Query.
class FileList : public Fl_Box {
public:
  // Links itself into query (query->file_list) and starts hidden.
  FileList(int x, int y, int w, int h, Query* query);
  ~FileList() override;
  void draw() override;
  int handle(int event) override;

  void mouse_moved(int x, int y);
  void button_pressed(int x, int y);
  void mouse_drag(int x, int y);
  void button_released(int x, int y);
  // The entry whose box holds (x, y), or -1; also the hovered cell (column offset, row).
  int hit(int x, int y, int& column_offset, int& row) const;

  Query* query;
  int lift_state = 0;                        // 0 idle, 1 pointer over the lift, 2 dragging

  // Shared by all lists: the hovered entry (column offset: a multiple of the total rows, and
  // visible row; -1 none), the pressed button, the pointer's offset inside a dragged lift.
  static int prev_c, prev_l;
  static int button;
  static int lift_offset;

private:
  int content_x() const;                     // left edge of the centred content
  bool lift_extent(int& top, int& length) const;   // false: no lift (the list fits)
  bool over_lift(int x, int y) const;
  void choose(int entry);
  void move_choice(int step);                // the arrow keys of a list answering a position
};
