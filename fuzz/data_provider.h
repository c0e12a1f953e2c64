#pragma once
// The targets split their input with libFuzzer's data provider. Without clang its header is not
// on the include path, so a small provider of the same methods and the same splitting stands in:
// a corpus input then means the same thing to both builds.
#if __has_include(<fuzzer/FuzzedDataProvider.h>)
#include <fuzzer/FuzzedDataProvider.h>
#else
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class FuzzedDataProvider {
public:
  FuzzedDataProvider(const uint8_t* data, size_t size) : data_(data), remaining_(size) {}

  size_t remaining_bytes() const { return remaining_; }

  // Integers are taken from the end of the input, texts from its start.
  template <typename T> T ConsumeIntegralInRange(T min, T max) {
    static_assert(std::is_integral<T>::value, "an integral type");
    uint64_t range = (uint64_t)max - (uint64_t)min, result = 0;
    size_t offset = 0;
    while (offset < sizeof(T) * 8 && (range >> offset) > 0 && remaining_ != 0) {
      --remaining_;
      result = (result << 8) | data_[remaining_];
      offset += 8;
    }
    if (range != std::numeric_limits<uint64_t>::max()) result = result % (range + 1);
    return (T)((uint64_t)min + result);
  }
  template <typename T> T ConsumeIntegral() {
    return ConsumeIntegralInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  bool ConsumeBool() { return 1 & ConsumeIntegral<uint8_t>(); }

  std::string ConsumeBytesAsString(size_t n) {
    if (n > remaining_) n = remaining_;
    std::string s((const char*)data_, n);
    data_ += n, remaining_ -= n;
    return s;
  }
  std::string ConsumeRemainingBytesAsString() { return ConsumeBytesAsString(remaining_); }
  // A backslash followed by anything but a backslash ends the text.
  std::string ConsumeRandomLengthString(size_t max_length) {
    std::string s;
    for (size_t i = 0; i < max_length && remaining_ != 0; ++i) {
      char next = (char)data_[0];
      data_++, remaining_--;
      if (next == '\\' && remaining_ != 0) {
        next = (char)data_[0];
        data_++, remaining_--;
        if (next != '\\') break;
      }
      s += next;
    }
    return s;
  }
  std::string ConsumeRandomLengthString() { return ConsumeRandomLengthString(remaining_); }

private:
  const uint8_t* data_;
  size_t remaining_;
};
#endif
