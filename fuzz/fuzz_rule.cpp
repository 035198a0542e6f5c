// Fuzzes the building blocks of the cubature engine: bsinit_, rulnrm_, fulsum_, basrul_,
// differ_ and trestr_, each with arrays of exactly the length its arguments declare inside
// guard zones. Boxes come either as the engine forms them (half-widths of a whole number of
// pieces) or as any reals; generators either in the non-increasing order the rule uses or in
// any order. Checked: nothing outside the arrays is written, inputs stay unchanged, the
// integrand sees the caller's ndim and point arrays, evaluation counts agree with what the
// routines report, the chosen axis is an axis, and the heap stays a heap of the region
// numbers. Every call is bounded: basrul_ and differ_ on engine boxes evaluate exactly
// (rule size or 4 ndim + 1) x pieces times, with at most 16 pieces here, and on any other
// box at most that cost for the pieces the box implies (boxes implying more than 10^6
// evaluations are not run); fulsum_ of an ordered generator evaluates exactly the points of
// its class, of any other at most 50000 times. Calls beyond 2^31 - 1 evaluations (by the
// count the header states: pieces (upper - lower) / (2 width) per axis, a generator's
// arrangements times 2^k for its k non-zero components) and half-widths that are not finite
// or overflow when doubled must give NaN without evaluating.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "guarded.hpp"
#include "input.hpp"
#include "tavolimbra/tavolimbra.h"

namespace {

using tavolimbra::fuzz::Input;
using tavolimbra::guard::Guarded;
using tavolimbra::guard::same_bits;

struct Session {
  const int* ndim = nullptr;
  const double* point = nullptr;
  std::int64_t calls = 0;
  std::int64_t call_limit = 0;
  const char* routine = "";
} session;

double integrand(const int* ndim, const double* point) {
  TV_REQUIRE(ndim == session.ndim, session.routine);
  TV_REQUIRE(point == session.point, session.routine);
  TV_REQUIRE(++session.calls <= session.call_limit, session.routine);
  double s = 1.0;
  for (int i = 0; i < *ndim; ++i) s += point[i] * point[i] * point[i] * (i + 1);
  return std::fabs(s) < 1e300 ? s : 0.0;
}

std::size_t len(std::int64_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
int rule_length(int ndim) { return ndim == 1 ? 5 : 6; }
std::int64_t rule_calls(int n) {
  if (n <= 1) return 9;
  if (n <= 11) return (std::int64_t{1} << n) + 2 * n * (n + 2) + 1;
  return 2 * std::int64_t{n} * (2 * n + 1) + 1;
}

void rule_init(Input& in) {
  const int ndim = in.flag() ? in.integer_in(-2, 40) : in.integer();
  const bool right = in.flag();
  const int rulelen = right ? rule_length(ndim) : in.integer_in(-2, 12);
  if (ndim > 4096) return;  // the generators array alone would be too large to allocate
  Guarded<int> gdim{ndim}, glen{rulelen};
  Guarded<double> weights(len(4 * std::int64_t{rulelen}));
  Guarded<double> generators(ndim > 0 ? len(std::int64_t{ndim} * rulelen) : 0);
  bsinit_(gdim.data(), weights.data(), glen.data(), generators.data());
  TV_REQUIRE(gdim.intact() && glen.intact() && weights.intact() && generators.intact() &&
                 gdim[0] == ndim && glen[0] == rulelen,
             "bsinit_");
  if (right && ndim >= 1) {
    for (double w : weights.values()) TV_REQUIRE(std::isfinite(w), "bsinit_");
    const std::vector<double> g = generators.values();
    for (int c = 0; c < rulelen; ++c)
      for (int i = 0; i < ndim; ++i) {
        const double x = g[static_cast<std::size_t>(c) * ndim + i];
        TV_REQUIRE(x >= 0.0 && x < 1.0, "bsinit_");
        if (i > 0) TV_REQUIRE(x <= g[static_cast<std::size_t>(c) * ndim + i - 1], "bsinit_");
      }
  }
}

void normalise(Input& in) {
  const int rulelen = in.integer_in(-2, 16);
  const int nnull = in.integer_in(-2, 8);
  std::vector<int> points(len(rulelen));
  for (int& p : points) p = in.flag() ? in.integer() : in.integer_in(0, 64);
  std::vector<double> w(rulelen > 0 ? len(std::int64_t{rulelen} * nnull) : 0);
  for (double& x : w) x = in.real();
  const double rulecon = in.flag() ? in.real() : 2.0;
  Guarded<int> glen{rulelen}, gnull{nnull};
  Guarded<int> gpoints(points);
  Guarded<double> gw(w), gcon{rulecon};
  rulnrm_(glen.data(), gnull.data(), gpoints.data(), gw.data(), gcon.data());
  TV_REQUIRE(glen.intact() && gnull.intact() && gpoints.intact() && gw.intact() && gcon.intact(),
             "rulnrm_");
  TV_REQUIRE(glen[0] == rulelen && gnull[0] == nnull && gpoints.same_bits(points) &&
                 same_bits(gcon[0], rulecon),
             "rulnrm_");
}

constexpr double evaluation_limit = 2147483647.0;

// The header's point count of a generator: distinct arrangements times 2^(non-zero
// components), with limit + 1 standing for anything above evaluation_limit.
double class_points(std::vector<double> g) {
  std::sort(g.begin(), g.end(), std::greater<double>());
  double points = 1.0;
  std::size_t placed = 0;
  for (std::size_t j = 0; j < g.size();) {
    std::size_t run = 1;
    while (j + run < g.size() && g[j + run] == g[j]) ++run;
    for (std::size_t t = 1; t <= run; ++t) {
      points = points * static_cast<double>(placed + t) / static_cast<double>(t);
      if (points > evaluation_limit) return evaluation_limit + 1.0;
    }
    placed += run;
    j += run;
  }
  for (double x : g)
    if (x != 0.0 && (points *= 2.0) > evaluation_limit) return evaluation_limit + 1.0;
  return points;
}

void full_sum(Input& in) {
  const int ndim = in.integer_in(-2, 16);
  const bool ordered = in.flag();
  std::vector<double> center(len(ndim)), width(len(ndim)), generator(len(ndim));
  for (double& x : center) x = in.flag() ? in.real() : in.unit(false);
  for (double& x : width) x = in.flag() ? in.real() : in.unit(false) * 0.5;
  for (double& x : generator) {
    const std::uint8_t pick = in.byte() % 4;
    x = pick == 0 ? 0.0 : pick == 1 ? 0.9559073262613459 : in.real();
  }
  if (ordered) {
    // A generator as the rule has it: components >= 0 in non-increasing order.
    for (double& x : generator) x = std::isnan(x) ? 0.5 : std::fabs(x);
    std::sort(generator.begin(), generator.end(), std::greater<double>());
  }
  const bool has_nan =
      std::any_of(generator.begin(), generator.end(), [](double x) { return std::isnan(x); });
  const double points = ndim < 1 || has_nan ? 0.0 : class_points(generator);
  const bool refused = points > evaluation_limit;
  if (!refused && points > 50000) return;  // a long call, not a fault
  Guarded<int> gdim{ndim};
  Guarded<double> gc(center), gwid(width), gpoint(len(ndim)), ggen(generator);
  session = {gdim.data(), gpoint.data(), 0, refused ? 0 : 50000, "fulsum_"};
  {
    double g[6] = {};
    for (std::size_t i = 0; i < generator.size() && i < 6; ++i) g[i] = generator[i];
    tavolimbra::fuzz::note("fulsum_(ndim, ordered, generator...)", ndim, ordered, g[0], g[1], g[2],
                           g[3], g[4], g[5]);
  }
  const double total =
      fulsum_(gdim.data(), gc.data(), gwid.data(), gpoint.data(), ggen.data(), integrand);
  TV_REQUIRE(gdim.intact() && gc.intact() && gwid.intact() && gpoint.intact() && ggen.intact(),
             "fulsum_");
  if (refused) TV_REQUIRE(std::isnan(total) && session.calls == 0, "fulsum_ beyond the limit");
  if (ordered && !refused) TV_REQUIRE(session.calls == points, "fulsum_ point count");
  TV_REQUIRE(gdim[0] == ndim && gc.same_bits(center) && gwid.same_bits(width), "fulsum_");
  if (ordered) {
    // The generator comes back as it went in; a zero may come back as -0.
    const std::vector<double> after = ggen.values();
    for (std::size_t i = 0; i < generator.size(); ++i)
      TV_REQUIRE(after[i] == generator[i] || (std::isnan(after[i]) && std::isnan(generator[i])),
                 "fulsum_");
  }
}

// A box: engine-formed (whole pieces, at most 16 of them) or any reals.
struct Box {
  std::vector<double> lower, upper, width;
  std::int64_t pieces = 1;
  bool engine = false;
};

// Pieces of any box, counted the way the piece walk steps (centres lower + w, lower + 3w, ...
// while below upper, at least one); a step that does not move, a zero, negative or NaN
// half-width ends the axis. A box that asks for more pieces than the caller could wait for is
// a request, not a fault, so such boxes are not run.
// Whether the header's count refuses the box: a half-width whose double is not finite, or
// pieces times `per_piece` beyond evaluation_limit.
bool refused_box(const Box& b, double per_piece) {
  double pieces = 1.0;
  for (std::size_t i = 0; i < b.lower.size(); ++i) {
    const double twice = 2.0 * b.width[i];
    if (!std::isfinite(twice)) return true;
    const double along = (b.upper[i] - b.lower[i]) / twice;
    if (twice > 0.0 && along > 1.0) pieces *= along;
  }
  return !(pieces * per_piece <= evaluation_limit);
}

double implied_pieces(const Box& b) {
  double pieces = 1.0;
  for (std::size_t i = 0; i < b.lower.size(); ++i) {
    const double lo = b.lower[i], up = b.upper[i], w = b.width[i];
    double count = 1.0;
    if (w > 0.0 && std::isfinite(w) && std::isfinite(lo)) {
      const double span = up - lo - w;
      count = span > 0.0 ? std::ceil(span / (2.0 * w)) + 1.0 : 1.0;
      if (lo + w + 2.0 * w == lo + w) count = 1.0;
    }
    pieces *= count;
  }
  return pieces;
}

Box draw_box(Input& in, int ndim) {
  Box b;
  b.engine = in.flag();
  b.lower.resize(len(ndim));
  b.upper.resize(len(ndim));
  b.width.resize(len(ndim));
  for (std::size_t i = 0; i < b.lower.size(); ++i) {
    if (b.engine) {
      const double lo = std::floor(in.unit(false) * 8.0) / 16.0;
      const double span = (1.0 + std::floor(in.unit(false) * 7.99)) / 16.0;
      int mesh = 1 + in.byte() % 3;
      if (b.pieces * mesh > 16) mesh = 1;
      b.pieces *= mesh;
      b.lower[i] = lo;
      b.upper[i] = lo + span;
      b.width[i] = (b.upper[i] - b.lower[i]) / (2.0 * mesh);
    } else {
      b.lower[i] = in.real();
      b.upper[i] = in.real();
      b.width[i] = in.real();
    }
  }
  return b;
}

void basic_rule(Input& in) {
  const int ndim = in.integer_in(1, 8);
  const int rulelen = rule_length(ndim);
  Guarded<int> gdim{ndim}, glen{rulelen};
  Guarded<double> weights(4 * static_cast<std::size_t>(rulelen));
  Guarded<double> generators(static_cast<std::size_t>(ndim) * rulelen);
  bsinit_(gdim.data(), weights.data(), glen.data(), generators.data());
  const std::vector<double> w = weights.values(), g = generators.values();
  const Box b = draw_box(in, ndim);
  Guarded<double> lo(b.lower), up(b.upper), wid(b.width);
  Guarded<double> center(static_cast<std::size_t>(ndim)), point(static_cast<std::size_t>(ndim));
  Guarded<double> regerror(1, -1.0), regvalue(1, -1.0);
  const std::int64_t expected = rule_calls(ndim) * b.pieces;
  const double wild_cost = rule_calls(ndim) * implied_pieces(b);
  const bool refused = refused_box(b, static_cast<double>(rule_calls(ndim)));
  if (!b.engine && !refused && !(wild_cost <= 1e6)) return;
  session = {gdim.data(), point.data(), 0,
             refused    ? 0
             : b.engine ? expected
                        : static_cast<std::int64_t>(wild_cost) + rule_calls(ndim),
             "basrul_"};
  tavolimbra::fuzz::note("basrul_(ndim, engine box, pieces, lower1, upper1, width1)", ndim,
                         b.engine, b.pieces, b.lower[0], b.upper[0], b.width[0]);
  basrul_(gdim.data(), lo.data(), up.data(), wid.data(), integrand, weights.data(), glen.data(),
          generators.data(), center.data(), point.data(), regerror.data(), regvalue.data());
  TV_REQUIRE(lo.intact() && up.intact() && wid.intact() && center.intact() && point.intact() &&
                 regerror.intact() && regvalue.intact() && weights.intact() &&
                 generators.intact() && gdim.intact() && glen.intact(),
             "basrul_");
  TV_REQUIRE(lo.same_bits(b.lower) && up.same_bits(b.upper) && wid.same_bits(b.width) &&
                 weights.same_bits(w) && generators.same_bits(g),
             "basrul_");
  if (refused)
    TV_REQUIRE(std::isnan(regerror[0]) && std::isnan(regvalue[0]), "basrul_ beyond the limit");
  if (b.engine) {
    TV_REQUIRE(session.calls == expected, "basrul_");
    TV_REQUIRE(regerror[0] >= 0.0 && std::isfinite(regvalue[0]), "basrul_");
  }
}

void differences(Input& in) {
  const int ndim = in.flag() ? in.integer_in(-2, 12) : in.integer();
  if (ndim > 64) return;
  const Box b = draw_box(in, ndim);
  const int start = in.flag() ? in.integer_in(0, ndim > 0 ? ndim : 0) : in.integer();
  Guarded<int> gdim{ndim}, divaxis{start}, difcalls(1, -5);
  Guarded<double> lo(b.lower), up(b.upper), wid(b.width);
  Guarded<double> point(len(ndim)), diffs(len(ndim));
  const std::int64_t expected = ndim >= 2 ? (4 * std::int64_t{ndim} + 1) * b.pieces : 0;
  const double per_piece = ndim >= 1 ? 4.0 * ndim + 1.0 : 0.0;
  const double wild_cost = per_piece * implied_pieces(b);
  const bool refused = ndim >= 2 && refused_box(b, per_piece);
  if (!b.engine && !refused && !(wild_cost <= 1e6)) return;
  session = {gdim.data(), point.data(), 0,
             refused    ? 0
             : b.engine ? expected
                        : static_cast<std::int64_t>(wild_cost + per_piece),
             "differ_"};
  tavolimbra::fuzz::note("differ_(ndim, divaxis, engine box, pieces, lower1, upper1, width1)", ndim,
                         start, b.engine, b.pieces, ndim > 0 ? b.lower[0] : 0.0,
                         ndim > 0 ? b.upper[0] : 0.0, ndim > 0 ? b.width[0] : 0.0);
  differ_(gdim.data(), lo.data(), up.data(), wid.data(), point.data(), diffs.data(), integrand,
          divaxis.data(), difcalls.data());
  TV_REQUIRE(lo.intact() && up.intact() && wid.intact() && point.intact() && diffs.intact() &&
                 divaxis.intact() && difcalls.intact() && gdim.intact(),
             "differ_");
  TV_REQUIRE(
      gdim[0] == ndim && lo.same_bits(b.lower) && up.same_bits(b.upper) && wid.same_bits(b.width),
      "differ_");
  TV_REQUIRE(difcalls[0] == session.calls, "differ_");
  if (refused)
    for (double d : diffs.values()) TV_REQUIRE(std::isnan(d), "differ_ beyond the limit");
  if (ndim >= 1 && start >= 0) TV_REQUIRE(divaxis[0] >= 1 && divaxis[0] <= ndim, "differ_");
  if (b.engine && ndim >= 1 && start >= 0) TV_REQUIRE(session.calls == expected, "differ_");
}

// Builds a heap by inserting regions 1..count, then re-sifts the head after changing its
// error, all with trestr_; or makes one call with any pointer and count.
void heap(Input& in) {
  if (in.flag()) {
    const int pointer = in.integer_in(-2, 70), nregions = in.integer_in(-2, 70);
    const std::size_t errors = len(std::max(pointer, nregions));
    std::vector<double> err(errors), h(len(nregions));
    for (double& e : err) e = in.real();
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<double>(i + 1);
    Guarded<int> gp{pointer}, gn{nregions};
    Guarded<double> gh(h), ge(err);
    trestr_(gp.data(), gn.data(), gh.data(), ge.data());
    TV_REQUIRE(gp.intact() && gn.intact() && gh.intact() && ge.intact() && ge.same_bits(err),
               "trestr_");
    return;
  }
  const int count = in.integer_in(1, 64);
  std::vector<double> err(static_cast<std::size_t>(count));
  bool nan = false;
  for (double& e : err) {
    e = in.flag() ? in.real() : in.unit(false);
    nan = nan || std::isnan(e);
  }
  Guarded<double> ge(err), gh(static_cast<std::size_t>(count));
  auto check = [&](int k) {
    TV_REQUIRE(gh.intact() && ge.intact(), "trestr_");
    std::vector<double> h = gh.values();
    h.resize(static_cast<std::size_t>(k));
    std::vector<double> sorted = h;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < k; ++i) TV_REQUIRE(sorted[i] == i + 1, "trestr_ lost a region");
    if (nan) return;
    const std::vector<double> e = ge.values();
    for (int j = 2; j <= k; ++j)
      TV_REQUIRE(e[static_cast<std::size_t>(h[j - 1]) - 1] <=
                     e[static_cast<std::size_t>(h[j / 2 - 1]) - 1],
                 "trestr_ heap order");
  };
  for (int k = 1; k <= count; ++k) {
    Guarded<int> gp{k}, gn{k};
    trestr_(gp.data(), gn.data(), gh.data(), ge.data());
    check(k);
  }
  const int head = static_cast<int>(gh.values()[0]);
  ge[static_cast<std::size_t>(head) - 1] = in.flag() ? -1.0 : in.unit(false) * 0.5;
  nan = nan || std::isnan(ge.values()[static_cast<std::size_t>(head) - 1]);
  Guarded<int> gp{head}, gn{count};
  trestr_(gp.data(), gn.data(), gh.data(), ge.data());
  check(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  while (!in.exhausted()) {
    switch (in.byte() % 6) {
      case 0:
        rule_init(in);
        break;
      case 1:
        normalise(in);
        break;
      case 2:
        full_sum(in);
        break;
      case 3:
        basic_rule(in);
        break;
      case 4:
        differences(in);
        break;
      default:
        heap(in);
        break;
    }
  }
  return 0;
}
