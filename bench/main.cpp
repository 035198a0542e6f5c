// The benchmark program's entry: counts the evaluations of every suite problem, registers its
// driver call, the replay of all its evaluations and the replay of their floor, and a batch
// at 1, 2, 4, ... threads up to the core count; runs what the usual Google Benchmark flags
// select, and ends with the summary tables in Markdown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "multivariate/context.hpp"
#include "profile.hpp"
#include "suite.hpp"
#include "tavolimbra/tavolimbra.h"

namespace tavolimbra::bench {
namespace {

// Console output as usual; every run's time per iteration is also kept for the tables. When
// repetitions ran, the fastest one is kept: interference from other work on the machine
// only ever adds time.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  struct Timing {
    double cpu = 0.0;   // seconds per iteration
    double real = 0.0;  // seconds per iteration
    bool minimum = false;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Timing> timings;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool minimum = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.run_type == Run::RT_Aggregate && !minimum) continue;
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      Timing& t = timings[key];
      if (t.minimum && !minimum) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      t.cpu = run.GetAdjustedCPUTime() / unit;
      t.real = run.GetAdjustedRealTime() / unit;
      t.minimum = minimum;
      for (const auto& [name, counter] : run.counters) t.counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  const Timing* find(const std::string& key) const {
    const auto it = timings.find(key);
    return it == timings.end() ? nullptr : &it->second;
  }
};

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Five short repetitions of every multivariate measurement, of which the fastest counts.
benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b) {
  return b->Unit(benchmark::kMicrosecond)
      ->MinTime(0.05)
      ->Repetitions(5)
      ->ComputeStatistics("min", fastest)
      ->ReportAggregatesOnly(true);
}

// Whether Google Benchmark's filter selects `name` (a leading '-' negates it).
bool selected(const std::string& name) {
  std::string filter = benchmark::GetBenchmarkFilter();
  if (filter.empty() || filter == "all") return true;
  const bool negated = filter[0] == '-';
  if (negated) filter.erase(0, 1);
  const bool match = std::regex_search(name, std::regex(filter));
  return match != negated;
}

std::string base_name(const SuiteProblem& p) {
  char name[96];
  if (p.family == Family::normal)
    std::snprintf(name, sizeof name, "mvn/n:%d/%s/tol:%.0e", p.n, p.orthant ? "orth" : "rect",
                  p.abstol);
  else
    std::snprintf(name, sizeof name, "mvt/n:%d/nu:%d/%s/tol:%.0e", p.n, p.nu,
                  p.orthant ? "orth" : "rect", p.abstol);
  return name;
}

// CPU time of the calling thread.
double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Seconds for `repeat` runs of f.
template <class F>
double timed(F& f, int repeat) {
  const double start = thread_seconds();
  for (int i = 0; i < repeat; ++i) benchmark::DoNotOptimize(f());
  return thread_seconds() - start;
}

// Runs of f that make a timed block of about a millisecond.
template <class F>
int block_for(F& f) {
  const double once = timed(f, 1);
  return once >= 1e-3 ? 1 : static_cast<int>(std::ceil(1e-3 / std::max(once, 1e-8)));
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

Estimate exported(const SuiteProblem& p) {
  const RectangleProblem v = p.view();
  Estimate e;
  if (v.family == Family::normal)
    sadmvn_(&v.n, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol, &e.errest,
            &e.value, &e.status);
  else
    sadmvt_(&v.n, &v.nu, v.lower, v.upper, v.kinds, v.corr, &v.maxcalls, &v.abstol, &v.reltol,
            &e.errest, &e.value, &e.status);
  return e;
}

// Evaluations replayed on their own and with their floor: the first ones of the driver
// call, in order, as many as keep points and floor steps within a few megabytes.
constexpr std::size_t replayed_points = 8192;

// The replay of the problem whose engine, evaluations or floor run now; the next problem's replaces
// it, so that only one problem's recorded evaluations are held at a time.
Replay& replay_of(const SuiteProblem& p) {
  static const SuiteProblem* current = nullptr;
  static std::unique_ptr<Replay> replay;
  if (current != &p) {
    replay.reset();
    replay = std::make_unique<Replay>(p, replayed_points);
    current = &p;
  }
  return *replay;
}

void register_problem(const SuiteProblem& p, const Count& c, const std::string& base) {
  repeated(benchmark::RegisterBenchmark((base + "/call").c_str(), [&p](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(exported(p));
  }));
  if (c.evaluations == 0) return;
  // Where the time goes, from timings taken in alternation, so that the two sides of each
  // ratio see the same machine: the driver call against the engine's own run (the driver
  // with the integrand's recorded values handed back in turn), and the recorded
  // evaluations replayed in the engine's order against their floor. Each side is timed in
  // blocks of at least a millisecond; the medians over the rounds are reported.
  benchmark::RegisterBenchmark(
      (base + "/split").c_str(),
      [&p](benchmark::State& state) {
        Replay& r = replay_of(p);
        auto call = [&p] { return exported(p); };
        auto engine = [&r] { return r.engine_run(); };
        auto eval = [&r] { return r.evaluate_points(); };
        auto floor = [&r] { return r.floor_points(); };
        for (auto _ : state) {
          const int call_block = block_for(call);
          const int eval_block = block_for(eval);
          const double round_seconds = 2.0 * (timed(call, call_block) + timed(eval, eval_block));
          const int rounds = std::clamp(static_cast<int>(0.5 / round_seconds), 3, 11) | 1;
          std::vector<double> share, ratio, eval_seconds, floor_seconds;
          for (int k = 0; k < rounds; ++k) {
            double tc, te, tv, tf;
            if (k % 2 == 0) {
              tc = timed(call, call_block);
              te = timed(engine, call_block);
              tv = timed(eval, eval_block);
              tf = timed(floor, eval_block);
            } else {
              tf = timed(floor, eval_block);
              tv = timed(eval, eval_block);
              te = timed(engine, call_block);
              tc = timed(call, call_block);
            }
            share.push_back(te / tc);
            ratio.push_back(tv / tf);
            eval_seconds.push_back(tv / eval_block);
            floor_seconds.push_back(tf / eval_block);
          }
          const double points = static_cast<double>(r.points());
          state.counters["engine_share"] = median(share);
          state.counters["eval_over_floor"] = median(ratio);
          state.counters["eval_ns"] = median(eval_seconds) / points * 1e9;
          state.counters["floor_ns"] = median(floor_seconds) / points * 1e9;
        }
      })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

// The batch of the scaling runs: the suite's problems of up to 5 variables at the looser
// tolerance, 128 times over. Each takes from a microsecond to under two milliseconds, so the
// last problems to finish leave little imbalance.
std::vector<RectangleProblem> scaling_batch(const std::vector<SuiteProblem>& problems) {
  std::vector<RectangleProblem> batch;
  for (int copy = 0; copy < 128; ++copy)
    for (const auto& p : problems)
      if (p.n <= 5 && p.abstol == 1e-4) batch.push_back(p.view());
  return batch;
}

std::vector<unsigned> thread_counts() {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> counts;
  for (unsigned k = 1; k < cores; k *= 2) counts.push_back(k);
  counts.push_back(cores);
  return counts;
}

std::string batch_name(unsigned threads) { return "batch/threads:" + std::to_string(threads); }

void print_tables(const CollectingReporter& r, const std::vector<SuiteProblem>& problems,
                  const std::vector<Count>& counts, const std::vector<std::string>& names,
                  std::size_t batch_size) {
  std::printf("\n## Univariate and bivariate routines (ns per call)\n\n");
  std::printf("| routine | ns |\n|---|---:|\n");
  // Benchmark key and the routine with its degrees of freedom, in the order of the header.
  const std::pair<const char*, const char*> routines[] = {{"phi", "phi_"},
                                                          {"mvphi", "mvphi_"},
                                                          {"phinv", "phinv_"},
                                                          {"studnt/3", "studnt_ nu=3"},
                                                          {"studnt/30", "studnt_ nu=30"},
                                                          {"mvstdt/3", "mvstdt_ nu=3"},
                                                          {"mvstdt/30", "mvstdt_ nu=30"},
                                                          {"stdinv/3", "stdinv_ nu=3"},
                                                          {"stdinv/30", "stdinv_ nu=30"},
                                                          {"stdjac/3", "stdjac_ nu=3"},
                                                          {"stdjac/30", "stdjac_ nu=30"},
                                                          {"bvnu", "bvnu_"},
                                                          {"bvn", "bvn_"},
                                                          {"mvbvu", "mvbvu_"},
                                                          {"mvbvn", "mvbvn_"},
                                                          {"mvbvtl/3", "mvbvtl_ nu=3"},
                                                          {"mvbvtl/30", "mvbvtl_ nu=30"},
                                                          {"mvbvt/3", "mvbvt_ nu=3"},
                                                          {"mvbvt/30", "mvbvt_ nu=30"},
                                                          {"smvbvt/3", "smvbvt_ nu=3"},
                                                          {"smvbvt/30", "smvbvt_ nu=30"},
                                                          {"mvbvtc/3", "mvbvtc_ nu=3"},
                                                          {"mvbvtc/30", "mvbvtc_ nu=30"}};
  for (const auto& [key, routine] : routines)
    if (const auto* t = r.find(std::string("BM_") + key))
      std::printf("| %s | %.1f |\n", routine, t->cpu * 1e9);

  std::printf("\n## Multivariate drivers, budget %d evaluations\n\n", suite_maxcalls);
  std::printf(
      "| problem | integral dimension | status | evaluations per call | µs per call | engine "
      "µs | engine overhead | ns per evaluation | floor ns | evaluation / floor |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  struct Worst {
    double value = -1.0;
    std::string label;
    void offer(double v, const std::string& l) {
      if (v > value) value = v, label = l;
    }
  } ratio_worst, low_worst, high_worst;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const auto* call = r.find(names[i] + "/call");
    if (!call) continue;
    const Count& c = counts[i];
    const std::string& label = problems[i].label;
    std::printf("| %s | %d | %d | %lld | %.1f |", label.c_str(), c.ndim, c.estimate.status,
                static_cast<long long>(c.evaluations), call->cpu * 1e6);
    if (c.evaluations == 0) {
      std::printf(" | | | | answered directly |\n");
      continue;
    }
    const auto* split = r.find(names[i] + "/split");
    if (!split) {
      std::printf(" | | | | |\n");
      continue;
    }
    const auto& k = split->counters;
    const double share = k.at("engine_share"), ratio = k.at("eval_over_floor");
    (c.ndim <= 2 ? low_worst : high_worst).offer(share, label);
    ratio_worst.offer(ratio, label);
    std::printf(" %.1f | %.1f%% | %.1f | %.1f | %.3f |\n", share * call->cpu * 1e6, share * 100.0,
                k.at("eval_ns"), k.at("floor_ns"), ratio);
  }
  if (!ratio_worst.label.empty())
    std::printf("\nLargest evaluation / floor: %.3f (%s).\n", ratio_worst.value,
                ratio_worst.label.c_str());
  if (!low_worst.label.empty())
    std::printf("Largest engine overhead, integrals of 1 or 2 dimensions: %.1f%% (%s).\n",
                low_worst.value * 100.0, low_worst.label.c_str());
  if (!high_worst.label.empty())
    std::printf("Largest engine overhead, integrals of 3 or more dimensions: %.1f%% (%s).\n",
                high_worst.value * 100.0, high_worst.label.c_str());

  const auto* one = r.find(batch_name(1));
  if (!one) return;
  std::printf("\n## Batch of %zu problems on a pool of threads\n\n", batch_size);
  std::printf(
      "| threads | problems per second | speedup | speedup / threads |\n|---:|---:|---:|---:|\n");
  for (unsigned k : thread_counts()) {
    const auto* t = r.find(batch_name(k));
    if (!t) continue;
    const double speedup = one->real / t->real;
    std::printf("| %u | %.0f | %.2f | %.2f |\n", k, static_cast<double>(batch_size) / t->real,
                speedup, speedup / k);
  }
}

}  // namespace
}  // namespace tavolimbra::bench

int main(int argc, char** argv) {
  using namespace tavolimbra::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::vector<SuiteProblem> problems = suite();
  std::vector<Count> counts(problems.size());
  std::vector<std::string> names(problems.size());
  for (std::size_t i = 0; i < problems.size(); ++i) {
    names[i] = base_name(problems[i]);
    bool any = false;
    for (const char* part : {"/call", "/split"}) any = any || selected(names[i] + part);
    if (!any) continue;
    counts[i] = count(problems[i]);
    register_problem(problems[i], counts[i], names[i]);
  }

  const std::vector<tavolimbra::RectangleProblem> batch = scaling_batch(problems);
  for (unsigned k : thread_counts()) {
    benchmark::RegisterBenchmark(
        batch_name(k).c_str(),
        [&batch, k](benchmark::State& state) {
          std::vector<tavolimbra::Estimate> results(batch.size());
          for (auto _ : state) {
            tavolimbra::evaluate_batch(batch, results, k);
            benchmark::DoNotOptimize(results.data());
          }
          state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(batch.size()));
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(0.5)
        ->Repetitions(3)
        ->ComputeStatistics("min", fastest)
        ->ReportAggregatesOnly(true);
  }

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_tables(reporter, problems, counts, names, batch.size());
  benchmark::Shutdown();
  return 0;
}
