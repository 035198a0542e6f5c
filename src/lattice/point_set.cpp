// The randomized point sets: Sobol' direction numbers from Joe and Kuo's primitive polynomials
// and initial values (Bratley and Fox's recurrence), each randomization a random lower
// triangular binary matrix applied to them (Matousek's linear scramble) and a random digital
// shift; points by Gray code, several per vector (sobol_fill.cpp). The lattice kinds shift and
// tent-transform.
#include "lattice/point_set.hpp"

#include <bit>
#include <boost/random/detail/sobol_table.hpp>
#include <cmath>

#include "lattice/generating_vector.hpp"
#include "lattice/sobol_fill.hpp"

namespace tavolimbra::lattice {
namespace {

using SobolTable = boost::random::detail::qrng_tables::sobol;
static_assert(SobolTable::max_dimension == PointSet::sobol_coordinates);

constexpr int lattice_bits = lattice_log2_max_points;
constexpr std::uint32_t lattice_mask = (std::uint32_t{1} << lattice_bits) - 1u;

// The first `levels` unscrambled direction numbers v_b (b = 0 the most significant digit) of
// coordinate c.
void sobol_directions(std::size_t c, int levels, std::uint32_t* v) {
  if (c == 0) {
    for (int b = 0; b < levels; ++b) v[b] = std::uint32_t{1} << (31 - b);
    return;
  }
  const unsigned poly = SobolTable::polynomial(c - 1);
  const int degree = std::bit_width(poly) - 1;
  std::uint32_t m[32] = {};
  for (int k = 0; k < degree && k < levels; ++k) m[k] = SobolTable::minit(c - 1, k);
  for (int k = degree; k < levels; ++k) {
    // m_k = m_{k-s} ^ (m_{k-s} << s) ^ sum_j a_j (m_{k-j} << j), a_j the coefficient of
    // z^(s-j) of the polynomial of degree s.
    std::uint32_t x = m[k - degree] ^ (m[k - degree] << degree);
    for (int j = 1; j < degree; ++j) {
      if ((poly >> (degree - j)) & 1u) x ^= m[k - j] << j;
    }
    m[k] = x;
  }
  for (int b = 0; b < levels; ++b) v[b] = m[b] << (31 - b);
}

// The key of randomization r's scrambling matrix: column j of coordinate c is made of the
// random word splitmix64(key + 32 c + j), i.e. random_word(seed, scramble_stream + r, 32 c + j).
std::uint64_t scramble_key(std::uint64_t seed, std::size_t r) {
  return splitmix64(seed_key(seed) + scramble_stream + r);
}

// The scrambled direction numbers from .. to - 1 of coordinate c (unscrambled v): out[b] is
// the scrambling matrix (column j: digit j itself and random digits below it) times v_b. As
// v_b has digits 0 .. b only, columns 0 .. to - 1 are all it takes.
void scrambled_directions(std::uint64_t key, std::size_t c, const std::uint32_t* v, int from,
                          int to, std::uint32_t* out) {
  std::uint32_t column[32];
  for (int j = 0; j < to; ++j) {
    const std::uint32_t below = j == 31 ? 0u : (std::uint32_t{1} << (31 - j)) - 1u;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(splitmix64(key + c * 32 + static_cast<std::size_t>(j)) >> 32);
    column[j] = (std::uint32_t{1} << (31 - j)) | (bits & below);
  }
  for (int b = from; b < to; ++b) {
    std::uint32_t x = 0;
    const std::uint32_t vb = v[b];
    for (int j = 0; j <= b; ++j) x ^= column[j] & (0u - ((vb >> (31 - j)) & 1u));
    out[b] = x;
  }
}

// The number of direction numbers the points 0 .. points - 1 take.
int levels_for(std::uint64_t points) {
  if (points <= 1) return 0;
  return std::min(32, static_cast<int>(std::bit_width(points - 1)));
}

// The lattice rule's generating vector: the table, then (past its components, whose weights
// make the choice of little consequence there) odd values from splitmix64.
std::uint32_t generating_component(std::size_t c) {
  if (c < static_cast<std::size_t>(lattice_generated_components)) {
    return lattice_generating_vector[c];
  }
  return static_cast<std::uint32_t>(splitmix64(0x6c61747469636500ULL + c) & lattice_mask) | 1u;
}

double unit_double(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1p-53; }

// The 53-bit double of a 53-bit integer with its last bit set: in [2^-53, 1 - 2^-53].
double open_unit(std::uint64_t bits53) { return static_cast<double>(bits53 | 1u) * 0x1p-53; }

std::uint32_t reverse_bits(std::uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  return (x >> 16) | (x << 16);
}

bool is_prime(std::uint64_t p) {
  if (p < 2) return false;
  for (std::uint64_t d = 2; d * d <= p; ++d) {
    if (p % d == 0) return false;
  }
  return true;
}

}  // namespace

void PointSet::prepare(PointKind kind, std::size_t coordinates, std::size_t randomizations,
                       std::uint64_t seed, std::uint64_t points) {
  const bool same = built_ && kind == kind_ && coordinates == coordinates_ && seed == seed_;
  if (same && randomizations <= randomizations_) {
    extend(points);
    return;
  }
  const std::size_t have = same ? randomizations_ : 0;
  kind_ = kind;
  coordinates_ = coordinates;
  seed_ = seed;
  built_ = true;
  randomizations_ = randomizations;
  if (kind == PointKind::sobol) {
    const std::size_t tabled = std::min(coordinates, sobol_coordinates);
    directions_.resize(randomizations * tabled * 32);
    shifts_.resize(randomizations * tabled);
    const int levels = std::max(have > 0 ? levels_ : 0, levels_for(points));
    if (have > 0 && levels > levels_) scramble(0, have, levels_, levels);
    scramble(have, randomizations, 0, levels);
    levels_ = levels;
    return;
  }
  z_.resize(coordinates);
  if (kind == PointKind::lattice) {
    for (std::size_t c = 0; c < coordinates; ++c) {
      z_[c] = c < custom_z_.size() ? custom_z_[c] : generating_component(c);
    }
  } else {
    roots_.clear();
    for (std::uint64_t p = 2; roots_.size() < coordinates; ++p) {
      if (!is_prime(p)) continue;
      const double root = std::sqrt(static_cast<double>(p));
      roots_.push_back(root - std::floor(root));
    }
  }
  real_shifts_.resize(randomizations * coordinates);
  for (std::size_t r = have; r < randomizations; ++r) {
    for (std::size_t c = 0; c < coordinates; ++c) {
      real_shifts_[r * coordinates + c] = unit_double(random_word(seed, shift_stream + r, c));
    }
  }
}

void PointSet::extend(std::uint64_t points) {
  if (kind_ != PointKind::sobol) return;
  const int levels = levels_for(points);
  if (levels <= levels_) return;
  scramble(0, randomizations_, levels_, levels);
  levels_ = levels;
}

void PointSet::scramble(std::size_t r0, std::size_t r1, int from, int to) {
  const std::size_t tabled = std::min(coordinates_, sobol_coordinates);
  std::uint32_t v[32];
  for (std::size_t c = 0; c < tabled; ++c) {
    sobol_directions(c, to, v);
    for (std::size_t r = r0; r < r1; ++r) {
      scrambled_directions(scramble_key(seed_, r), c, v, from, to,
                           &directions_[(r * tabled + c) * 32]);
      if (from == 0) shifts_[r * tabled + c] = random_word(seed_, shift_stream + r, c);
    }
  }
}

void PointSet::fill(std::size_t r, std::size_t c, std::uint64_t first, int count, double* w) const {
  if (kind_ == PointKind::sobol) {
    const std::size_t tabled = std::min(coordinates_, sobol_coordinates);
    if (c >= tabled) {
      const std::uint64_t stream = splitmix64(seed_key(seed_) + uniform_stream + r);
      for (int p = 0; p < count; ++p) {
        const std::uint64_t index = first + static_cast<std::uint64_t>(p);
        w[p] = open_unit(splitmix64(stream + (index << 32) + c) >> 11);
      }
      return;
    }
    if (count <= 0) return;
    const std::uint32_t* v = &directions_[(r * tabled + c) * 32];
    std::uint32_t own[32];
    if (first + static_cast<std::uint64_t>(count) > std::uint64_t{1} << levels_) {
      // Past the ready points: this coordinate's directions built here.
      std::uint32_t plain[32];
      sobol_directions(c, 32, plain);
      scrambled_directions(scramble_key(seed_, r), c, plain, 0, 32, own);
      v = own;
    }
    const std::uint64_t shift = shifts_[r * tabled + c];
    const auto low = static_cast<std::uint32_t>((shift >> 11) & ((std::uint64_t{1} << 21) - 1u));
    sobol_fill(v, static_cast<std::uint32_t>(shift >> 32), low | 1u,
               static_cast<std::uint32_t>(first), count, w);
    return;
  }
  const double shift = real_shifts_[r * coordinates_ + c];
  for (int p = 0; p < count; ++p) {
    const std::uint64_t index = first + static_cast<std::uint64_t>(p);
    double x;
    if (kind_ == PointKind::lattice) {
      // Index i is the point k z / 2^20 with k the 20-bit reversal of i: the first 2^m
      // indices are the multiples of 2^(20 - m), the embedded rule with 2^m points.
      const std::uint32_t k =
          reverse_bits(static_cast<std::uint32_t>(index)) >> (32 - lattice_bits);
      x = static_cast<double>((k * z_[c]) & lattice_mask) * 0x1p-20 + shift;
    } else {
      const double t = static_cast<double>(index) * roots_[c];
      x = (t - std::floor(t)) + shift;
    }
    if (x >= 1.0) x -= 1.0;
    const double tent = 1.0 - std::fabs(2.0 * x - 1.0);
    w[p] = std::fmin(std::fmax(tent, 0x1p-53), 1.0 - 0x1p-53);
  }
}

}  // namespace tavolimbra::lattice
