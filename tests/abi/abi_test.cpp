// The library as a host's foreign-function interface sees it: loaded with dlopen, every
// routine found by its exact name, every argument passed by reference.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Rows come back in file order, which the ordering test relies on. The leading @ is cut off before
// conversion, so "@12" gives 12. A file that cannot be opened yields an empty list, caught by the
// size check in the caller.
std::vector<std::pair<std::string, int>> read_export_list() {
  // Export rows are indented "name @ordinal"; the LIBRARY/EXPORTS lines and comments are not.
  std::ifstream in(TAVOLIMBRA_DEF_PATH);
  std::vector<std::pair<std::string, int>> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;
    std::istringstream fields(line);
    std::string name, ordinal;
    if (fields >> name >> ordinal && ordinal.size() > 1 && ordinal[0] == '@')
      entries.emplace_back(name, std::stoi(ordinal.substr(1)));
  }
  return entries;
}

class Library : public ::testing::Test {
 protected:
  // The library is opened once and shared by the tests of this suite. RTLD_NOW makes an unresolved
  // dependency fail here instead of at the first call, and RTLD_LOCAL keeps the library's names
  // out of global symbol lookup.
  static void SetUpTestSuite() { handle_ = dlopen(TAVOLIMBRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL); }
  template <class F>
  static F symbol(const char* name) {
    // The cast is unchecked: F has to repeat the C signature by hand, and a mismatch would show up
    // as undefined behaviour at the call.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  static void* handle_;
};
void* Library::handle_ = nullptr;

TEST_F(Library, LoadsAndResolvesEveryListedNameWithOrdinalsInByteOrder) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  const auto entries = read_export_list();
  ASSERT_EQ(entries.size(), 34u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].second, static_cast<int>(i) + 1) << entries[i].first;
    if (i > 0) {
      // std::string compares its characters as unsigned bytes, and the strict comparison makes a
      // repeated name fail as well.
      EXPECT_LT(entries[i - 1].first, entries[i].first) << "byte order";
    }
    EXPECT_NE(dlsym(handle_, entries[i].first.c_str()), nullptr) << entries[i].first;
  }
}

TEST_F(Library, InternalNamesAreNotVisible) {
  // Where RTLD_DEFAULT is the null pointer, a failed load would turn the lookups below into a
  // search of the whole process, so the handle is asserted first.
  ASSERT_NE(handle_, nullptr);
  for (const char* hidden : {"phi", "_ZN10tavolimbra10normal_cdfEd", "adapt", "sadmvn"})
    EXPECT_EQ(dlsym(handle_, hidden), nullptr) << hidden;
}

TEST_F(Library, UnivariateFunctionsByReference) {
  auto phi = symbol<double (*)(const double*)>("phi_");
  auto phinv = symbol<double (*)(const double*)>("phinv_");
  auto studnt = symbol<double (*)(const int*, const double*)>("studnt_");
  ASSERT_TRUE(phi && phinv && studnt);
  const double zero = 0.0, half = 0.5, minus_one = -1.0;
  const int one = 1;
  EXPECT_EQ(phi(&zero), 0.5);
  EXPECT_EQ(phinv(&half), 0.0);
  // With one degree of freedom the value is atan(-1)/pi + 1/2 = -1/4 + 1/2.
  EXPECT_EQ(studnt(&one, &minus_one), 0.25);
}

TEST_F(Library, DriversReturnEverythingThroughArguments) {
  using Sadmvn = void (*)(const int*, const double*, const double*, const int*, const double*,
                          const int*, const double*, const double*, double*, double*, int*);
  using Sadmvt =
      void (*)(const int*, const int*, const double*, const double*, const int*, const double*,
               const int*, const double*, const double*, double*, double*, int*);
  auto sadmvn = symbol<Sadmvn>("sadmvn_");
  auto sadmvt = symbol<Sadmvt>("sadmvt_");
  ASSERT_TRUE(sadmvn && sadmvt);
  // Trivariate orthant with all correlations 1/2: exactly 1/4.
  const int n = 3, nu = 7, maxcalls = 100000;
  const double lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
  const int kinds[3] = {0, 0, 0};
  const double corr[3] = {0.5, 0.5, 0.5};
  const double abstol = 1e-6, reltol = 0;
  double errest = -1, value = -1;
  int status = -1;
  sadmvn(&n, lower, upper, kinds, corr, &maxcalls, &abstol, &reltol, &errest, &value, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(value, 0.25, 1e-6);
  // A t vector is a normal vector divided by one common positive scale, which leaves signs alone,
  // so the orthant at the origin keeps probability 1/4 for nu = 7.
  sadmvt(&n, &nu, lower, upper, kinds, corr, &maxcalls, &abstol, &reltol, &errest, &value, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(value, 0.25, 1e-6);
}

}  // namespace
