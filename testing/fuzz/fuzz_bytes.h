// Turning a fuzzer's bytes into the values a hostile patch would send. Every target reads
// its input through FuzzBytes; once the bytes run out every read returns zeros, so any
// input is a complete, valid session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzz {

// An invariant the target checks: a violation is a finding, reported and ended like a
// crash so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                             \
  do {                                                                         \
    if (!(condition)) {                                                        \
      std::fprintf(stderr, "fuzz: invariant broken at %s:%d: %s: ", __FILE__, \
                   __LINE__, #condition);                                      \
      std::fprintf(stderr, __VA_ARGS__);                                       \
      std::fputc('\n', stderr);                                                \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

// Marks a check of the harness that walks long arrays: left out of libFuzzer's coverage
// (which guides by the code under test), it runs at native speed.
#if defined(__clang__)
#define FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_UNTRACED
#endif

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

  // A whole number from lo to hi (both included).
  int range(int lo, int hi) {
    uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    uint32_t v = byte();
    if (span > 256) v = v << 8 | byte();
    if (span > 65536) v = v << 8 | byte();
    return lo + static_cast<int>(v % span);
  }

  bool flag() { return byte() & 1; }

  // Mostly the values that break code: non-finite, huge, beyond the int range, subnormal,
  // negative zero; otherwise small counts, fractions, or any bit pattern.
  float number() {
    static const float kSpecial[] = {
        __builtin_nanf(""), __builtin_inff(), -__builtin_inff(), 1e38f, -1e38f,
        4294967296.0f, 2147483648.0f, -2147483904.0f, 1e-40f, 0.0f, -0.0f, 1.0f,
        0.5f, -1.0f, 16777217.0f, 33554432.0f};
    uint8_t kind = byte();
    if (kind < 64) return kSpecial[kind % 16];
    if (kind < 128) return static_cast<float>(range(-8, 8000));
    if (kind < 192) return static_cast<float>(byte()) / 255.0f;
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++) bits = bits << 8 | byte();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // A line of text up to `max` bytes, ended by a newline in the input or by its end.
  std::string line(size_t max) {
    std::string s;
    while (!empty() && s.size() < max) {
      char c = static_cast<char>(byte());
      if (c == '\n') break;
      s += c;
    }
    return s;
  }

  // Everything not read yet.
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
