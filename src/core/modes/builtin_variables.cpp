/*
 * Looks up built-in variables by name, prints them, and replaces $(NAME) references in a text.
 * get_variable_value checks the name against groups of aliases in a fixed order and returns either
 * a text or an integer. dump_variables and subst_vars both go through it. The values come from
 * machine_facts and BufferView's static user fields, so until those are filled in, lookups give
 * their defaults.
 */
#include "core/modes/builtin_variables.h"

#include <cstring>
#include <initializer_list>

#include "core/text/buffer_view.h"

MachineFacts machine_facts;

namespace {

int inches(int pixels) {
  int dpi = machine_facts.resolution;
  if (dpi <= 0) return 0;                   // no resolution known: never a division by 0
  // Rounds to the nearest inch: 1920 pixels at 96 dpi gives 20.0 + 0.5, which is 20.
  return (int)((double)pixels / dpi + 0.5);
}

const char* user() {
  const char* u = BufferView::user_name;
  return u ? u : "";
}

}  // namespace

VariableValue get_variable_value(const char* name) {
  VariableValue v;
  // Each lambda fills v and returns it. An unknown name falls through to the final return, which
  // gives v with empty text and is_int false.
  auto text = [&v](const char* t) {
    v.text = t ? t : "";
    return v;
  };
  auto number = [&v](int n) {
    v.is_int = true;
    v.number = n;
    return v;
  };
  auto is = [name](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (strcmp(name, n) == 0) return true;
    return false;
  };
  if (is({"OS", "OSTYPE", "SYSTEM"})) return text(BufferView::os_type);
  if (is({"USER", "LOGIN", "USERNAME"})) return text(user());
  if (is({"HOSTNAME"})) return text(machine_facts.hostname);
  if (is({"LANG"})) return text(BufferView::user_lang);
  if (is({"CHARSET"})) return text(BufferView::user_charset);
  if (is({"KBD_LAYOUT"})) return text(BufferView::kbd_layout);
  if (is({"ALT_DISPLAY"})) return text(machine_facts.alt_display ? "true" : "false");
  if (is({"ROOT", "ADMIN"})) return text(BufferView::user_admin ? "true" : "false");
  if (is({"SCREEN_COUNT"})) return number(machine_facts.n_screens);
  if (is({"SCREEN_RESOLUTION"})) return number(machine_facts.resolution);
  if (is({"SCREEN_WIDTH"})) return number(machine_facts.screen_width);
  if (is({"SCREEN_HEIGHT"})) return number(machine_facts.screen_height);
  if (is({"SCREEN_WIDTH_IN"})) return number(inches(machine_facts.screen_width));
  if (is({"SCREEN_HEIGHT_IN"})) return number(inches(machine_facts.screen_height));
  // These names stand for their own canonical value: "Darwin" gives "MacOSX" and "utf8" gives
  // "UTF-8".
  if (is({"MacOSX", "Darwin"})) return text("MacOSX");
  if (is({"Windows"})) return text("Windows");
  if (is({"Linux"})) return text("Linux");
  if (is({"IsoLatin", "ISO-8859-1"})) return text("ISO-8859-1");
  if (is({"UTF-8", "utf8"})) return text("UTF-8");
  // Three-letter language names map to two-letter codes: "GER" gives "de".
  static const char* const langs[][2] = {{"FRE", "fr"}, {"ENG", "en"}, {"GER", "de"},
                                         {"SPA", "es"}, {"ITA", "it"}, {"POR", "pt"}};
  for (const auto& l : langs)
    if (strcmp(name, l[0]) == 0) return text(l[1]);
  return v;
}

void dump_variables(FILE* out) {
  fprintf(out, "NUVEK %s\n\n", machine_facts.version);
  for (const char* n : {"OS", "OSTYPE", "SYSTEM", "USER", "LOGIN", "USERNAME", "CHARSET",
                        "KBD_LAYOUT", "LANG", "ROOT", "ADMIN", "HOSTNAME", "ALT_DISPLAY"})
    fprintf(out, "%s = %s\n", n, get_variable_value(n).text);
  for (const char* n : {"SCREEN_RESOLUTION", "SCREEN_COUNT", "SCREEN_WIDTH_IN", "SCREEN_HEIGHT_IN",
                        "SCREEN_WIDTH", "SCREEN_HEIGHT"})
    fprintf(out, "%s = %d\n", n, get_variable_value(n).number);
}

void subst_vars(char* text, int size) {
  if (size <= 0) return;
  char out[4096];
  // The result must fit both the caller's size and the local buffer. When it does not, the
  // function returns early and the text is left exactly as it was.
  int cap = size < (int)sizeof out ? size : (int)sizeof out;
  int n = 0;
  for (const char* p = text; *p;) {
    if (p[0] == '$' && p[1] == '(') {
      const char* close = strchr(p + 2, ')');
      if (!close) return;                   // the whole text stays as it is
      char name[128];
      size_t len = close - (p + 2);
      VariableValue v;
      // A name of 128 bytes or more keeps v's default value, so its reference is copied unchanged.
      if (len < sizeof name) {
        memcpy(name, p + 2, len);
        name[len] = 0;
        v = get_variable_value(name);
      }
      // Only non-empty text values are substituted. An integer, empty or unknown variable is
      // copied byte by byte as it stands.
      if (!v.is_int && *v.text) {
        size_t vl = strlen(v.text);
        if (n + (int)vl >= cap) return;
        memcpy(out + n, v.text, vl);
        n += (int)vl;
        p = close + 1;
        continue;
      }
    }
    if (n + 1 >= cap) return;
    out[n++] = *p++;
  }
  out[n] = 0;
  // The text is written only once the whole result fits, so a partial substitution never reaches
  // it.
  memcpy(text, out, n + 1);
}
