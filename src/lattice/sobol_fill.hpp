// The Sobol' point set's fill of one coordinate (sobol_fill.cpp): consecutive points from the
// coordinate's scrambled direction numbers and digital shift, vectorised per instruction set
// with the same bits on every one.
#pragma once

#include <cstdint>

namespace tavolimbra::lattice {

// w[p] = the point of index first + p (p < count): x, the XOR of v[b] over the set bits b of
// its Gray code, is the double ((x ^ high) 2^21 + low) 2^-53, low odd and below 2^21. Reads
// v[b] only for b below the bit width of first + count - 1.
void sobol_fill(const std::uint32_t* v, std::uint32_t high, std::uint32_t low, std::uint32_t first,
                int count, double* w);

}  // namespace tavolimbra::lattice
