// Printing a pane's buffer into a PDF file, and the commands that export and show it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/text_scan.h"
#include "core/modes/global_options.h"
#include "core/modes/nuv_mode.h"
#include "core/projects/spawn.h"
#include "core/text/grapheme.h"
#include "core/text/wide_chars.h"
#include "commands/pdf_commands.h"
#include "pdf/pdf_commands.h"
#include "pdf/pdf_page.h"
#include "prompt/query.h"
#include "widget/emoji_images.h"
#include "core/text/files.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

namespace {

const float kPointsPerMm = 2.834645669291339f;
const size_t kRunMax = 256;   // bytes shown at once; a longer run goes in pieces

bool is_emoji(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// Characters that the emoji before them takes into its cluster: a joiner, a variation selector,
// a skin tone, a mark.
bool emoji_extender(unsigned c) {
  grapheme::Class k = grapheme::class_of(c);
  return k == grapheme::kExtend || k == grapheme::kZWJ;
}

// Where the next emoji cluster of the UTF-8 text s (n bytes) starts (n when none), its
// length in *len.
int next_emoji(const char* s, int n, int* len) {
  const unsigned char* u = (const unsigned char*)s;
  for (int i = 0; i < n;) {
    // An ASCII character before another is a cluster of its own and no emoji.
    if (u[i] < 0x80 && (i + 1 == n || u[i + 1] < 0x80)) {
      i++;
      continue;
    }
    int end = (int)grapheme::utf8_cluster_end(s, (size_t)n, (size_t)i);
    if (grapheme::emoji_cluster(s + i, end - i)) {
      *len = end - i;
      return i;
    }
    i = end;
  }
  *len = 0;
  return n;
}

}  // namespace

// The rows of the printed pages: where the next one goes, on a new page when this one is full.
struct PdfRows {
  PDFPage* p;
  float x, y, w, h, vm, size;
  int page = 1;
  bool next() {
    y += size;
    float s = p->font_size, a = p->ascent, d = p->descent;
    float base = a - d > 0 ? s * a / (a - d) : s;
    if (y <= p->page_height() - (base + s + vm)) return true;
    HPDF_Page_GRestore(p->page);
    if (!p->add_page()) return false;
    p->begin_page(x, vm, size, w, h, ++page);
    y = vm - 2;
    return !p->failed;
  }
};

int NuvWidget::pdf_font_of(int style) const {
  style &= 31;
  int slot = mode ? (mode->pdf_fonts[style] & 0xff) : style_map[style][0];
  return slot < kNumFontSlots ? look.fonts[slot].font : PDFPage::kMono;
}

uint32_t NuvWidget::pdf_colour_of(int style) const {
  int slot = style_map[style & 31][1] & 31;
  return mode ? mode->pdf_colours[slot] : look.colours[slot];
}

void NuvWidget::print_line(PDFPage* p, PdfRows& rows, int line, int tab_width) {
  // A built-in emoji that a raw joiner, selector or skin tone carries on is printed with them,
  // as the one picture of the colour font.
  auto extended_emoji = [&](const unsigned char* next, const unsigned char* stop) {
    int r = next < stop ? raw_len_at(next) : 0;
    if (!r) return false;
    int n;
    return emoji_extender(decode_utf8(next, r, n));
  };
  const unsigned char* from = line_start[line];
  const unsigned char* end = line_start[line + 1] - 1;   // its newline (or the end sentinel)
  const unsigned char* attrs = attr_start + (from - buf_start);
  const float x = rows.x, size = rows.size;
  int blanks = tab_equiv < 1 ? 1 : tab_equiv > 31 ? 31 : tab_equiv;
  int q = tab_width / (4 * blanks);
  if (tab_width < 1) tab_width = 1;
  // A row that goes on below keeps room at its right for the mark that says so.
  const float mark = size * 0.6f;
  const float right = x + rows.w - mark;
  float px = x;
  // Sets the font and colour of a piece and returns its baseline.
  auto piece = [&](int font_style, uint32_t rgb) {
    p->set_font(pdf_font_of(font_style), size);
    p->colour(rgb);
    float a = p->ascent, d = p->descent;
    return a - d > 0 ? rows.y + size * a / (a - d) : rows.y + size;
  };
  // Ends the row with the continuation mark, a hooked arrow drawn (not a character, so that
  // the text read back from the file is the line's own) and goes on at the next row.
  auto wrap = [&]() {
    // In a state of its own: the text goes on in its colour.
    HPDF_Page_GSave(p->page);
    uint32_t rgb = pdf_colour_of(2);
    HPDF_Page_SetRGBStroke(p->page, (rgb >> 24) / 255.0f, ((rgb >> 16) & 255) / 255.0f,
                           ((rgb >> 8) & 255) / 255.0f);
    float top = -(rows.y + size * 0.25f), mid = -(rows.y + size * 0.75f);
    float l = right + mark * 0.2f, r = right + mark * 0.85f, head = size * 0.18f;
    HPDF_Page_SetLineWidth(p->page, size * 0.06f);
    HPDF_Page_MoveTo(p->page, r, top);
    HPDF_Page_LineTo(p->page, r, mid);
    HPDF_Page_LineTo(p->page, l, mid);
    HPDF_Page_MoveTo(p->page, l + head, mid + head);
    HPDF_Page_LineTo(p->page, l, mid);
    HPDF_Page_LineTo(p->page, l + head, mid - head);
    HPDF_Page_Stroke(p->page);
    HPDF_Page_GRestore(p->page);
    px = x;
    return rows.next();
  };
  // Text that must stay whole on a row (an emoji, a caret pair): a new row when it does not
  // fit, unless the row is empty.
  auto room_for = [&](float w) { return px + w <= right || px == x || wrap(); };
  // UTF-8 text in pieces as long as the row has room.
  auto show_text = [&](const char* s, int len) {
    while (len > 0) {
      int shown = p->fit(s, len, right - px);
      if (shown == 0 && px == x) shown = p->fit(s, len, 1e9f) ? 1 : len;   // wider than a row
      if (shown > 0) {
        while (shown < len && ((unsigned char)s[shown] & 0xC0) == 0x80) shown++;
        float a = p->ascent, d = p->descent;
        float base = a - d > 0 ? rows.y + size * a / (a - d) : rows.y + size;
        p->print(s, shown, px, base);
        px += p->width(s, shown);
        s += shown;
        len -= shown;
      }
      if (len > 0 && !wrap()) return false;
    }
    return !p->failed;
  };
  // The same, with emoji as pictures of one size square, standing on the row as the built-in
  // ones do; one the colour font has no picture for is text, a box when no font has it.
  auto show = [&](const char* s, int len) {
    while (len > 0) {
      int seq;
      int at = next_emoji(s, len, &seq);
      if (at > 0 && !show_text(s, at)) return false;
      s += at;
      len -= at;
      if (!seq) break;
      if (p->has_emoji(s, seq)) {
        if (!room_for(size)) return false;
        p->print_emoji(s, seq, px, rows.y, size);
        px += size;
      } else if (!show_text(s, seq)) {
        return false;
      }
      s += seq;
      len -= seq;
    }
    return !p->failed;
  };
  int n = (int)(end - from);
  for (int i = 0; i < n;) {
    unsigned char c = from[i];
    unsigned char a = attrs[i];
    int raw = raw_len_at(from + i);
    if (octal && (c < 0x20 || (!raw && is_emoji(c)))) {
      unsigned char shown[4];
      int len = char_disp(c, shown);
      piece(a, pdf_colour_of(a));
      if (!show((const char*)shown, len)) return;
      i++;
    } else if (c == '\t') {
      px = x + ((int)((px - x) / tab_width) + 1) * tab_width;
      if (px > right && !wrap()) return;
      i++;
    } else if (!raw && is_emoji(c) && !extended_emoji(from + i + 1, from + n)) {
      if (!room_for(size)) return;
      const EmbeddedImage& e = mem_emojis[c & 31];
      p->print_image(e.data, (unsigned)e.size, px, rows.y, (int)size);
      px += size;
      i++;
    } else if (c < 0x20) {
      int prev = i > 0 ? attrs[i - 1] : a;
      char caret[2] = {'^', (char)(c | 0x40)};
      piece(prev, pdf_colour_of(2));
      if (!room_for(p->width(caret, 2)) || !show(caret, 2)) return;
      i++;
    } else if (!raw && (c == 0xAB || c == 0xBB)) {
      // Guillemets keep the pane's thin space on their inner side.
      char s[2] = {(char)0xC2, (char)c};
      piece(a, pdf_colour_of(a));
      float w = p->width(s, 2) + q + (c == 0xBB ? 1 : 0);
      if (!room_for(w)) return;
      float base = piece(a, pdf_colour_of(a));   // a new page changed the font
      p->print(s, 2, c == 0xBB ? px + q + 1 : px, base);
      px += w;
      i++;
    } else {
      // A run in one attribute up to the next byte that needs its own treatment, raw
      // sequences whole; copied in pieces so that no line, however long, is held whole.
      int len = 0;
      while (i + len < n && len < (int)kRunMax && attrs[i + len] == a) {
        const unsigned char* b = from + i + len;
        int r = raw_len_at(b);
        if (r) {
          len += r;
          continue;
        }
        if (*b < 0x20 || *b == 0xAB || *b == 0xBB) break;
        if (is_emoji(*b) && !extended_emoji(b + 1, from + n)) break;
        len++;
      }
      if (len == 0) len = raw ? raw : 1;
      // A run cut for its length ends after a blank, so that no emoji sequence is cut in two.
      if (len >= (int)kRunMax && i + len < n) {
        int blank = len - 1;
        while (blank > 0 && from[i + blank] != ' ') blank--;
        if (blank > 0) len = blank + 1;
      }
      unsigned char text[kRunMax * 4 + 16];
      int bytes = (int)to_utf8(from + i, len, text, false);
      // A no-break space prints as a blank.
      int kept = 0;
      for (int k = 0; k < bytes; k++) {
        bool nbsp = text[k] == 0xC2 && k + 1 < bytes && text[k + 1] == 0xA0;
        text[kept++] = nbsp ? ' ' : text[k];
        k += nbsp;
      }
      piece(a, pdf_colour_of(a));
      if (!show((const char*)text, kept)) return;
      i += len;
    }
    if (p->failed) return;
  }
  // A fold of the buffer's own (soft wrap) is marked by a pilcrow drawn, not written: the text
  // read back from the file holds only the buffer's characters.
  if (end < buf_end && is_soft_break(end)) {
    const char pilcrow[] = "\xC2\xB6";
    float base = piece(2, pdf_colour_of(2));
    if (px + p->width(pilcrow, 2) <= x + rows.w) p->draw_shape(0xB6, px, base);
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
  if (p->failed) return false;
  int blanks = tab_equiv < 1 ? 1 : tab_equiv > 31 ? 31 : tab_equiv;
  char spaces[32];
  memset(spaces, ' ', sizeof spaces);
  int tab_width = (int)p->width(spaces, blanks);
  float pw = p->page_width(), ph = p->page_height();
  PdfRows rows{p, hm, vm - 2, pw - 2 * hm, ph - 2 * vm, vm, size};
  p->begin_page(hm, vm, size, rows.w, rows.h, rows.page);
  // A buffer ending with a newline has no further line to print.
  int lines = n_lines;
  if (lines > 1 && line_start[lines - 1] == buf_end) lines--;
  // The first row is placed as next() places the first row of a page.
  rows.y -= size;
  for (int line = 0; line < lines && !p->failed; line++) {
    if (!rows.next()) return false;
    print_line(p, rows, line, tab_width);
  }
  HPDF_Page_GRestore(p->page);
  return !p->failed;
}

bool NuvWidget::export_to_PDF(const char* path, int* missing) {
  PDFPage p;
  p.frame = pending_options.pdf_frame;
  p.page_number = pending_options.pdf_page_number;
  if (!p.start()) return false;
  if (!no_command_blocks)
    undo_write_block(kUndoCommand, (int)(point - buf_start), nullptr, 0, nullptr);
  bool done = print(&p) && p.save(path);
  if (missing) *missing = p.missing;
  return done;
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

void NuvWidget::say_missing(int missing) {
  if (missing)
    message("%d character%s no font has printed as boxes", missing, missing == 1 ? "" : "s");
}

static bool export_command(NuvWidget* w, int, void* arg) {
  if (!w->edit || !w->edit->is_editor()) return false;
  std::string path;
  if (w->is_text_arg(arg)) {
    if (!clean_arg((const char*)arg, path)) return false;
    const char* abs = Query::abspath(nullptr, path.c_str());
    if (!*abs) {
      w->message("File name too long: %.200s", path.c_str());
      return false;
    }
    path = abs;
  } else {
    std::string def = w->pdf_default_name();
    const char* chosen =
        file_options.use_native_fsel
            ? native_fsel("Export to PDF file", "*.pdf", 0, def.c_str())
            : pop_save_fs(w->edit, "Export to PDF:", "*.pdf", def.c_str(), false);
    w->take_focus();
    if (!chosen) return false;
    path = chosen;
  }
  // A read-only file is replaced only when the user says so (a link: the file it names).
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      (access(path.c_str(), W_OK) != 0 || !(st.st_mode & 0222))) {
    if (!w->edit->query_yes_no("File is read-only, replace it? [y/N]", "No")) {
      w->message("File not overwritten");
      return false;
    }
  }
  int missing = 0;
  if (!w->export_to_PDF(path.c_str(), &missing)) {
    w->message("Cannot create PdfDoc object");
    return false;
  }
  w->say_missing(missing);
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

static bool view_command(NuvWidget* w, int, void*) {
  if (!w->edit || !w->edit->is_editor()) return false;
  const char* viewer = pending_options.pdf_viewer_cmd;
  if (!viewer || !*viewer) {
    w->message("No PDF viewer defined.");
    return false;
  }
  std::string path = w->pdf_view_path();
  if (path.empty()) {
    w->message("Cannot create PdfDoc object");
    return false;
  }
  char command[256];
  int len = snprintf(command, sizeof command, "%s '%s' &", viewer, path.c_str());
  if (len < 0 || len >= (int)sizeof command) {
    w->message("PDF viewer command too long.");
    return false;
  }
  int missing = 0;
  if (!w->export_to_PDF(path.c_str(), &missing)) {
    w->message("Cannot create PdfDoc object");
    return false;
  }
  w->say_missing(missing);
  // The shell puts the viewer in the background and ends at once.
  pid_t pid;
  if (!spawn_shell(command, &pid)) {
    w->message("Cannot start the PDF viewer.");
    return false;
  }
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  return true;
}

void install_pdf_commands() {
  pdf_commands.export_to = export_command;
  pdf_commands.view = view_command;
}
