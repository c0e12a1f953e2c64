// A window titled "key_echo" that appends the text of every key typed to the file named by its
// argument: lets the harness check that its keys reach an X client.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdio>

static const char* out_path;

class EchoWindow : public Fl_Window {
public:
  EchoWindow() : Fl_Window(200, 100, "key_echo") {}
  int handle(int event) override {
    if (event == FL_KEYBOARD) {
      if (FILE* f = fopen(out_path, "a")) {
        fputs(Fl::event_text(), f);
        fclose(f);
      }
      return 1;
    }
    if (event == FL_FOCUS || event == FL_UNFOCUS) return 1;
    return Fl_Window::handle(event);
  }
};

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  out_path = argv[1];
  EchoWindow w;
  w.show();
  return Fl::run();
}
