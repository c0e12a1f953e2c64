#include <random>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "commands/query_replace_state.h"

// Replace-all of random expressions over random files (ASCII, accents, emoji in and out of the
// internal table, CJK, Greek, Cyrillic, LF or CR-LF line ends): the file is loaded from disk,
// every occurrence replaced with ^R, the buffer saved, and the saved bytes compared with a
// reference that replaces on whole characters (code points), once a line for an expression
// beginning with "^", and never at the place after the final newline. Its classes are those of
// Python's re: members and ranges of code points, whatever their script; so is its "*", which
// repeats a whole character whatever its script.

namespace {

using namespace keys;

// ---- the reference, on code points

std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; k++) v = (v << 6) | ((unsigned char)s[i + (size_t)k] & 0x3F);
    out += v;
    i += (size_t)n;
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t v : s) {
    if (v < 0x80) {
      out += (char)v;
    } else if (v < 0x800) {
      out += (char)(0xC0 | (v >> 6));
      out += (char)(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      out += (char)(0xE0 | (v >> 12));
      out += (char)(0x80 | ((v >> 6) & 0x3F));
      out += (char)(0x80 | (v & 0x3F));
    } else {
      out += (char)(0xF0 | (v >> 18));
      out += (char)(0x80 | ((v >> 12) & 0x3F));
      out += (char)(0x80 | ((v >> 6) & 0x3F));
      out += (char)(0x80 | (v & 0x3F));
    }
  }
  return out;
}

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    int n = c < 0x80 ? 1 : (c >= 0xC2 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3
                                                     : (c >= 0xF0 && c < 0xF5) ? 4 : 0;
    if (!n || i + (size_t)n > s.size()) return false;
    for (int k = 1; k < n; k++)
      if (((unsigned char)s[i + (size_t)k] & 0xC0) != 0x80) return false;
    i += (size_t)n;
  }
  return true;
}

// One item of an expression: a character, ".", a class, a group mark or a back-reference,
// maybe repeated.
struct Item {
  enum Kind { chr, dot, cls, open, close, back } kind;
  char32_t c = 0;
  std::u32string members;
  bool negated = false;
  bool star = false;
  int group = 0;
  std::vector<std::pair<char32_t, char32_t>> spans;   // ranges of members, both ends in
};

struct Token {
  const char* text;           // as typed, UTF-8
  std::vector<Item> items;
};

Item chr(char32_t c, bool star = false) { return {Item::chr, c, {}, false, star, 0}; }
Item cls(const std::u32string& m, bool neg, bool star = false,
         std::vector<std::pair<char32_t, char32_t>> spans = {}) {
  Item it{Item::cls, 0, m, neg, star, 0};
  it.spans = std::move(spans);
  return it;
}

std::u32string range(char32_t a, char32_t b) {
  std::u32string s;
  for (char32_t c = a; c <= b; c++) s += c;
  return s;
}

// The tokens open and close group 1 at most once each, so a pattern holds at most one group:
// the generator adds the group token whole.
const std::vector<Token>& tokens() {
  static const std::vector<Token> t = {
      {"a", {chr(U'a')}},
      {"b", {chr(U'b')}},
      {" ", {chr(U' ')}},
      {"\xC3\xA9", {chr(U'\u00E9')}},
      {"\xE4\xB8\xAD", {chr(U'\u4E2D')}},
      {"\xF0\x9F\x98\xBA", {chr(U'\U0001F63A')}},
      {"\xF0\x9F\x98\x80", {chr(U'\U0001F600')}},
      {".", {{Item::dot}}},
      {".*", {{Item::dot, 0, {}, false, true, 0}}},
      {"a*", {chr(U'a', true)}},
      {"[ab]", {cls(U"ab", false)}},
      {"[^a-z]", {cls(range(U'a', U'z'), true)}},
      {"[^ ]*", {cls(U" ", true, true)}},
      {"[\xC3\xA9" "a]", {cls(U"\u00E9a", false)}},
      {"[a-c]*", {cls(U"abc", false, true)}},
      // classes of characters of several bytes: CJK, Greek, Cyrillic, emoji in and out of the
      // one-byte table, ranges across scripts and from Latin-1 to beyond it, negated, "]" first
      {"[\xE6\x97\xA5]", {cls(U"\u65E5", false)}},
      {"[\xE4\xB8\xAD\xE6\x97\xA5\xE6\x9C\xAC]", {cls(U"\u4E2D\u65E5\u672C", false)}},
      {"[^\xE6\x97\xA5]", {cls(U"\u65E5", true)}},
      {"[\xCE\xB1\xCE\xB2\xCE\xB3]*", {cls(U"\u03B1\u03B2\u03B3", false, true)}},
      {"[\xCE\xB1-\xCF\x89]", {cls(U"", false, false, {{0x3B1, 0x3C9}})}},
      {"[^\xCE\xB1-\xCF\x89 ]*", {cls(U" ", true, true, {{0x3B1, 0x3C9}})}},
      {"[\xD0\xB0-\xD1\x8F\xD0\x90-\xD0\xAF]", {cls(U"", false, false, {{0x430, 0x44F}, {0x410, 0x42F}})}},
      {"[\xE4\xB8\x80-\xE9\xBE\xA5]*", {cls(U"", false, true, {{0x4E00, 0x9FA5}})}},
      {"[\xF0\x9F\x98\x80-\xF0\x9F\x99\x8F]", {cls(U"", false, false, {{0x1F600, 0x1F64F}})}},
      {"[\xF0\x9F\x8E\x89\xF0\x9F\x98\x80" "a]", {cls(U"\U0001F389\U0001F600a", false)}},
      {"[]\xE6\x97\xA5]", {cls(U"]\u65E5", false)}},
      {"[a-\xCF\x89]", {cls(U"", false, false, {{U'a', 0x3C9}})}},
      {"[^\xC3\xA9-\xD1\x8F]*", {cls(U"", true, true, {{0xE9, 0x44F}})}},
      {"[\xE2\x82\xAC-\xE2\x82\xBF\xC2\xAA]", {cls(U"\u00AA", false, false, {{0x20AC, 0x20BF}})}},
      // characters of several bytes repeated: CJK, Greek, Cyrillic, emoji in and out of the
      // one-byte table, a quoted one; "+" and "?" are literals in this dialect
      {"\xE4\xB8\xAD*", {chr(U'\u4E2D', true)}},
      {"\xE6\x97\xA5*", {chr(U'\u65E5', true)}},
      {"\xCE\xB1*", {chr(U'\u03B1', true)}},
      {"\xD1\x8F*", {chr(U'\u044F', true)}},
      {"\xF0\x9F\x98\xBA*", {chr(U'\U0001F63A', true)}},
      {"\xF0\x9F\x98\x80*", {chr(U'\U0001F600', true)}},
      {"\xC3\xA9*", {chr(U'\u00E9', true)}},
      {"\\\xE6\x9C\xAC*", {chr(U'\u672C', true)}},
      {"\xE6\x9C\xAC+", {chr(U'\u672C'), chr(U'+')}},
      {"\xE6\x97\xA5?", {chr(U'\u65E5'), chr(U'?')}},
  };
  return t;
}

struct Pattern {
  std::string text;
  std::vector<Item> items;
  bool circf = false, dollar = false;
  int groups = 0;
};

struct Matcher {
  const Pattern& pat;
  const std::u32string& line;
  size_t bra[2] = {0, 0}, ket[2] = {0, 0};
  bool set = false;

  bool takes(const Item& it, size_t p) const {
    if (p >= line.size()) return false;
    char32_t c = line[p];
    if (it.kind == Item::chr) return c == it.c;
    if (it.kind == Item::dot) return true;
    bool in = it.members.find(c) != std::u32string::npos;
    for (const auto& r : it.spans) in = in || (c >= r.first && c <= r.second);
    return in != it.negated;
  }
  // Greedy with backtracking, as the editor's matcher: the end of the match, or -1.
  long at(size_t i, size_t p) {
    if (i == pat.items.size()) return pat.dollar && p != line.size() ? -1 : (long)p;
    const Item& it = pat.items[i];
    switch (it.kind) {
      case Item::open:
        bra[0] = p;
        set = false;
        return at(i + 1, p);
      case Item::close:
        ket[0] = p;
        set = true;
        return at(i + 1, p);
      case Item::back: {
        if (!set) return -1;
        std::u32string g = line.substr(bra[0], ket[0] - bra[0]);
        if (line.compare(p, g.size(), g) != 0) return -1;
        return at(i + 1, p + g.size());
      }
      default:
        break;
    }
    if (!it.star) return takes(it, p) ? at(i + 1, p + 1) : -1;
    size_t q = p;
    while (takes(it, q)) q++;
    for (;; q--) {
      long r = at(i + 1, q);
      if (r >= 0 || q == p) return r;
    }
  }
};

std::u32string expand(const std::string& templ, const std::u32string& line, size_t s, size_t e,
                      const Matcher& m, int groups) {
  std::u32string out;
  std::u32string t = decode(templ);
  for (size_t i = 0; i < t.size(); i++) {
    char32_t c = t[i];
    bool quoted = false;
    if (c == U'\\') {
      if (i + 1 >= t.size()) break;
      c = t[++i];
      quoted = true;
    }
    if (c == U'&') out += line.substr(s, e - s);
    else if (quoted && c == U'1' && groups >= 1 && m.set) out += line.substr(m.bra[0], m.ket[0] - m.bra[0]);
    else if (!(quoted && c == U'1' && groups >= 1)) out += c;
  }
  return out;
}

// Replace-all in one line: the count of replacements.
int replace_line(const Pattern& pat, const std::string& templ, std::u32string& line) {
  std::u32string out;
  size_t pos = 0;
  long no_empty_at = -1;
  int count = 0;
  for (;;) {
    long start = -1, end = -1;
    std::u32string with;
    for (size_t p = pos; p <= line.size(); p++) {
      if (pat.circf && p != 0) break;
      Matcher m{pat, line};
      long e = m.at(0, p);
      if (e < 0 || (e == (long)p && (long)p == no_empty_at)) continue;
      start = (long)p;
      end = e;
      with = expand(templ, line, (size_t)start, (size_t)end, m, pat.groups);
      break;
    }
    if (start < 0) break;
    out += line.substr(pos, (size_t)start - pos);
    out += with;
    pos = (size_t)end;
    no_empty_at = end;
    count++;
    if (pat.circf) break;   // once a line
  }
  out += line.substr(pos);
  line = out;
  return count;
}

// The file after replace-all, and the number of replacements.
std::string reference(const Pattern& pat, const std::string& templ, const std::string& file,
                      bool crlf, int* count) {
  const std::string nl = crlf ? "\r\n" : "\n";
  std::string out;
  *count = 0;
  size_t i = 0;
  while (i < file.size()) {
    size_t e = file.find(nl, i);
    bool closed = e != std::string::npos;
    std::u32string line = decode(file.substr(i, (closed ? e : file.size()) - i));
    *count += replace_line(pat, templ, line);
    out += encode(line);
    if (!closed) break;
    out += nl;
    i = e + nl.size();
  }
  return out;
}

// ---- the editor

class RegexReplaceProperty : public CommandTest {
protected:
  // The prompt hands over text in the internal code, as typed.
  static std::string internal(const std::string& utf8) {
    std::string out(utf8.size() + 1, '\0');
    int n = NuvWidget::utf2iso((const unsigned char*)utf8.data(), (unsigned char*)&out[0],
                               (int)utf8.size());
    out.resize((size_t)n);
    return out;
  }
  // Loads the file, replaces every occurrence, saves: the saved bytes, and the count said.
  std::string replace_all(const std::string& file, const std::string& find, const std::string& repl,
                          std::string* said) {
    const std::string path = home + "/f.txt";
    write_bytes(path, file);
    NuvWidget* v = make();
    EXPECT_TRUE(v->load_file(path.c_str())) << last_message();
    snprintf(ReplaceTexts::find_pattern, sizeof ReplaceTexts::find_pattern, "%s",
             internal(find).c_str());
    snprintf(ReplaceTexts::repl_pattern, sizeof ReplaceTexts::repl_pattern, "%s",
             internal(repl).c_str());
    v->replace_state->prepare(true);
    v->replace_state->start_count();
    v->search_state.re_resume_tail = -1;
    clear_messages();
    if (v->qr_find_next(false)) {
      v->replace_state->loop_started();
      v->dispatch->submode = NuvWidget::kSubmodeQueryReplace;
      v->key_to_command(kCtrlR);
      *said = last_message();
    } else {
      *said = "0 occurrence replaced";
    }
    EXPECT_TRUE(v->save_file(path.c_str())) << last_message();
    return read_bytes(path);
  }
};

TEST_F(RegexReplaceProperty, ReplaceAllAgreesWithAReferenceOnWholeCharacters) {
  const std::vector<std::string> chars = {
      "a", "b", "c", " ", "\t", "]", "\xC3\xA9", "\xC3\xBC", "\xC3\xA6", "\xC3\x9F",
      "\xC2\xA1", "\xC2\xAA", "\xC5\x92", "\xE2\x82\xAC", "\xCE\xA9", "\xCE\xB1",
      "\xCE\xBC", "\xCF\x89", "\xD0\xAF", "\xD1\x8F", "\xE4\xB8\x80", "\xE4\xB8\xAD",
      "\xE6\x96\x87", "\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE9\xBE\xA5", "\xF0\x9F\x98\x80",
      "\xF0\x9F\x98\xBA", "\xF0\x9F\x8E\x82", "\xF0\x9F\x8E\x89", "\xF0\x9F\x99\x8F",
      // runs for the repetitions to take, and the literals "+" and "?"
      "\xE4\xB8\xAD\xE4\xB8\xAD", "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5", "\xCE\xB1\xCE\xB1",
      "\xD1\x8F\xD1\x8F", "\xF0\x9F\x98\xBA\xF0\x9F\x98\xBA", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
      "\xE6\x9C\xAC\xE6\x9C\xAC", "+", "?"};
  const std::vector<std::string> templates = {"", "-", "<&>", "\xE4\xB8\xAD", "&&", "[\\1]"};
  std::mt19937 rng(32);
  auto pick = [&](size_t n) { return (size_t)(rng() % n); };
  for (int round = 0; round < 1500; round++) {
    Pattern pat;
    pat.circf = pick(3) == 0;
    if (pat.circf) pat.text = "^";
    for (size_t k = 1 + pick(3); k > 0; k--) {
      if (pat.groups == 0 && pick(6) == 0) {
        // a group around one token, maybe referred to once after it
        const Token& t = tokens()[pick(tokens().size())];
        pat.text += std::string("\\(") + t.text + "\\)";
        pat.items.push_back({Item::open});
        pat.items.insert(pat.items.end(), t.items.begin(), t.items.end());
        pat.items.push_back({Item::close});
        pat.groups = 1;
        if (pick(2)) {
          pat.text += "\\1";
          pat.items.push_back({Item::back, 0, {}, false, false, 1});
        }
        continue;
      }
      const Token& t = tokens()[pick(tokens().size())];
      pat.text += t.text;
      pat.items.insert(pat.items.end(), t.items.begin(), t.items.end());
    }
    pat.dollar = pick(4) == 0;
    if (pat.dollar) pat.text += "$";
    const std::string& templ = templates[pick(templates.size())];
    bool crlf = pick(3) == 0;
    std::string file;
    for (size_t lines = pick(4); lines > 0; lines--) {
      for (size_t n = pick(7); n > 0; n--) file += chars[pick(chars.size())];
      file += crlf ? "\r\n" : "\n";
    }
    if (pick(3) == 0)
      for (size_t n = 1 + pick(4); n > 0; n--) file += chars[pick(chars.size())];
    SCOPED_TRACE(testing::Message() << "round " << round << ": /" << pat.text << "/" << templ
                                    << "/ on [" << file << "]");
    int count = 0;
    const std::string want = reference(pat, templ, file, crlf, &count);
    std::string said;
    const std::string saved = replace_all(file, pat.text, templ, &said);
    ASSERT_TRUE(valid_utf8(saved)) << saved;
    ASSERT_EQ(saved, want);
    ASSERT_EQ(said, std::to_string(count) + (count >= 2 ? " occurrences replaced" : " occurrence replaced"));
  }
}

}  // namespace
