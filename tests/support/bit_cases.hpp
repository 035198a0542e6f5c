// Reads the bit-level tables of tests/reference/bits_*.csv: rows (case, field, index, value)
// with the values as hex floats, grouped into cases whose fields are scalars or arrays.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/reference.hpp"

namespace tavolimbra::testing {

// One case: every field as (index, value) pairs in table order.
struct BitCase {
  std::map<int, std::vector<std::pair<int, double>>> fields;
  std::size_t min_size = 0;  // arrays have at least this many elements (zero-filled)

  bool has(int field) const { return fields.count(field) != 0; }
  double scalar(int field) const { return fields.at(field).at(0).second; }
  int integer(int field) const { return static_cast<int>(scalar(field)); }
  std::vector<double> array(int field) const {
    std::vector<double> out(min_size, 0.0);
    if (!has(field)) return out;
    for (const auto& [index, value] : fields.at(field)) {
      if (index >= static_cast<int>(out.size())) out.resize(index + 1);
      out[index] = value;
    }
    return out;
  }
  std::vector<int> ints(int field) const {
    std::vector<int> out;
    for (double v : array(field)) out.push_back(static_cast<int>(v));
    return out;
  }
};

inline std::map<int, BitCase> read_bit_cases(const std::string& name, std::size_t min_size = 0) {
  const auto table = read_reference(name);
  std::map<int, BitCase> cases;
  for (const auto& row : table.rows) {
    BitCase& c = cases[static_cast<int>(row[0])];
    c.min_size = min_size;
    c.fields[static_cast<int>(row[1])].push_back({static_cast<int>(row[2]), row[3]});
  }
  return cases;
}

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace tavolimbra::testing
