// Arguments with guard zones: every array or scalar handed to a routine lives in its own
// heap block between two zones filled with a fixed byte pattern. Under AddressSanitizer the
// zones are poisoned, so a read or a write past the payload is reported at the faulting
// access; without it, intact() still finds every write that landed in a zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TAVOLIMBRA_GUARD_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVOLIMBRA_GUARD_ASAN 1
#endif
#endif
#if defined(TAVOLIMBRA_GUARD_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tavolimbra::guard {

// 0xA5 in every byte: as a double a negative number of magnitude about 1e-28, as an int a
// large negative number; unlikely to be what a routine would write by accident.
inline constexpr unsigned char pattern = 0xA5;
// Zone size on each side, a multiple of 16 so that the payload stays aligned.
inline constexpr std::size_t zone_bytes = 256;

template <class T>
class Guarded {
 public:
  Guarded() : Guarded(std::size_t{0}) {}
  explicit Guarded(std::size_t count) : count_(count) {
    payload_bytes_ = count * sizeof(T);
    const std::size_t rounded = (payload_bytes_ + 15) / 16 * 16;
    total_ = zone_bytes + rounded + zone_bytes;
    block_ = static_cast<unsigned char*>(::operator new (total_, std::align_val_t{16}));
    std::memset(block_, pattern, total_);
    payload_ = block_ + zone_bytes;
    std::memset(payload_, 0, payload_bytes_);
    poison(true);
  }
  Guarded(std::initializer_list<T> values) : Guarded(values.size()) {
    std::size_t i = 0;
    for (const T& v : values) data()[i++] = v;
  }
  explicit Guarded(const std::vector<T>& values) : Guarded(values.size()) {
    for (std::size_t i = 0; i < values.size(); ++i) data()[i] = values[i];
  }
  Guarded(std::size_t count, const T& fill) : Guarded(count) {
    for (std::size_t i = 0; i < count; ++i) data()[i] = fill;
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  ~Guarded() {
    poison(false);
    ::operator delete (block_, std::align_val_t{16});
  }

  // For an empty payload this points at the rear zone, so any access through it is caught.
  T* data() { return reinterpret_cast<T*>(payload_); }
  const T* data() const { return reinterpret_cast<const T*>(payload_); }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  // The payload as it is now; lifts any forbid() first.
  std::vector<T> values() {
    reset_poison();
    return std::vector<T>(data(), data() + count_);
  }

  // Declares element i unreadable: under AddressSanitizer any access to it is reported
  // (a limit that its kind marks infinite, an array that a refused call must not read).
  void forbid(std::size_t i) {
#if defined(TAVOLIMBRA_GUARD_ASAN)
    ASAN_POISON_MEMORY_REGION(payload_ + i * sizeof(T), sizeof(T));
#endif
    (void)i;
  }
  void forbid_all() {
    for (std::size_t i = 0; i < count_; ++i) forbid(i);
  }

  // True when neither zone has changed; lifts any forbid().
  bool intact() {
    poison(false);
    bool ok = true;
    for (std::size_t i = 0; i < zone_bytes && ok; ++i) ok = block_[i] == pattern;
    for (std::size_t i = zone_bytes + payload_bytes_; i < total_ && ok; ++i)
      ok = block_[i] == pattern;
    poison(true);
    return ok;
  }

  // True when the payload holds exactly these bits (NaNs compare by their bits).
  bool same_bits(const std::vector<T>& expected) {
    reset_poison();
    return expected.size() == count_ &&
           (count_ == 0 || std::memcmp(payload_, expected.data(), payload_bytes_) == 0);
  }

 private:
  void reset_poison() {
    poison(false);
    poison(true);
  }
  void poison([[maybe_unused]] bool on) {
#if defined(TAVOLIMBRA_GUARD_ASAN)
    if (on) {
      ASAN_POISON_MEMORY_REGION(block_, zone_bytes);
      ASAN_POISON_MEMORY_REGION(payload_ + payload_bytes_, total_ - zone_bytes - payload_bytes_);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(block_, total_);
    }
#endif
  }

  std::size_t count_ = 0;
  std::size_t payload_bytes_ = 0;
  std::size_t total_ = 0;
  unsigned char* block_ = nullptr;
  unsigned char* payload_ = nullptr;
};

// Bitwise equality of two doubles, so that NaN results can be compared for repeatability.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace tavolimbra::guard
