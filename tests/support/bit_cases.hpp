// Reads the bit-level tables of tests/reference/bits_*.csv: rows (case, field, index, value)
// with the values as hex floats, grouped into cases whose fields are scalars or arrays.
#pragma once

#include <gtest/gtest.h>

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

// A test suite over one bit table, read once for all its tests. `Table` names the file and
// MinSize is passed to read_bit_cases; the operation of a case is its field 1.
template <const char* Table, std::size_t MinSize = 0>
class BitCaseSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cases_ = new std::map<int, BitCase>(read_bit_cases(Table, MinSize));
  }
  static void TearDownTestSuite() {
    delete cases_;
    cases_ = nullptr;
  }
  // Runs body on every case of operation `op` under a trace naming the case and what
  // describe(case) adds; returns the number of cases run.
  template <class Body, class Describe>
  static int for_each(int op, Body body, Describe describe) {
    int count = 0;
    for (const auto& [id, c] : *cases_)
      if (c.integer(1) == op) {
        SCOPED_TRACE("case " + std::to_string(id) + describe(c));
        body(c);
        ++count;
      }
    return count;
  }
  template <class Body>
  static int for_each(int op, Body body) {
    return for_each(op, body, [](const BitCase&) { return std::string(); });
  }

 private:
  inline static std::map<int, BitCase>* cases_ = nullptr;
};

inline bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace tavolimbra::testing
