// Reading the tool's text into numbers (reals, lists of reals, whole numbers, matrices from
// a file) and numbers back into text. Whether a number makes sense for the problem is for the
// library to say; these functions only refuse text that is not a number of the kind asked for.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavolimbra::cli {

// Text that is not what it should be; the message names the input in one line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The shortest decimal that reads back to the same double; inf, -inf and nan spelt out.
std::string shortest(double x);

// One real: a decimal number, inf, +inf, -inf, infinity or nan (any case). Trailing
// characters and magnitudes beyond a double are refused; `what` names the input.
double parse_real(std::string_view text, std::string_view what);
// Reals separated by commas, semicolons or white space; empty text is an empty list.
std::vector<double> parse_real_list(std::string_view text, std::string_view what);

// Whole numbers of the width asked for; an integral real such as 1e5 is accepted too.
std::int64_t parse_int64(std::string_view text, std::string_view what);
std::uint64_t parse_uint64(std::string_view text, std::string_view what);
unsigned parse_unsigned(std::string_view text, std::string_view what);
// The same for a number already read as a double (a JSON number).
std::int64_t whole_int64(double value, std::string_view what);
std::uint64_t whole_uint64(double value, std::string_view what);

// The rows of a square matrix, row-major in one list. Rows of different lengths, or a
// number of rows other than the length of a row, are refused: that is not a square matrix.
std::vector<double> square_matrix(const std::vector<std::vector<double>>& rows,
                                  std::string_view what);

// A square matrix from a text file: one row per line, entries separated by white space or
// commas; blank lines and lines starting with '#' are skipped.
std::vector<double> read_matrix_file(const std::string& path, std::string_view what);

}  // namespace tavolimbra::cli
