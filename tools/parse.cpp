// Text into numbers for the tool: reals with the infinities and NaN spelt out, lists, whole
// numbers of a fixed width, and square matrices given as rows (in a file or in JSON).
#include "parse.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

namespace tavolimbra::cli {

namespace {

// Converts text to numbers and checks doubles before they become integers, reporting failures as
// InputError that starts with the caller's label. parse_real is the common base: lists and matrix
// files use it for each entry, and the integer parsers fall back on it when a direct integer scan
// does not take the whole text. whole_int64 and whole_uint64 then guard the final cast. Matrices
// are gathered as rows and joined by square_matrix into one flat vector, row after row. Nothing is
// kept between calls.
constexpr double infinity = std::numeric_limits<double>::infinity();
// 2^63 and 2^64 are exact doubles; every whole double below them fits the integer type.
constexpr double two_63 = 9223372036854775808.0;
constexpr double two_64 = 18446744073709551616.0;

// The result is a view into the argument, so it must not outlive that text. Blank text returns
// early because substr would throw on npos.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative char values, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The pieces of a list: commas, semicolons and white space all separate entries, but two
// commas in a row leave an empty entry, which is a mistake rather than a separator.
std::vector<double> split_reals(std::string_view text, std::string_view what) {
  std::vector<double> values;
  // Blank text is an empty list, not a list with an empty first entry.
  if (trim(text).empty()) return values;
  std::string normalised(text);
  std::replace(normalised.begin(), normalised.end(), ';', ',');
  std::size_t start = 0;
  // The count is of comma-separated pieces, not of numbers: "1 2,,3" reports entry 2, and the
  // trailing comma in "1,2," reports entry 3.
  for (std::size_t entry = 1;; ++entry) {
    const std::size_t comma = normalised.find(',', start);
    const std::string_view piece =
        trim(std::string_view(normalised)
                 .substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (piece.empty())
      throw InputError(std::string(what) + ": entry " + std::to_string(entry) + " is empty");
    std::size_t pos = 0;
    while (pos < piece.size()) {
      const std::size_t blank = piece.find_first_of(" \t\r\n", pos);
      values.push_back(parse_real(
          piece.substr(pos, blank == std::string_view::npos ? std::string_view::npos : blank - pos),
          what));
      if (blank == std::string_view::npos) break;
      // The piece is trimmed, so a non-blank character always follows and pos is never npos here.
      // For "1 2;3" the pieces are "1 2" and "3", giving 1, 2, 3.
      pos = piece.find_first_not_of(" \t\r\n", blank);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// A whole number written as a real (1e5), or the reason it is not one.
double whole_real(std::string_view text, std::string_view what) {
  double real = 0.0;
  try {
    real = parse_real(text, what);
  } catch (const InputError&) {
    // Replaces the message of parse_real, since the caller wanted a whole number. Infinities and
    // NaN do parse, and are refused later by whole_int64 or whole_uint64.
    throw InputError(std::string(what) + ": " + quoted(trim(text)) + " is not a whole number");
  }
  return real;
}

}  // namespace

std::string shortest(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // The shortest form that reads back to the same double needs far fewer than 64 characters, so
  // the error code of to_chars is not looked at.
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, x).ptr;
  return std::string(buffer, end);
}

double parse_real(std::string_view text, std::string_view what) {
  const std::string_view t = trim(text);
  std::string_view body = t;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equal_ignoring_case(body, "inf") || equal_ignoring_case(body, "infinity"))
    return negative ? -infinity : infinity;
  if (equal_ignoring_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // from_chars would take a second sign or a hexadecimal body itself; neither is meant.
  if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body[0])) || body[0] == '.'))
    throw InputError(std::string(what) + ": " + quoted(t) + " is not a number");
  double value = 0.0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (error == std::errc::result_out_of_range)
    throw InputError(std::string(what) + ": " + quoted(t) + " is out of the range of a double");
  // The whole body must be consumed: "1.5x" stops at the x, and "0x10" reads 0 and stops there
  // too.
  if (error != std::errc() || end != body.data() + body.size())
    throw InputError(std::string(what) + ": " + quoted(t) + " is not a number");
  return negative ? -value : value;
}

std::vector<double> parse_real_list(std::string_view text, std::string_view what) {
  return split_reals(text, what);
}

std::int64_t whole_int64(double value, std::string_view what) {
  // Infinity equals its own floor, so the finiteness test is needed as well.
  if (!std::isfinite(value) || value != std::floor(value))
    throw InputError(std::string(what) + ": " + shortest(value) + " is not a whole number");
  // The upper bound is strict: -2^63 fits the type but 2^63 does not. Casting a double outside the
  // range would be undefined behaviour.
  if (!(value >= -two_63 && value < two_63))
    throw InputError(std::string(what) + ": " + shortest(value) +
                     " is out of the range of a 64-bit integer");
  return static_cast<std::int64_t>(value);
}

std::uint64_t whole_uint64(double value, std::string_view what) {
  // Negative zero passes, as it is not below 0.0, and becomes 0.
  if (!std::isfinite(value) || value != std::floor(value) || value < 0.0)
    throw InputError(std::string(what) + ": " + shortest(value) + " is not a whole number >= 0");
  if (!(value < two_64))
    throw InputError(std::string(what) + ": " + shortest(value) +
                     " is out of the range of a 64-bit unsigned integer");
  return static_cast<std::uint64_t>(value);
}

std::int64_t parse_int64(std::string_view text, std::string_view what) {
  const std::string_view t = trim(text);
  std::int64_t whole = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), whole);
  // The direct scan keeps large integers exact: 9007199254740993 read through a double would lose
  // its last digit.
  if (error == std::errc() && end == t.data() + t.size()) return whole;
  if (error == std::errc::result_out_of_range)
    throw InputError(std::string(what) + ": " + quoted(t) +
                     " is out of the range of a 64-bit integer");
  // Reached by forms the integer scan does not finish, such as "1e5" or "+5".
  return whole_int64(whole_real(t, what), what);
}

std::uint64_t parse_uint64(std::string_view text, std::string_view what) {
  const std::string_view t = trim(text);
  std::uint64_t whole = 0;
  const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), whole);
  if (error == std::errc() && end == t.data() + t.size()) return whole;
  if (error == std::errc::result_out_of_range)
    throw InputError(std::string(what) + ": " + quoted(t) +
                     " is out of the range of a 64-bit unsigned integer");
  // An unsigned scan takes no minus sign, so "-3" comes here and is refused as a negative whole
  // number.
  return whole_uint64(whole_real(t, what), what);
}

unsigned parse_unsigned(std::string_view text, std::string_view what) {
  const std::uint64_t whole = parse_uint64(text, what);
  // Without this test the cast would silently wrap a larger value.
  if (whole > std::numeric_limits<unsigned>::max())
    throw InputError(std::string(what) + ": " + quoted(trim(text)) + " is out of the range of " +
                     std::to_string(std::numeric_limits<unsigned>::max()));
  return static_cast<unsigned>(whole);
}

std::vector<double> square_matrix(const std::vector<std::vector<double>>& rows,
                                  std::string_view what) {
  std::vector<double> entries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Each row must be as long as the number of rows, so {1, 0.5}, {0.5, 1} becomes 1, 0.5, 0.5,
    // 1. No rows at all give an empty result.
    if (rows[i].size() != rows.size())
      throw InputError(std::string(what) + ": row " + std::to_string(i + 1) + " has " +
                       counted(rows[i].size(), "entry", "entries") + " but there are " +
                       counted(rows.size(), "row", "rows") + "; a square matrix is expected");
    entries.insert(entries.end(), rows[i].begin(), rows[i].end());
  }
  return entries;
}

std::vector<double> read_matrix_file(const std::string& path, std::string_view what) {
  std::ifstream in(path);
  if (!in) throw InputError(std::string(what) + ": cannot open '" + path + "'");
  std::vector<std::vector<double>> rows;
  std::string line;
  // Blank and comment lines are counted too, so the number in a message matches the line in the
  // file.
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const std::string_view t = trim(line);
    // A # starts a comment only as the first non-blank character; after numbers it is read as an
    // entry and refused.
    if (t.empty() || t[0] == '#') continue;
    rows.push_back(split_reals(t, std::string(what) + " line " + std::to_string(number)));
  }
  // square_matrix accepts an empty set of rows, so a file without entries has to be caught here.
  if (rows.empty()) throw InputError(std::string(what) + ": '" + path + "' holds no matrix");
  return square_matrix(rows, std::string(what) + " '" + path + "'");
}

}  // namespace tavolimbra::cli
