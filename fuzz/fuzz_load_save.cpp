// Any bytes loaded and saved with no edit are written back as they were, plain and inside a
// gzip member. The one change allowed is the documented one: a file read as having CR-LF line
// ends has its lone LFs written as CR-LF.
#include <zlib.h>

#include <memory>

#include "core/cipher/aes_stream.h"
#include "core/cipher/crypt_key.h"
#include "fuzz_support.h"
#include "core/text/files.h"

namespace {

// One salt for every input: its key is derived once, not once per input.
bool same_bytes(unsigned char* out, size_t n) {
  for (size_t i = 0; i < n; i++) out[i] = (unsigned char)i;
  return true;
}

std::string with_crlf(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r')) out += '\r';
    out += in[i];
  }
  return out;
}

std::string gzip(const std::string& in) {
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (deflateInit2(&zs, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    fuzz::fail("deflateInit2");
  std::string out(deflateBound(&zs, in.size()) + 64, '\0');
  zs.next_in = (Bytef*)in.data();
  zs.avail_in = (uInt)in.size();
  zs.next_out = (Bytef*)&out[0];
  zs.avail_out = (uInt)out.size();
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) fuzz::fail("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Every member, one after the other.
std::string gunzip(const std::string& in) {
  std::string out;
  z_stream zs;
  memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) fuzz::fail("inflateInit2");
  zs.next_in = (Bytef*)in.data();
  zs.avail_in = (uInt)in.size();
  char buf[65536];
  for (;;) {
    zs.next_out = (Bytef*)buf;
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) break;
      inflateReset(&zs);
      continue;
    }
    if (rc != Z_OK) fuzz::fail("the saved gzip file does not inflate");
  }
  inflateEnd(&zs);
  return out;
}

bool starts_with(const std::string& s, const char* magic, size_t n) {
  return s.size() >= n && !memcmp(s.data(), magic, n);
}

// Loads `file_bytes` and saves them to another path; the bytes the save wrote.
std::string load_and_save(const std::string& file_bytes, bool& crlf, bool& gz) {
  std::string in = fuzz::path("in"), out = fuzz::path("out");
  fuzz::check(fuzz::write_bytes(in, file_bytes.data(), file_bytes.size()), "write input");
  std::unique_ptr<BufferView> v(new BufferView(false, nullptr));
  fuzz::check(v->load_file(in.c_str()), "load_file failed");
  fuzz::check(v->point == v->buf_start && !v->modified, "a loaded buffer is unmodified, at its start");
  crlf = v->write_crlf && v->detect_encoding;
  gz = (v->file_flags & BufferView::kFileGzip) != 0;
  fuzz::check(v->save_file(out.c_str()), "save_file failed");
  return fuzz::read_bytes(out);
}

// Saved ciphered (compressed too when `gz`), the bytes load back into the text they were: saved
// plain again, they are what a plain save of the original load wrote.
void ciphered_round_trip(const std::string& file_bytes, bool gz) {
  std::string in = fuzz::path("in"), plain1 = fuzz::path("p1"), sealed = fuzz::path("c"),
              plain2 = fuzz::path("p2");
  fuzz::check(fuzz::write_bytes(in, file_bytes.data(), file_bytes.size()), "write input");
  std::unique_ptr<BufferView> v(new BufferView(false, nullptr));
  fuzz::check(v->load_file(in.c_str()), "load_file failed");
  fuzz::check(v->save_file(plain1.c_str()), "plain save failed");
  v->file_flags |= BufferView::kFileCiphered | (gz ? BufferView::kFileGzip : 0);
  fuzz::check(v->save_file(sealed.c_str()), "ciphered save failed");
  std::unique_ptr<BufferView> back(new BufferView(false, nullptr));
  fuzz::check(back->load_file(sealed.c_str()), "ciphered load failed");
  fuzz::check((back->file_flags & BufferView::kFileCiphered) != 0, "the ciphered flag is lost");
  fuzz::check(((back->file_flags & BufferView::kFileGzip) != 0) == gz, "the gzip flag is wrong");
  back->file_flags &= ~(BufferView::kFileCiphered | BufferView::kFileGzip);
  fuzz::check(back->save_file(plain2.c_str()), "plain save after the cipher failed");
  if (fuzz::read_bytes(plain1) != fuzz::read_bytes(plain2))
    fuzz::fail("a ciphered save and load changed the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input((const char*)data, size);
  // Content that opens as gzip or as a cipher is not plain bytes: the gzip case below covers
  // the first; the second only must load or be refused with a message, never crash.
  static const char kGzip[] = "\x1f\x8b\x08", kRotor[] = "\xa3\x7f\xb2\x47",
                    kAes[] = "\xa4\x7f\xb1\x47", kSealed[] = "\xa5\x7f\xb0\x47";
  bool ciphered = starts_with(input, kRotor, 4) || starts_with(input, kAes, 4) ||
                  starts_with(input, kSealed, 4);
  if (!crypt_key::is_set()) crypt_key::set_from_phrase("fuzz");
  Aes256::random_bytes = same_bytes;
  bool crlf = false, gz = false;
  if (ciphered) {
    std::string in = fuzz::path("in");
    fuzz::check(fuzz::write_bytes(in, input.data(), input.size()), "write input");
    std::unique_ptr<BufferView> v(new BufferView(false, nullptr));
    v->load_file(in.c_str());
    return 0;
  }
  if (!starts_with(input, kGzip, 3)) ciphered_round_trip(input, size % 2);
  if (!ciphered && !starts_with(input, kGzip, 3)) {
    std::string saved = load_and_save(input, crlf, gz);
    fuzz::check(!gz, "plain bytes taken for gzip");
    if (saved != (crlf ? with_crlf(input) : input)) fuzz::fail("plain load and save changed the bytes");
  }
  if (!ciphered) {
    std::string saved = load_and_save(gzip(input), crlf, gz);
    fuzz::check(gz, "a gzip file is saved as gzip");
    if (gunzip(saved) != (crlf ? with_crlf(input) : input))
      fuzz::fail("gzip load and save changed the bytes");
  }
  return 0;
}
