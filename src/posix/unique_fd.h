// The one owner of a file descriptor: it closes the descriptor when it goes,
// once, and can be moved but not copied.
#pragma once

namespace nixo {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and holds `fd` instead. errno stays
  // as it was: a caller that tells a failure after letting go of the file
  // tells its own.
  void reset(int fd = -1);
  // Closes the descriptor now and tells how that went, as ::close does (0,
  // or -1 with errno set): for a file whose last write a failed close may
  // report. Holds none afterwards.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace nixo
