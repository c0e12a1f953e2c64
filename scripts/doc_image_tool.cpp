// Draws the manual's small pictures with the editor's own drawing: the status-bar icons and
// language flags, and the colour dialog; writes them as PNG files into a directory. Run by
// scripts/make-doc-images.sh under a virtual display; also writes the built-in startup text,
// which the script extends with key bindings for its captures.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "core/modes/builtin_startup.h"
#include "core/modes/global_options.h"
#include "prompt/color_chooser.h"
#include "shell/nuv_edit.h"

namespace {

std::string out_dir;

bool write_png(const std::string& name, const unsigned char* rgb, int w, int h) {
  std::string path = out_dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) png_write_row(png, (png_bytep)(rgb + (size_t)y * w * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return fclose(f) == 0;
}

// Draws into an off-screen picture of w x h and saves it.
bool render(const std::string& name, int w, int h, const std::function<void()>& draw) {
  Fl_Offscreen off = fl_create_offscreen(w, h);
  fl_begin_offscreen(off);
  draw();
  unsigned char* rgb = fl_read_image(nullptr, 0, 0, w, h);
  fl_end_offscreen();
  fl_delete_offscreen(off);
  bool ok = rgb && write_png(name, rgb, w, h);
  delete[] rgb;
  return ok;
}

struct IconFile {
  const char* name;
  int icon;
};
const IconFile kIcons[] = {
    {"nsp.png", NuvEdit::kIconNoSpelling},  {"pt_rouge.png", NuvEdit::kIconModified},
    {"pt_vert.png", NuvEdit::kIconUnmodified}, {"pt_bleu.png", NuvEdit::kIconReadOnly},
    {"ascii.png", NuvEdit::kIconAscii},     {"iso1.png", NuvEdit::kIconIso},
    {"utf8.png", NuvEdit::kIconUtf8},       {"dos.png", NuvEdit::kIconDos},
    {"unx.png", NuvEdit::kIconUnix},        {"awm.png", NuvEdit::kIconWrap},
    {"llm.png", NuvEdit::kIconNoWrap},      {"ins.png", NuvEdit::kIconInsert},
    {"repl.png", NuvEdit::kIconReplace},    {"zip.png", NuvEdit::kIconZip},
    {"crypt.png", NuvEdit::kIconCrypt},     {"zipcrypt.png", NuvEdit::kIconZipCrypt},
    {"std.png", NuvEdit::kIconPlain},
};

// The colour dialog is modal: it is captured from a timer while it waits, then cancelled.
void capture_dialog(void*) {
  std::string cmd = "import -window \"$(xdotool search --name 'Highlight colour' | head -1)\" '" +
                    out_dir + "/colour-selector.png'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "doc_image_tool: cannot capture the colour dialog\n");
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::first_window()) w->hide();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
    return 1;
  }
  out_dir = argv[1];
  Fl_Window anchor(1, 1);
  anchor.show();
  Fl::wait(0.2);
  anchor.make_current();

  bool ok = true;
  NuvEdit::make_icons();
  const Fl_Color bar = (Fl_Color)pending_options.gui_background;
  for (const IconFile& f : kIcons) {
    Fl_Image* img = NuvEdit::icons_pix[f.icon];
    ok = render(f.name, img->w(), img->h(), [&] {
      fl_color(bar);
      fl_rectf(0, 0, img->w(), img->h());
      img->draw(0, 0);
    }) && ok;
  }
  // The status bar's flags, by the word lists' language numbers.
  const char* const flags[6] = {"frflag.png", "ukflag.png", "geflag.png", "spflag.png",
                                "ptflag.png", "itflag.png"};
  for (int i = 0; i < 6; i++) {
    Fl_Image* img = NuvEdit::lang_flag[i];
    ok = render(flags[i], img->w(), img->h(), [&] { img->draw(0, 0); }) && ok;
  }

  std::string rc = out_dir + "/builtin-startup";
  if (FILE* f = fopen(rc.c_str(), "w")) {
    ok = fwrite(builtin_startup_text, 1, builtin_startup_size, f) == builtin_startup_size && ok;
    ok = fclose(f) == 0 && ok;
  } else {
    ok = false;
  }

  anchor.hide();
  Fl::add_timeout(1.0, capture_dialog);
  unsigned char r = 0x64, g = 0x3c, b = 0x32, r2 = 0xc8, g2 = 0x78, b2 = 0x64;
  my_color_chooser("Highlight colour", r, g, b, &r2, &g2, &b2);
  return ok ? 0 : 1;
}
