// Times adapt_ and sadmvn_ of two builds of the shared library loaded side by side in one
// process (dlopen of each file), in alternation, and prints the ratio of their medians with
// a check that both gave the same value, error estimate and evaluation count. Used to
// measure an engine change against the build before it:
//   tavolimbra_compare_builds OLD/libtavolimbra.so.1 NEW/libtavolimbra.so.1
// The cases: adapt_ at tolerance 0 on the drivers' 8000-real work array and on one of 10^6
// reals (a store of some 10^5 regions), and sadmvn_ in six variables.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavolimbra/tavolimbra.h"

namespace {

struct Build {
  decltype(&adapt_) adapt;
  decltype(&sadmvn_) sadmvn;
};

Build load(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  return {reinterpret_cast<decltype(&adapt_)>(dlsym(h, "adapt_")),
          reinterpret_cast<decltype(&sadmvn_)>(dlsym(h, "sadmvn_"))};
}

double peak(const int* n, const double* x) {
  double s = 0.0;
  for (int i = 0; i < *n; ++i) s += (x[i] - 0.3) * (x[i] - 0.3);
  return std::exp(-30.0 * s);
}

struct Answer {
  double value = 0.0, errest = 0.0;
  int count = 0, status = -1;
  bool operator==(const Answer& o) const {
    return std::memcmp(&value, &o.value, sizeof value) == 0 &&
           std::memcmp(&errest, &o.errest, sizeof errest) == 0 && count == o.count &&
           status == o.status;
  }
};

template <class Call>
double seconds(Call&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Run>
void compare(const char* name, int rounds, Run&& run) {
  std::vector<double> a, b;
  Answer x, y;
  for (int r = 0; r < rounds; ++r) {
    a.push_back(seconds([&] { x = run(0); }));
    b.push_back(seconds([&] { y = run(1); }));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double ma = a[a.size() / 2], mb = b[b.size() / 2];
  std::printf("%-52s %10.4f s %10.4f s %8.2f  %s\n", name, ma, mb, ma / mb,
              x == y ? "same" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIRST.so SECOND.so\n", argv[0]);
    return 2;
  }
  const Build builds[2] = {load(argv[1]), load(argv[2])};
  std::printf("%-52s %12s %12s %8s  %s\n", "case", "first", "second", "ratio", "answers");
  struct Case {
    const char* name;
    int ndim, worklen, maxcalls;
  };
  const Case cases[] = {
      {"adapt_ ndim 1, 8000 reals, 1e5 evaluations", 1, 8000, 100000},
      {"adapt_ ndim 2, 8000 reals, 1e5 evaluations", 2, 8000, 100000},
      {"adapt_ ndim 5, 8000 reals, 1e6 evaluations", 5, 8000, 1000000},
      {"adapt_ ndim 1, 1e6 reals, 3e6 evaluations", 1, 1000000, 3000000},
      {"adapt_ ndim 2, 1e6 reals, 1e7 evaluations", 2, 1000000, 10000000},
  };
  for (const Case& c : cases)
    compare(c.name, 5, [&](int k) {
      std::vector<double> work(c.worklen);
      Answer r;
      r.count = 0;
      const double abstol = 0.0, reltol = 0.0;
      builds[k].adapt(&c.ndim, &r.count, &c.maxcalls, peak, &abstol, &reltol, &c.worklen,
                      work.data(), &r.errest, &r.value, &r.status);
      return r;
    });
  const int n = 6, maxcalls = 2000000;
  const std::vector<double> lower(n, -1.0), upper(n, 1.5), corr(n * (n - 1) / 2, 0.4);
  const std::vector<int> kinds(n, 2);
  for (double abstol : {1e-5, 1e-7}) {
    char name[64];
    std::snprintf(name, sizeof name, "sadmvn_ n 6, abstol %g", abstol);
    compare(name, 7, [&](int k) {
      Answer r;
      const double reltol = 0.0;
      builds[k].sadmvn(&n, lower.data(), upper.data(), kinds.data(), corr.data(), &maxcalls,
                       &abstol, &reltol, &r.errest, &r.value, &r.status);
      return r;
    });
  }
}
