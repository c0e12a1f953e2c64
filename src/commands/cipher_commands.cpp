#include <cstring>

#include "core/cipher/crypt_key.h"
#include "prompt/query.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// The key of the ciphered files, asked with the window's prompt, and the storage form of a
// buffer. The pass phrase is hidden while typed and wiped from the prompt once the key is made.

namespace {

// The prompt's answer and entry held the phrase: nothing of it stays there.
void wipe_answer(Query* q) {
  crypt_key::wipe_bytes(q->answer, sizeof q->answer);
  NuvWidget* e = q->entry;
  if (e && e->length() > 0) {   // a one-line field: always whole
    crypt_key::wipe_bytes(e->buf_start, (size_t)e->length());
    e->clear_buffer();
  }
}

}  // namespace

bool NuvWidget::ask_key() {
  Query* q = edit ? edit->prompt() : nullptr;
  if (!q || !q->entry) return false;
  q->entry->password = true;
  char* answer = q->show("Key:", kQueryText, nullptr, "", false, false, nullptr, nullptr, false);
  q->entry->password = false;
  if (answer) {
    // The answer is in the internal code; file keys come from its UTF-8, as a shell gives it.
    size_t n = strnlen(answer, Query::kAnswerSize);
    unsigned char utf8[4 * Query::kAnswerSize + 1];
    int64_t m = iso2utf8((const unsigned char*)answer, utf8, (int64_t)n);
    utf8[m] = 0;
    crypt_key::set_from_phrase(answer, (const char*)utf8);
    crypt_key::wipe_bytes(utf8, sizeof utf8);
    if (crypt_key::is_default()) message("%s", kEmptyPhraseWarning);
  }
  wipe_answer(q);
  return answer != nullptr;
}

bool NuvWidget::set_crypt_key(int, void*) {
  if (!edit || !edit->is_editor() || monoline) return false;
  if (!get_key(true)) return false;
  if (crypt_key::is_default()) message("Crypt key set. %s", kEmptyPhraseWarning);
  else message("Crypt key set");
  return true;
}

bool NuvWidget::cycle_gzip_encrypt(int, void*) {
  if (!edit || !edit->is_editor() || monoline) return false;
  NuvWidget* p = edit->current_pane();
  if (!p) return false;
  static const char* const kSaid[4] = {"Compressed", "Crypted", "Compressed then crypted",
                                       "Standard: uncompressed, uncrypted"};
  const int storage = kFileGzip | kFileCiphered;
  int now = p->file_flags & storage;
  int next = now == 0 ? kFileGzip : now == kFileGzip ? kFileCiphered
             : now == kFileCiphered ? storage : 0;
  p->file_flags = (p->file_flags & ~storage) | next;
  // The next save writes the new form: a buffer left unsaved would keep the old one on disk.
  p->modify_buffer(true);
  // From now on its edits are logged in memory only.
  if (next & kFileCiphered) p->keep_undo_log_in_memory();
  p->message("%s", kSaid[now == 0 ? 0 : now == kFileGzip ? 1 : now == kFileCiphered ? 2 : 3]);
  edit->set_icons();
  return true;
}
