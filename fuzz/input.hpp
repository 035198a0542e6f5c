// Turns a fuzzer's byte string into arguments: integers and reals that are either raw bit
// patterns or picks from a list of values that sit on the edges of the routines' domains
// (zero of both signs, NaN, infinities, subnormals, cut-offs), so that both random and
// hand-chosen edges are reached quickly. Reading past the end yields zeros.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "guarded.hpp"
#if defined(TAVOLIMBRA_GUARD_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tavolimbra::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }

  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }

  // Any 32-bit integer: a special value, a small one, or raw bits.
  std::int32_t integer() {
    static constexpr std::int32_t specials[] = {0,          1,          -1,         2,
                                                3,          4,          5,          -7,
                                                -2,         20,         21,         19,
                                                99,         100,        101,        1000,
                                                1 << 20,    -(1 << 20), 0x7fffffff, -0x7fffffff - 1,
                                                0x7ffffffe, 0x7ffffff0, -0x7fffffff};
    const std::uint8_t sel = byte();
    if (sel < 96) return specials[sel % (sizeof specials / sizeof specials[0])];
    if (sel < 192) return static_cast<std::int32_t>(static_cast<std::int8_t>(byte()));
    return static_cast<std::int32_t>(u32());
  }

  // An integer in [lo, hi]; chosen values outside that range are folded into it.
  std::int32_t integer_in(std::int32_t lo, std::int32_t hi) {
    const std::int64_t v = integer();
    const std::int64_t span = static_cast<std::int64_t>(hi) - lo + 1;
    if (v >= lo && v <= hi) return static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(lo + ((v % span) + span) % span);
  }

  // Any double: a special value, a moderate one, or raw bits.
  double real() {
    static constexpr double inf = std::numeric_limits<double>::infinity();
    static const double specials[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        2.0,
        -2.0,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        inf,
        -inf,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::epsilon(),
        1.0 - std::numeric_limits<double>::epsilon() / 2,
        37.0,
        -37.0,
        -38.5,
        7.071067811865475,
        -7.071067811865475,
        1.34e154,
        -1.34e154,
        1e300,
        1e-300,
        0.42500001192092896,
        0.07499998808,
        0.92500001192,
        1e-12,
        1e-14,
        0.975,
        0.025,
        0.3,
        0.30000001192092896,
        0.75,
        0.925,
        0.925000011920929,
        -0.925000011920929,
        0.999999,
        -0.999999,
        1.0000001,
        -1.0000001,
        160.0,
        -160.0,
        12.6,
        -12.6,
        // Large finite stand-ins for infinity that hosts pass.
        1e8,
        -1e8,
        1e15,
        -1e15,
        1e30,
        -1e30,
        1e80,
        -1e80,
        1e120,
        -1e120,
    };
    const std::uint8_t sel = byte();
    if (sel < 112) return specials[sel % (sizeof specials / sizeof specials[0])];
    if (sel < 200) {
      // A moderate value: a 16-bit fixed-point number in about [-16, 16].
      const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(byte()) |
                                                 static_cast<std::uint16_t>(byte()) << 8);
      return raw / 2048.0;
    }
    const std::uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // A real in [0, 1] or, when `wild`, any real.
  double unit(bool wild) {
    if (wild) return real();
    return static_cast<double>(u32()) / 4294967295.0;
  }

  bool flag() { return (byte() & 1) != 0; }

  bool exhausted() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The arguments of the call being checked, printed when a property breaks (stored as
// doubles without formatting, so noting them costs next to nothing).
struct Note {
  const char* label = "";
  double values[8] = {};
  int count = 0;
};
inline Note note_of_call;

void print_note();

// With TAVOLIMBRA_FUZZ_TRACE set, every noted call is printed (for reproducing a finding).
inline const bool trace_notes = std::getenv("TAVOLIMBRA_FUZZ_TRACE") != nullptr;

template <class... Args>
inline void note(const char* label, Args... args) {
  static_assert(sizeof...(Args) <= 8);
  note_of_call.label = label;
  note_of_call.count = 0;
  ((note_of_call.values[note_of_call.count++] = static_cast<double>(args)), ...);
  if (trace_notes) print_note();
}

inline void print_note() {
  std::fprintf(stderr, "noted call: %s(", note_of_call.label);
  for (int i = 0; i < note_of_call.count; ++i)
    std::fprintf(stderr, "%s%.17g", i ? ", " : "", note_of_call.values[i]);
  std::fprintf(stderr, ")\n");
}

#if defined(TAVOLIMBRA_GUARD_ASAN)
// An AddressSanitizer report also names the last noted call.
inline const bool note_on_report = [] {
  __asan_set_error_report_callback([](const char*) { print_note(); });
  return true;
}();
#endif

// Ends the process with a message naming the broken property; libFuzzer records the input.
[[noreturn]] inline void fail(const char* what, const char* routine) {
  std::fprintf(stderr, "\nproperty broken in %s: %s\n", routine, what);
  print_note();
  std::abort();
}

#define TV_REQUIRE(cond, routine)                          \
  do {                                                     \
    if (!(cond)) ::tavolimbra::fuzz::fail(#cond, routine); \
  } while (0)

}  // namespace tavolimbra::fuzz
