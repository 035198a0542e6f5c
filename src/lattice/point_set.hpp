// Randomized quasi-random point sets for the lattice driver, the log estimator and the
// gradient: K independent randomizations of one extensible sequence, each filled a block of
// points and one coordinate at a time, so that the integrand's loops stay over points.
//
// The default is Sobol' points (Joe and Kuo's direction numbers, as tabulated in Boost) with a
// random linear matrix scramble and a random digital shift per randomization; the other kinds
// are kept for the measurement program that chose it (bench/lattice/point_study.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tavolimbra::lattice {

enum class PointKind {
  sobol,      // scrambled (linear matrix scramble + digital shift) Sobol' points, up to 2^32
  lattice,    // the embedded rank-1 lattice of generating_vector.hpp, random shift, tent
  richtmyer,  // frac(k sqrt(p_c)) (p_c the c-th prime), random shift, tent
};

// splitmix64 (Steele, Lea and Flood 2014), the finaliser used as a counter-based generator:
// every random number of the point sets is splitmix64 of a distinct counter.
constexpr std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The key of a seed: its mix, so that neighbouring seeds have unrelated keys. Streams are
// numbered from the key (key + s): keyed on the seed itself, seed + 1's randomization r
// would be seed's randomization r + 1.
constexpr std::uint64_t seed_key(std::uint64_t seed) { return splitmix64(seed); }

// Random number `c` of stream `s` under `seed`: splitmix64(splitmix64(seed_key(seed) + s) + c).
constexpr std::uint64_t random_word(std::uint64_t seed, std::uint64_t s, std::uint64_t c) {
  return splitmix64(splitmix64(seed_key(seed) + s) + c);
}

// Distinct streams of random words for the parts of randomization r: Sobol' coordinate c's
// scrambling matrix has column j (digit j set, the digits below it the top bits of
// random_word(seed, scramble_stream + r, 32 c + j)) and digital shift random_word(seed,
// shift_stream + r, c); the lattice kinds' shift is the latter's top 53 bits; coordinates past
// the table are drawn from stream splitmix64(seed_key(seed) + uniform_stream + r).
inline constexpr std::uint64_t scramble_stream = 0x5363726d00000000ULL;
inline constexpr std::uint64_t shift_stream = 0x5368667400000000ULL;
inline constexpr std::uint64_t uniform_stream = 0x556e696600000000ULL;

class PointSet {
 public:
  // Coordinates of the Sobol' table; further coordinates are independent uniform numbers
  // (splitmix64 of the randomization, point and coordinate), which keeps the estimate
  // unbiased and its error estimate valid.
  static constexpr std::size_t sobol_coordinates = 3667;
  // log2 of the largest number of points per randomization.
  static int max_level(PointKind kind) { return kind == PointKind::sobol ? 32 : 20; }
  static constexpr std::uint64_t max_points = std::uint64_t{1} << 32;

  // Builds (or keeps, when kind, coordinates and seed are those of the last call and the
  // randomizations already exist) the randomizations 0 .. randomizations - 1, ready for the
  // points 0 .. points - 1 of each (all of them by default). Allocates only when a larger set
  // than before is asked for.
  void prepare(PointKind kind, std::size_t coordinates, std::size_t randomizations,
               std::uint64_t seed, std::uint64_t points = max_points);

  // Makes the points 0 .. points - 1 of every randomization ready (nothing when they are).
  // Sobol' points below 2^L use only the first L scrambled direction numbers of a coordinate,
  // so a pass of up to 2^L points needs only those: they are built here, on the calling
  // thread, before the pass's threads fill from the set. A fill past the ready points is
  // still exact, but builds the coordinate's directions itself (slowly) on every call.
  void extend(std::uint64_t points);

  // For the measurement program: a generating vector of the lattice kind in place of the
  // table (components past its end from the table's continuation); empty restores the table.
  void set_generating_vector(std::vector<std::uint32_t> z) {
    custom_z_ = std::move(z);
    built_ = false;
  }

  PointKind kind() const { return kind_; }
  std::size_t coordinates() const { return coordinates_; }
  std::size_t randomizations() const { return randomizations_; }

  // w[0 .. count) = coordinate c of the points first .. first + count - 1 of randomization r,
  // each in the open interval (0, 1). Points are numbered in the sequence's own order: the
  // first 2^m points of every kind form its rule of 2^m points (Sobol': a (t, m, s)-net;
  // lattice: the embedded rule with 2^m points).
  void fill(std::size_t r, std::size_t c, std::uint64_t first, int count, double* w) const;

 private:
  PointKind kind_ = PointKind::sobol;
  std::size_t coordinates_ = 0, randomizations_ = 0;
  std::uint64_t seed_ = 0;
  bool built_ = false;
  // Sobol': room for 32 scrambled direction numbers per (randomization, coordinate), of which
  // the first `levels_` are built, then the shift's 64 bits (the high 32 digitally shift the
  // point, the low 21 fill the double's mantissa).
  void scramble(std::size_t r0, std::size_t r1, int from, int to);
  int levels_ = 0;
  std::vector<std::uint32_t> directions_;
  std::vector<std::uint64_t> shifts_;
  // Lattice kinds: generating vector (one entry per coordinate) and shifts in [0, 1).
  std::vector<std::uint32_t> z_, custom_z_;
  std::vector<double> roots_;  // richtmyer: frac(sqrt(p_c))
  std::vector<double> real_shifts_;
};

}  // namespace tavolimbra::lattice
