// The tool's own work, in-process: text into numbers, square matrices from rows and files,
// the progress line, and a batch driven through run() with and without a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app.hpp"
#include "parse.hpp"
#include "report.hpp"

namespace {

using namespace tavolimbra::cli;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Input, RealSpellings) {
  const std::pair<const char*, double> accepted[] = {
      {"1.5", 1.5},  {" 2 ", 2.0},        {"-3e-2", -0.03},
      {".5", 0.5},   {"+4", 4.0},         {"inf", inf},
      {"+Inf", inf}, {"-infinity", -inf}, {"4.9e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& [text, value] : accepted) EXPECT_EQ(parse_real(text, "x"), value) << text;
  // NaN is a number to read; whether it is allowed is the library's to say.
  EXPECT_TRUE(std::isnan(parse_real("NaN", "x")));
  // The whole text must be a number, so nanx is refused although NaN is read. 1e999 is refused as
  // well: overflow does not turn into the infinity that inf spells.
  for (const char* text : {"", "abc", "1.5x", "--1", "+-1", "0x10", "1e999", "nanx"})
    EXPECT_THROW(parse_real(text, "x"), InputError) << text;

  EXPECT_EQ(parse_real_list("1, 2;3 4\t-inf", "l"), (std::vector<double>{1, 2, 3, 4, -inf}));
  EXPECT_TRUE(parse_real_list("  ", "l").empty());
  // Separators may be padded with blanks, as in "1, 2" above, but a comma needs an entry on both
  // sides: neither the end of the text nor a second comma can stand in for one.
  EXPECT_THROW(parse_real_list("1,2,", "l"), InputError);
  EXPECT_THROW(parse_real_list("1,,2", "l"), InputError);
}

TEST(Input, WholeNumbersOfEachWidth) {
  EXPECT_EQ(parse_int64("100000", "n"), 100000);
  EXPECT_EQ(parse_int64("1e5", "n"), 100000);
  EXPECT_EQ(parse_int64("-7", "n"), -7);  // negative budgets are the library's to refuse
  // Doubles near 2^63 are too coarse for this value: 2^63 - 1 would round up to 2^63. Digits
  // therefore have to be read as an integer, not by way of parse_real. The same holds for 2^64 - 1
  // on the next line.
  EXPECT_EQ(parse_int64("9223372036854775807", "n"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_uint64("18446744073709551615", "n"), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_unsigned("0", "n"), 0u);
  // 2^63 is one past the largest int64, written as digits and as a real.
  const std::pair<const char*, const char*> refused_int64[] = {
      {"9223372036854775808", "out of the range"},
      {"9.3e18", "out of the range"},
      {"1.5", "not a whole number"},
      {"abc", "not a whole number"},
      {"inf", "not a whole number"},
      {"nan", "not a whole number"}};
  // Two reasons are kept apart: a whole number that does not fit, and text that is no whole
  // number, which includes inf and nan. 9.3e18 is whole but above 2^63, about 9.22e18, and must be
  // caught before a cast, since converting an out-of-range double to an integer is undefined.
  for (const auto& [text, reason] : refused_int64) {
    try {
      parse_int64(text, "--maxcalls");
      ADD_FAILURE() << text << " was accepted";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << text << ": " << e.what();
      // rfind with position 0 matches only at the start, so the message must open with the name
      // passed in, which tells the user which option was wrong.
      EXPECT_EQ(std::string(e.what()).rfind("--maxcalls: ", 0), 0u) << e.what();
    }
  }
  // 18446744073709551616 is 2^64, one past the largest uint64.
  for (const char* text : {"-1", "18446744073709551616", "0.5"})
    EXPECT_THROW(parse_uint64(text, "n"), InputError) << text;
  // 4294967296 is 2^32, one past the largest value of a 32-bit unsigned.
  EXPECT_THROW(parse_unsigned("4294967296", "n"), InputError);
  // The whole_ functions take a number that is already a double; the sign is refused only for the
  // unsigned type.
  EXPECT_EQ(whole_int64(-2.0, "n"), -2);
  EXPECT_THROW(whole_uint64(-1.0, "n"), InputError);
}

TEST(Input, SquareMatricesFromRowsAndFiles) {
  EXPECT_EQ(square_matrix({{1, 0.5}, {0.5, 1}}, "m"), (std::vector<double>{1, 0.5, 0.5, 1}));
  // The first case has rows of unequal length; the second has equal rows, but one row of two
  // entries is not square.
  EXPECT_THROW(square_matrix({{1, 0.5}, {0.5}}, "m"), InputError);
  EXPECT_THROW(square_matrix({{1, 0.5}}, "m"), InputError);

  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("tavolimbra-input-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char* name, const char* text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed to the reader.
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // Blanks, tabs, commas and a carriage return at the line ends; comments and blank lines.
  const std::string good = write("good.txt",
                                 "# a 3x3 matrix\n"
                                 "1 0.5\t0.25\r\n"
                                 "\n"
                                 "0.5, 1, 0.5\n"
                                 "  0.25 ,0.5 , 1  \n");
  EXPECT_EQ(read_matrix_file(good, "--cov-file"),
            (std::vector<double>{1, 0.5, 0.25, 0.5, 1, 0.5, 0.25, 0.5, 1}));
  // Each pair is a file and a part of its expected message. The paths are held as std::string
  // because write returns temporaries; missing.txt is never written, so opening it has to fail.
  const std::pair<std::string, const char*> bad[] = {
      {write("ragged.txt", "1 0.5\n0.5\n"), "row 2 has 1 entry"},
      {write("word.txt", "1 x\nx 1\n"), "line 1: 'x' is not a number"},
      {write("empty.txt", "# nothing\n\n"), "holds no matrix"},
      {(dir / "missing.txt").string(), "cannot open"},
  };
  for (const auto& [path, message] : bad) {
    try {
      read_matrix_file(path, "--cov-file");
      // ADD_FAILURE records the failure and goes on, so the remaining files are still tried and
      // the directory is still removed.
      ADD_FAILURE() << path << " was read";
    } catch (const InputError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Input, ProgressLineOnlyForLongBatchesOnATerminal) {
  const std::size_t long_batch = ProgressLine::min_batch;
  // One problem short of the threshold must stay silent even on a terminal.
  const std::size_t short_batch = ProgressLine::min_batch - 1;
  for (const auto& [terminal, total, shown] :
       {std::tuple{true, long_batch, true}, std::tuple{false, long_batch, false},
        std::tuple{true, short_batch, false}}) {
    std::ostringstream out;
    // With a zero interval no update should be held back for coming too soon, which the search for
    // the first count below relies on.
    ProgressLine line(out, terminal, total, std::chrono::milliseconds(0));
    for (std::size_t done = 1; done <= total; ++done) line.update(done);
    line.finish();
    if (!shown) {
      EXPECT_EQ(out.str(), "") << terminal << " " << total;
      continue;
    }
    const std::string text = out.str();
    const std::string last =
        "\r" + std::to_string(total) + "/" + std::to_string(total) + " problems (100%)\r\033[K";
    ASSERT_GE(text.size(), last.size());
    // Only the end is compared, so the number of redraws in between is left open.
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    EXPECT_NE(text.find("\r1/" + std::to_string(total) + " problems (1%)"), std::string::npos);
  }
}

TEST(Input, BatchDrawsProgressOnlyWhenStandardErrorIsATerminal) {
  // Quick lines and rectangles both count towards the progress.
  std::string input;
  // Even indices are mvn rectangles and odd ones cdf lines, so the counter reaches the total only
  // if both kinds are counted.
  const std::size_t total = ProgressLine::min_batch + 20;
  for (std::size_t i = 0; i < total; ++i)
    input += i % 2 ? "{\"problem\": \"cdf\", \"x\": 0.25}\n"
                   : "{\"problem\": \"mvn\", \"upper\": [0, 1], \"corr\": [0.5]}\n";
  const char* argv[] = {"tavolimbra", "batch", "--threads", "2"};
  for (bool terminal : {true, false}) {
    // Reading uses up the stream, so each pass needs a fresh one over the same input.
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run(4, argv, in, out, err, terminal), 0) << err.str();
    const std::string counter = std::to_string(total) + "/" + std::to_string(total);
    // On a terminal the final count must appear in err; without one it must be absent, and the
    // exit code is 0 either way.
    EXPECT_EQ(err.str().find(counter) != std::string::npos, terminal) << err.str();
    std::size_t results = 0;
    for (char c : out.str()) results += c == '\n';
    EXPECT_EQ(results, total);
  }
}

}  // namespace
