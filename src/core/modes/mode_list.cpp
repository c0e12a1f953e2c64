#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/modes/builtin_startup.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_keys.h"
#include "core/modes/nuv_mode.h"
#include "core/modes/startup_parser.h"
#include "core/text/buffer_view.h"
#include "core/text/whole_file.h"
#include "core/modes/option_values.h"

NuvMode* NuvMode::the_modes[kMaxModes];
int NuvMode::n_modes = 0;

namespace {

int rename_counter = 0;                     // shared by every renaming of the run
// Every mode registered, for reset_all: a replaced Fundamental lives on as a parent.
std::vector<NuvMode*> all_made;

void remember(NuvMode* m) { all_made.push_back(m); }

bool keymap_in_use(const NuvMap* map) {
  for (int i = 0; i < NuvMode::n_modes; i++)
    if (NuvMode::the_modes[i]->keymap == map) return true;
  return NuvMode::mono_mode_keymap_is(map);
}

const char kBuiltinName[] = "built-in startup file";

void parse_builtin() {
  char* copy = new char[builtin_startup_size + 1];
  memcpy(copy, builtin_startup_text, builtin_startup_size);
  copy[builtin_startup_size] = 0;
  StartupFile::config_file = kBuiltinName;
  StartupFile::config_line_number = 1;
  StartupParser::anasyn(copy);
  delete[] copy;
}

// Writes the built-in text as the user's file; false when it could not be created whole.
bool write_builtin(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < builtin_startup_size) {
    ssize_t n = write(fd, builtin_startup_text + done, builtin_startup_size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += (size_t)n;
  }
  bool ok = done == builtin_startup_size;
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path);                    // never a half-written startup file
  return ok;
}

}  // namespace

bool NuvMode::mono_mode_keymap_is(const NuvMap* map) {
  return BufferView::mono_mode && BufferView::mono_mode->keymap == map;
}

NuvMode* NuvMode::name2mode(const char* n) {
  for (int i = 0; i < n_modes; i++)
    if (strcmp(the_modes[i]->name, n) == 0) return the_modes[i];
  return nullptr;
}

NuvMode* NuvMode::next_mode(NuvMode* m) {
  for (int i = 0; i < n_modes; i++)
    if (the_modes[i] == m) return the_modes[(i + 1) % n_modes];
  return n_modes ? the_modes[0] : nullptr;
}

// The default keymap a user's Fundamental took the place of, given back when the modes go.
static NuvMap* displaced_default = nullptr;

bool NuvMode::add_mode(NuvMode* m) {
  if (strcmp(m->name, "Fundamental") == 0 && n_modes > 0) {
    NuvMode* old = the_modes[0];
    the_modes[0] = m;
    remember(m);
    BufferView::fundamental_mode = m;
    const KeymapHooks& k = keymap_hooks;
    NuvMap* old_default = k.default_map ? k.default_map() : nullptr;
    if (m->keymap && m->keymap != old_default && k.set_default) {
      k.set_default(m->keymap);
      // Modes made before still use the old default; it goes only once nobody does.
      if (old_default && !keymap_in_use(old_default) && old->keymap != old_default && k.free_map)
        k.free_map(old_default);
      else if (!displaced_default)
        displaced_default = old_default;
    }
    return true;
  }
  // Refused before anything is written into the list.
  if (n_modes >= kMaxModes) {
    syntax("too many modes (max = %d)", kMaxModes);
    return false;
  }
  if (strcmp(m->name, "Fundamental") != 0) {
    for (int i = 1; i < n_modes; i++) {
      if (strcmp(the_modes[i]->name, m->name) != 0) continue;
      char renamed[128];
      snprintf(renamed, sizeof renamed, "%s-%d", m->name, ++rename_counter);
      delete[] m->name;
      size_t n = strlen(renamed) + 1;
      m->name = new char[n];
      memcpy(m->name, renamed, n);
      break;
    }
  }
  the_modes[n_modes++] = m;
  remember(m);
  if (n_modes == 1) BufferView::fundamental_mode = m;
  return true;
}

bool NuvMode::load_prefs(const char* path) {
  GlobalOptions::sort_once();
  Spec mono;
  mono.name = "MonoLine";
  mono.word_delimiters = "\\!\";:.,~}*()[]=+-|@$%&?<>";
  NuvMode* m = new NuvMode(mono);
  remember(m);
  BufferView::mono_mode = m;
  if (keymap_hooks.mono_map) m->keymap = keymap_hooks.mono_map();
  m->owner[kKeymap] = nullptr;

  Spec fund;
  fund.name = "Fundamental";
  NuvMode* f = new NuvMode(fund);
  f->colours[0] = 0xffeedd00;
  f->colours[1] = 0x00ffff00;
  for (int i = 0; i < kNumStyles; i++) f->fonts[i] = 0;
  f->fonts[2] = 1 << 8;
  f->display_line_number = false;
  add_mode(f);

  bool result = true;
  if (path) {
    int index = StartupFile::add_included_file(path);
    const char* why = nullptr;
    FILE* fp = fopen_regular(path, &why);
    if (fp) {
      StartupFile::config_file = StartupFile::included_files[index];
      StartupFile::config_line_number = 1;
      StartupFile::file_index = index;
      StartupParser::anasyn(fp);
      fclose(fp);
    } else if (errno != ENOENT) {
      // There is a file, unreadable: it is kept as it is, not replaced by the built-in text.
      fprintf(stderr, "nuvk: cannot read '%s': %s; the built-in startup file is used\n", path,
              why);
      parse_builtin();
    } else {
      if (write_builtin(path))
        fprintf(stderr, "No configuration file has been found;\nA standard one has been written in: '%s'\n",
                path);
      parse_builtin();
      result = false;
    }
  } else {
    fputs("Using the built-in configuration file ...\n", stderr);
    parse_builtin();
  }

  check_comment_style(true);
  ModeKeys::trim_md_line_num(n_modes);
  // Sub-modes: only the declared styles have any.
  const int last = ModeKeys::last_style();
  for (int i = 0; i < n_modes; i++) {
    NuvMode* mode = the_modes[i];
    for (int s = ModeKeys::kFirstStyle; s <= last && s < kNumStyles; s++)
      mode->submode[s] = mode->submode_name[s] ? name2mode(mode->submode_name[s]) : nullptr;
  }
  if (draw_options.long_line_colour == kUnsetColour)
    draw_options.long_line_colour = BufferView::fundamental_mode->colours[1];
  return result;
}

void NuvMode::reset_all() {
  // A user's Fundamental made its keymap the default: that keymap goes with the mode, and the
  // default it displaced comes back.
  const KeymapHooks& k = keymap_hooks;
  NuvMap* current_default = k.default_map ? k.default_map() : nullptr;
  bool default_owned = false;
  for (NuvMode* m : all_made)
    default_owned = default_owned || (m->own_keymap_ && m->keymap == current_default);
  // Children before parents would not matter: a mode frees only what it owns.
  for (NuvMode* m : all_made) delete m;
  if (default_owned && k.set_default) k.set_default(displaced_default);
  displaced_default = nullptr;
  all_made.clear();
  n_modes = 0;
  rename_counter = 0;
  BufferView::fundamental_mode = nullptr;
  BufferView::mono_mode = nullptr;
  line_comment_idx = block_comment_idx = 0;
  linecomment_name = blockcomment_name = const_cast<char*>("");
  st_user_font_set = false;
  for (int i = 0; i < 8; i++) st_user_font[i] = draw_options.mono_font, st_user_font_sizes[i] = 0;
  StartupParser::reset();
  StartupFile::reset();
  ModeKeys::reset();
  GlobalOptions::reset_locations();
  GlobalOptions::release_texts();
}
