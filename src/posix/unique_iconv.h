// The one owner of an iconv converter: it closes the converter when it goes,
// and can be moved but not copied.
#pragma once

#include <iconv.h>

namespace nixo {

class UniqueIconv {
 public:
  UniqueIconv() = default;
  // `converter` as iconv_open returns it: its failure, (iconv_t)-1, is none.
  explicit UniqueIconv(iconv_t converter) { reset(converter); }
  ~UniqueIconv() { reset(); }
  UniqueIconv(UniqueIconv&& other) noexcept : converter_(other.converter_) {
    other.converter_ = kNone;
  }
  UniqueIconv& operator=(UniqueIconv&& other) noexcept {
    if (this != &other) {
      reset();
      converter_ = other.converter_;
      other.converter_ = kNone;
    }
    return *this;
  }
  UniqueIconv(const UniqueIconv&) = delete;
  UniqueIconv& operator=(const UniqueIconv&) = delete;

  iconv_t get() const { return converter_; }
  explicit operator bool() const { return converter_ != kNone; }
  // Closes the converter held, if any, and holds `converter` instead.
  void reset(iconv_t converter = kNone) {
    if (converter_ != kNone && converter_ != converter) ::iconv_close(converter_);
    converter_ = converter;
  }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  iconv_t converter_ = kNone;
};

}  // namespace nixo
