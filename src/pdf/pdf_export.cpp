// Printing a pane's buffer into a PDF file, and the commands that export and show it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/text_scan.h"
#include "modes/global_options.h"
#include "modes/nuv_mode.h"
#include "pdf/pdf_page.h"
#include "prompt/query.h"
#include "widget/emoji_images.h"
#include "widget/files.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

const float kPointsPerMm = 2.834645669291339f;
const size_t kRunMax = 256;   // bytes shown at once; a longer run goes in pieces

bool is_emoji(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Bytes drawn one by one: their advance is their own width, rounded down.
bool drawn_singly(unsigned char c) {
  return c == 0xA0 || c == 0xA4 || c == 0xAB || c == 0xBB || c == 0xBC || c == 0xBD;
}

// The internal codes of € Œ œ ’ have their own places in the fonts' encoding; a no-break space
// prints as a blank.
unsigned char pdf_byte(unsigned char c) {
  switch (c) {
    case 0xA0: return ' ';
    case 0xA4: return 0x80;
    case 0xAA: return 0x8C;
    case 0xBA: return 0x9C;
    case 0xB4: return 0x92;
    default: return c;
  }
}

}  // namespace

int NuvWidget::pdf_font_of(int style) const {
  style &= 31;
  int slot = mode ? (mode->pdf_fonts[style] & 0xff) : style_map[style][0];
  return slot < kNumFontSlots ? look.fonts[slot].font : PDFPage::kCourier;
}

uint32_t NuvWidget::pdf_colour_of(int style) const {
  int slot = style_map[style & 31][1] & 31;
  return mode ? mode->pdf_colours[slot] : look.colours[slot];
}

void NuvWidget::print_line(PDFPage* p, float x, float y, int line, float size, int tab_width) {
  const unsigned char* from = line_start[line];
  const unsigned char* end = line_start[line + 1] - 1;   // its newline (or the end sentinel)
  const unsigned char* attrs = attr_start + (from - buf_start);
  int blanks = tab_equiv < 1 ? 1 : tab_equiv > 31 ? 31 : tab_equiv;
  int q = tab_width / (4 * blanks);
  float right = p->page_width() - 10;
  if (tab_width < 1) tab_width = 1;
  float px = x;
  // Sets the font and colour of a piece and returns its baseline.
  auto piece = [&](int font_style, uint32_t rgb) {
    p->set_font(pdf_font_of(font_style), size);
    p->colour(rgb);
    float a = p->ascent, d = p->descent;
    return a - d > 0 ? y + size * a / (a - d) : y + size;
  };
  int n = (int)(end - from);
  for (int i = 0; i < n && px < right;) {
    unsigned char c = from[i];
    unsigned char a = attrs[i];
    if (octal && (c < 0x20 || is_emoji(c))) {
      unsigned char shown[4];
      int len = char_disp(c, shown);
      float base = piece(a, pdf_colour_of(a));
      p->print((const char*)shown, len, px, base);
      px += p->width((const char*)shown, len);
      i++;
    } else if (c == '\t') {
      px = x + ((int)((px - x) / tab_width) + 1) * tab_width;
      i++;
    } else if (is_emoji(c)) {
      const EmbeddedImage& e = mem_emojis[c & 31];
      p->print_image(e.data, (unsigned)e.size, px, y, (int)size);
      px += size;
      i++;
    } else if (c < 0x20) {
      int prev = i > 0 ? attrs[i - 1] : a;
      char caret[2] = {'^', (char)(c | 0x40)};
      float base = piece(prev, pdf_colour_of(2));
      p->print(caret, 2, px, base);
      px += p->width(caret, 2);
      i++;
    } else if (drawn_singly(c)) {
      char ch = (char)pdf_byte(c);
      float base = piece(a, pdf_colour_of(a));
      float w = p->width(&ch, 1);
      p->print(&ch, 1, c == 0xBB ? px + q + 1 : px, base);
      px += (int)w;
      if (c == 0xAB) px += q;
      i++;
    } else {
      // A run in one attribute, up to the next byte that needs its own treatment; copied in
      // pieces so that no line, however long, is held whole.
      char run[kRunMax];
      size_t len = 0;
      while (i < n && len < kRunMax && attrs[i] == a) {
        unsigned char b = from[i];
        if (b < 0x20 || b == '\t' || is_emoji(b) || drawn_singly(b)) break;
        run[len++] = (char)pdf_byte(b);
        i++;
      }
      float base = piece(a, pdf_colour_of(a));
      // What starts before the edge is shown (the clip hides it past the margin); the rest
      // of the line is dropped.
      int shown = p->fit(run, (int)len, right - px);
      if (shown < (int)len) shown++, i = n;
      p->print(run, shown, px, base);
      px += p->width(run, shown);
    }
    if (p->failed) return;
  }
  if (px < right && end < buf_end && is_soft_break(end)) {
    char pilcrow = (char)0xB6;
    float base = piece(2, pdf_colour_of(2));
    p->print(&pilcrow, 1, px, base);
  }
}

bool NuvWidget::print(PDFPage* p) {
  float size = (float)pending_options.pdf_font_size;
  if (size < 1) size = 1;
  if (size > 200) size = 200;
  float hm = pending_options.pdf_hmargin * kPointsPerMm;
  float vm = pending_options.pdf_vmargin * kPointsPerMm;
  if (!make_lines(false) || !p->add_page()) return false;
  p->set_font(pdf_font_of(0), size);
  int blanks = tab_equiv < 1 ? 1 : tab_equiv > 31 ? 31 : tab_equiv;
  char spaces[32];
  memset(spaces, ' ', sizeof spaces);
  int tab_width = (int)p->width(spaces, blanks);
  float pw = p->page_width(), ph = p->page_height();
  float w = pw - 2 * hm, h = ph - 2 * vm;
  int page = 1;
  p->begin_page(hm, vm, size, w, h, page);
  // A buffer ending with a newline has no further line to print.
  int lines = n_lines;
  if (lines > 1 && line_start[lines - 1] == buf_end) lines--;
  float y = vm - 2;
  for (int line = 0; line < lines && !p->failed; line++) {
    float s = p->font_size, a = p->ascent, d = p->descent;
    float base = a - d > 0 ? s * a / (a - d) : s;
    if (y > ph - (base + s + vm)) {
      HPDF_Page_GRestore(p->page);
      if (!p->add_page()) return false;
      p->begin_page(hm, vm, size, w, h, ++page);
      y = vm - 2;
    }
    print_line(p, hm, y, line, size, tab_width);
    y += size;
  }
  HPDF_Page_GRestore(p->page);
  return !p->failed;
}

bool NuvWidget::export_to_PDF(const char* path) {
  PDFPage p;
  p.frame = pending_options.pdf_frame;
  p.page_number = pending_options.pdf_page_number;
  if (!p.start()) return false;
  if (!no_command_blocks)
    undo_write_block(kUndoCommand, (int)(point - buf_start), nullptr, 0, nullptr);
  return print(&p) && p.save(path);
}

std::string NuvWidget::pdf_default_name() const {
  if (!file_name || !*file_name) return "";
  std::string name = file_name;
  size_t base = name.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = name.find('.', base);
  // A base name that starts with its dot (".profile") keeps it.
  if (dot == base) dot = name.find('.', base + 1);
  if (dot != std::string::npos) name.erase(dot);
  return name + ".pdf";
}

bool NuvWidget::export_to_PDF(int, void* arg) {
  if (!edit || !edit->is_editor()) return false;
  std::string path;
  if (is_text_arg(arg)) {
    if (!clean_arg((const char*)arg, path)) return false;
    const char* abs = Query::abspath(nullptr, path.c_str());
    if (!*abs) {
      message("File name too long: %.200s", path.c_str());
      return false;
    }
    path = abs;
  } else {
    std::string def = pdf_default_name();
    const char* chosen =
        file_options.use_native_fsel
            ? native_fsel("Export to PDF file", "*.pdf", 0, def.c_str())
            : pop_save_fs(edit, "Export to PDF:", "*.pdf", def.c_str(), false);
    take_focus();
    if (!chosen) return false;
    path = chosen;
  }
  if (!export_to_PDF(path.c_str())) {
    message("Cannot create PdfDoc object");
    return false;
  }
  return true;
}

std::string NuvWidget::pdf_view_path() {
  // A directory of our own: a name in /tmp itself could be taken or read by another user.
  char dir[64];
  snprintf(dir, sizeof dir, "/tmp/nuvek-pdf-%u", (unsigned)getuid());
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077))
    return "";
  return std::string(dir) + "/_nuvek.pdf";
}

bool NuvWidget::view_PDF(int, void*) {
  if (!edit || !edit->is_editor()) return false;
  const char* viewer = pending_options.pdf_viewer_cmd;
  if (!viewer || !*viewer) {
    message("No PDF viewer defined.");
    return false;
  }
  std::string path = pdf_view_path();
  if (path.empty()) {
    message("Cannot create PdfDoc object");
    return false;
  }
  char command[256];
  int len = snprintf(command, sizeof command, "%s '%s' &", viewer, path.c_str());
  if (len < 0 || len >= (int)sizeof command) {
    message("PDF viewer command too long.");
    return false;
  }
  if (!export_to_PDF(path.c_str())) {
    message("Cannot create PdfDoc object");
    return false;
  }
  if (system(command) == -1) {
    message("Cannot start the PDF viewer.");
    return false;
  }
  return true;
}
