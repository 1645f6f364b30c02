// Small helpers shared by the fuzz targets: reading the fuzzer's bytes in
// order, floating-point mode switching, and failing with a message.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <unistd.h>
#include <xmmintrin.h>

#include "run_frame.hpp"

namespace fuzzsupport {

// Takes bytes from the front of the input; past its end every byte is 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t bits(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  std::string_view take(std::size_t n) {
    const std::size_t k = n < size_ - pos_ ? n : size_ - pos_;
    const std::string_view s(reinterpret_cast<const char*>(data_ + pos_), k);
    pos_ += k;
    return s;
  }
  std::string_view rest() { return take(size_ - pos_); }
  std::size_t left() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Runs a target's calls either in the floating-point mode of a run (flush to
// zero, denormals are zero) or in the default mode, and restores the default
// afterwards so that the fuzzer's own arithmetic is untouched.
class FpModeChoice {
 public:
  explicit FpModeChoice(bool run_mode) : saved_(_mm_getcsr()) {
    if (run_mode) textrec::set_run_fp_mode();
  }
  ~FpModeChoice() { _mm_setcsr(saved_); }
  FpModeChoice(const FpModeChoice&) = delete;
  FpModeChoice& operator=(const FpModeChoice&) = delete;

 private:
  unsigned saved_;
};

// Where fail() writes: the fuzzer's standard error, also while a run inside
// this process holds the standard streams (in_process_run.cpp points it at
// the saved descriptor).
inline int& failure_fd() {
  static int fd = 2;
  return fd;
}

// Prints the failed check with the text involved and aborts (the fuzzer then
// saves the input).
[[noreturn]] inline void fail(const char* what, std::string_view text = {},
                              std::string_view detail = {}) {
  std::string message = std::string("==== check failed: ") + what + "\n  input text: [";
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      message += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      message += escaped;
    }
  }
  message += "]\n  ";
  message += detail;
  message += '\n';
  for (std::size_t at = 0; at < message.size();) {
    const ssize_t put = ::write(failure_fd(), message.data() + at, message.size() - at);
    if (put <= 0) break;
    at += static_cast<std::size_t>(put);
  }
  std::abort();
}

// Same value: equal bits, or both NaN.
template <class T>
bool same_value(T a, T b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class T>
std::string show(T v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%a)", static_cast<double>(v), static_cast<double>(v));
  return buf;
}

}  // namespace fuzzsupport
