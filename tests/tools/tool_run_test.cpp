// Runs the built tavolimbra executable as a user would, through the shell, and checks what it
// writes and its exit status. Expected values are closed forms: orthant probabilities
// (1/4 + asin(rho)/(2 pi) for two variables of any normal or t law, 1/8 + sum asin/(4 pi) for
// three normal ones), products for independent variables, erf for the normal law, and the
// Cauchy and two-degree t laws. Messages about bad values are the library's; the tests check
// that they arrive as one line with exit status 2 and name the argument.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct ToolRun {
  int exit_status = -1;  // -1 when the tool did not exit normally (a crash)
  std::string out;
  std::string err;
};

const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tavolimbra-tool-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

struct ScratchCleaner {
  ~ScratchCleaner() {
    std::error_code ignored;
    fs::remove_all(scratch(), ignored);
  }
} cleaner;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `args` is shell text, so tests quote what the shell would otherwise expand.
ToolRun run_tool(const std::string& args, const std::string& input = "") {
  const fs::path in = scratch() / "in";
  const fs::path out = scratch() / "out";
  const fs::path err = scratch() / "err";
  std::ofstream(in) << input;
  const std::string command = "'" TAVOLIMBRA_TOOL_PATH "' " + args + " <'" + in.string() + "' >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  ToolRun run;
  if (raw != -1 && WIFEXITED(raw)) run.exit_status = WEXITSTATUS(raw);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) result.push_back(line);
  return result;
}

double number(const json& j) {
  if (j.is_string()) return std::strtod(j.get<std::string>().c_str(), nullptr);
  return j.get<double>();
}

const double pi = std::numbers::pi;
const double central_1 = std::erf(1.0 / std::numbers::sqrt2);  // P(-1 <= Z <= 1)
const double orthant3 = 0.125 + (std::asin(0.5) + std::asin(0.3) + std::asin(0.2)) / (4 * pi);
const double t2_at_1 = 0.5 + 1.0 / (2.0 * std::sqrt(3.0));  // two-degree t: x/(2 sqrt(2+x^2))

double normal_cdf(double x) { return std::erfc(-x / std::numbers::sqrt2) / 2; }

// The keys every rectangle answer carries, with values of the right kind.
void expect_rectangle_keys(const json& j, const std::string& context) {
  for (const char* key : {"value", "error", "status", "evaluations", "method"})
    EXPECT_TRUE(j.contains(key)) << context << " lacks " << key << ": " << j.dump();
  if (!j.contains("status")) return;
  EXPECT_TRUE(j["status"] == "converged" || j["status"] == "budget_exhausted") << context;
  EXPECT_TRUE(j["evaluations"].is_number_integer()) << context;
  EXPECT_TRUE(j["method"] == "adaptive" || j["method"] == "lattice" || j["method"] == "direct")
      << context << ": " << j["method"];
}

TEST(ToolRun, WithoutArgumentsExplainsTheExample) {
  const ToolRun run = run_tool("");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("P(X1 <= 0, X2 <= 0, X3 <= 0)"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tavolimbra mvn --upper 0,0,0 --corr 0.5,0.3,0.2"), std::string::npos);
  const auto at = run.out.find("  value ");
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_NEAR(std::strtod(run.out.c_str() + at + 8, nullptr), orthant3, 1e-6);
  EXPECT_NE(run.out.find("status          converged: "), std::string::npos) << run.out;

  const ToolRun as_json = run_tool("--json");
  ASSERT_EQ(as_json.exit_status, 0) << as_json.err;
  const json j = json::parse(as_json.out);
  expect_rectangle_keys(j, "example");
  EXPECT_NEAR(number(j["value"]), orthant3, 1e-6);
  EXPECT_NEAR(number(j["exact"]), orthant3, 1e-16);
  EXPECT_NEAR(number(j["actual_error"]), std::fabs(number(j["value"]) - orthant3), 1e-16);
  EXPECT_EQ(j["status"], "converged");
}

struct ClosedForm {
  const char* args;
  double expected;
  double tolerance;
};

TEST(ToolRun, ValuesMatchClosedForms) {
  const ClosedForm cases[] = {
      {"mvn --upper 0,0,0 --corr 0.5,0.3,0.2", orthant3, 1e-6},
      {"mvn --upper 0,0,0 --corr '1 0.5 0.3; 0.5 1 0.2; 0.3 0.2 1'", orthant3, 1e-6},
      // The same orthant with standard deviations 2, 1, 1 and the limits at the mean.
      {"mvn --upper 1,2,3 --mean 1,2,3 --cov 4,1,0.6,1,1,0.2,0.6,0.2,1", orthant3, 1e-6},
      {"mvn --lower=-2,-inf --upper 2,inf --cov 4,0,0,1", central_1, 1e-14},
      // One variable of each limit kind, independent: upper only, lower only, two-sided, none.
      {"mvn --lower=-inf,0,-1,-inf --upper 0,inf,1,inf", 0.25 * central_1, 1e-12},
      {"mvn --lower -1 --upper 2", normal_cdf(2) - normal_cdf(-1), 1e-14},
      {"mvt --nu 3 --upper 0,0 --corr 0.5", 1.0 / 3.0, 1e-6},
      {"mvt --nu 2 --upper 3 --mean 1 --cov 4", t2_at_1, 1e-14},
      {"mvt --nu 1 --upper 1", 0.75, 1e-15},
      {"mvt --nu inf --upper 0,0,0 --corr 0.5,0.3,0.2", orthant3, 1e-6},
      {"bvn --upper 0,0 --rho 0.5", 1.0 / 3.0, 1e-15},
      {"bvn --upper 0,0 --corr 0.5", 1.0 / 3.0, 1e-15},
      {"bvn --upper 0,0 --corr 1,-0.4,-0.4,1", 0.25 + std::asin(-0.4) / (2 * pi), 1e-14},
      // The first variable has no finite limit, so only the second one's range counts.
      {"bvn --lower=-inf,-1 --upper inf,1 --rho 0.7", central_1, 1e-15},
      {"bvn --outside --lower -1,-1 --upper 1,1", (1 - central_1) * (1 - central_1), 1e-14},
      {"bvn --outside --lower=-inf,-1 --upper 0,1", 0.5 * (1 - central_1), 1e-14},
      {"bvt --nu 4 --upper 0,0 --rho -0.3", 0.25 + std::asin(-0.3) / (2 * pi), 1e-14},
      {"bvt --nu 2.5 --upper 0,0 --rho 0.5", 1.0 / 3.0, 1e-14},
      {"cdf 1.5", normal_cdf(1.5), 1e-15},
      {"cdf --nu 1 1", 0.75, 1e-15},
      {"cdf --nu 2 1", t2_at_1, 1e-15},
      {"quantile 0.975", 1.959963984540054, 1e-14},
      {"quantile --nu 2 0.75", std::sqrt(2.0 / 3.0), 1e-15},
      {"quantile --nu 1 0.75", 1.0, 1e-15},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(std::string(c.args) + " --json");
    ASSERT_EQ(run.exit_status, 0) << c.args << ": " << run.err;
    const json j = json::parse(run.out);
    EXPECT_NEAR(number(j["value"]), c.expected, c.tolerance) << c.args;
    if (j.contains("status")) {
      expect_rectangle_keys(j, c.args);
      EXPECT_EQ(j["status"], "converged") << c.args;
    }
  }
}

TEST(ToolRun, EmptyRangesGiveZeroWithoutIntegrating) {
  for (const char* args :
       {"mvn --lower 1,0 --upper 0,1", "mvn --lower 0.5,-inf --upper 0.5,inf --corr 0.9",
        "mvt --nu 3 --lower 2,2,2 --upper 1,3,3", "bvn --lower 1,-inf --upper -1,inf --rho 0.5",
        "bvt --nu 2 --lower 0,0 --upper 0,1"}) {
    const ToolRun run = run_tool(std::string(args) + " --json");
    ASSERT_EQ(run.exit_status, 0) << args << ": " << run.err;
    const json j = json::parse(run.out);
    expect_rectangle_keys(j, args);
    EXPECT_EQ(number(j["value"]), 0.0) << args;
    EXPECT_EQ(number(j["error"]), 0.0) << args;
    EXPECT_EQ(j["status"], "converged") << args;
    EXPECT_EQ(j["evaluations"], 0) << args;
  }
}

TEST(ToolRun, EndsOfTheRangeGiveZeroOneAndInfinities) {
  const ToolRun cdf = run_tool("cdf --json -inf inf");
  ASSERT_EQ(cdf.exit_status, 0) << cdf.err;
  const auto cdf_lines = lines(cdf.out);
  ASSERT_EQ(cdf_lines.size(), 2u);
  EXPECT_EQ(json::parse(cdf_lines[0])["value"], 0.0);
  EXPECT_EQ(json::parse(cdf_lines[1])["value"], 1.0);

  const ToolRun quantile = run_tool("quantile --nu 3 0 1");
  ASSERT_EQ(quantile.exit_status, 0) << quantile.err;
  EXPECT_EQ(quantile.out,
            "Student t, nu = 3: quantile of 0 = -inf\nStudent t, nu = 3: quantile of 1 = inf\n");
  const ToolRun as_json = run_tool("quantile --json 0");
  EXPECT_EQ(json::parse(as_json.out)["value"], "-inf");
}

TEST(ToolRun, SeveralArgumentsGiveOneResultEachInOrder) {
  const ToolRun run = run_tool("cdf --json 0 -1.5 2 -.5");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 4u);
  const double xs[] = {0.0, -1.5, 2.0, -0.5};
  for (int i = 0; i < 4; ++i) {
    const json j = json::parse(out[i]);
    EXPECT_EQ(number(j["x"]), xs[i]);
    EXPECT_NEAR(number(j["value"]), normal_cdf(xs[i]), 1e-15);
  }
}

TEST(ToolRun, TextOutputNamesEveryField) {
  const ToolRun run = run_tool("mvn --lower=-1,-1,-1 --upper 1,1,1 --method adaptive");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 6u) << run.out;
  EXPECT_EQ(out[0], "multivariate normal probability, 3 variables");
  EXPECT_EQ(out[1].rfind("  value           ", 0), 0u);
  EXPECT_NEAR(std::strtod(out[1].c_str() + 18, nullptr), central_1 * central_1 * central_1, 1e-12);
  EXPECT_EQ(out[2].rfind("  error estimate  ", 0), 0u);
  EXPECT_EQ(out[3],
            "  status          converged: the error estimate is within the requested "
            "tolerance");
  EXPECT_EQ(out[4].rfind("  evaluations     ", 0), 0u);
  EXPECT_EQ(out[5], "  method          adaptive");
}

TEST(ToolRun, OptionsReachTheLibrary) {
  // A tolerance of zero cannot be met, so the budget runs out: status and evaluations say so.
  const ToolRun spent = run_tool(
      "mvn --upper 0,0,0 --corr 0.5,0.3,0.2 --abstol 0 --maxcalls 500 --method adaptive --json");
  ASSERT_EQ(spent.exit_status, 0) << spent.err;
  const json j = json::parse(spent.out);
  EXPECT_EQ(j["status"], "budget_exhausted");
  EXPECT_EQ(j["method"], "adaptive");
  // The driver may finish the pass it is in; far below the default budget all the same.
  EXPECT_GT(j["evaluations"].get<std::int64_t>(), 0);
  EXPECT_LT(j["evaluations"].get<std::int64_t>(), 1000);
  EXPECT_NEAR(number(j["value"]), orthant3, 1e-3);
  const ToolRun text = run_tool("mvn --upper 0,0,0 --corr 0.5,0.3,0.2 --abstol 0 --maxcalls 500");
  EXPECT_NE(text.out.find("budget_exhausted: maxcalls was spent"), std::string::npos) << text.out;

  // A relative tolerance alone: max(abstol, reltol*|value|) with abstol 0.
  const ToolRun relative = run_tool(
      "mvn --upper 0,0,0 --corr 0.5,0.3,0.2 --abstol 0 --reltol 1e-3 --method adaptive --json");
  ASSERT_EQ(relative.exit_status, 0) << relative.err;
  const json r = json::parse(relative.out);
  EXPECT_EQ(r["status"], "converged");
  EXPECT_LE(number(r["error"]), 1e-3 * number(r["value"]));
}

TEST(ToolRun, EveryFormOfTheMatrixGivesTheSameBits) {
  // Unequal limits, so that a correlation put in the wrong place changes the value.
  const fs::path cov = scratch() / "cov.txt";
  std::ofstream(cov) << "# covariance, standard deviations 2, 1, 1\n"
                        "4 1 0.6\n"
                        "1 1 0.2\n"
                        "0.6 0.2 1\n";
  const fs::path corr = scratch() / "corr.csv";
  std::ofstream(corr) << "1,0.5,0.3\n0.5,1,0.2\n0.3,0.2,1\n";
  const std::pair<std::string, std::string> same[] = {
      {"mvn --upper 1,0,-0.5 --cov-file '" + cov.string() + "'",
       "mvn --upper 1,0,-0.5 --cov 4,1,0.6,1,1,0.2,0.6,0.2,1"},
      {"mvt --nu 4 --upper 1,0,-0.5 --corr-file '" + corr.string() + "'",
       "mvt --nu 4 --upper 1,0,-0.5 --corr 0.5,0.3,0.2"},
      // The packed triangle row by row: r21, r31, r32, r41, r42, r43.
      {"mvn --upper 1,0,-0.5,0.3 --corr 1,0.5,0.3,0.1,0.5,1,0.2,0.4,0.3,0.2,1,0.25,0.1,0.4,0.25,1",
       "mvn --upper 1,0,-0.5,0.3 --corr 0.5,0.3,0.2,0.1,0.4,0.25"},
  };
  for (const auto& [from_file, inline_matrix] : same) {
    const ToolRun a = run_tool(from_file + " --json");
    const ToolRun b = run_tool(inline_matrix + " --json");
    ASSERT_EQ(a.exit_status, 0) << a.err;
    EXPECT_EQ(a.out, b.out) << from_file;
  }
  EXPECT_NE(run_tool("mvn --upper 1,0,-0.5 --corr 0.3,0.5,0.2 --json").out,
            run_tool("mvn --upper 1,0,-0.5 --corr 0.5,0.3,0.2 --json").out);
  const ToolRun orthant = run_tool("mvn --upper 0,0,0 --corr-file '" + corr.string() + "' --json");
  EXPECT_NEAR(number(json::parse(orthant.out)["value"]), orthant3, 1e-6);
}

TEST(ToolRun, BeyondTheAdaptiveDriverTheLatticeAnswers) {
  // Equal correlations 1/2: the orthant probability is 1/(n+1) at every n, here n = 30 with
  // the matrix from a file; and for t with real nu the same (it depends on the correlations
  // only).
  const std::size_t n = 30;
  const fs::path file = scratch() / "equal30.txt";
  {
    std::ofstream out(file);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) out << (i == j ? "1" : "0.5") << (j + 1 < n ? " " : "\n");
  }
  std::string zeros = "0";
  for (std::size_t i = 1; i < n; ++i) zeros += ",0";
  const ToolRun high = run_tool("mvn --method lattice --upper " + zeros + " --corr-file '" +
                                file.string() + "' --abstol 1e-4 --json");
  ASSERT_EQ(high.exit_status, 0) << high.err;
  const json h = json::parse(high.out);
  EXPECT_EQ(h["method"], "lattice");
  EXPECT_EQ(h["status"], "converged");
  EXPECT_LE(number(h["error"]), 1e-4);
  EXPECT_NEAR(number(h["value"]), 1.0 / (n + 1), 1e-3);
  // The automatic choice finds the one-factor form and integrates over the factor.
  const ToolRun automatic = run_tool("mvn --upper " + zeros + " --corr-file '" + file.string() +
                                     "' --abstol 1e-4 --json");
  ASSERT_EQ(automatic.exit_status, 0) << automatic.err;
  const json a = json::parse(automatic.out);
  EXPECT_EQ(a["method"], "direct");
  EXPECT_NEAR(number(a["value"]), 1.0 / (n + 1), 1e-4);

  const ToolRun real_nu = run_tool("mvt --nu 2.5 --upper 0,0,0 --corr 0.5,0.5,0.5 --json");
  ASSERT_EQ(real_nu.exit_status, 0) << real_nu.err;
  EXPECT_NEAR(number(json::parse(real_nu.out)["value"]), 0.25, 1e-5);

  // The seed reaches the library and the thread count leaves every bit alone.
  const std::string lattice = "mvn --method lattice --upper 0,0,0 --corr 0.5,0.3,0.2 --json";
  const ToolRun one = run_tool(lattice + " --threads 1");
  ASSERT_EQ(one.exit_status, 0) << one.err;
  EXPECT_EQ(run_tool(lattice + " --threads 3").out, one.out);
  const ToolRun seeded = run_tool(lattice + " --seed 2");
  EXPECT_NE(json::parse(seeded.out)["value"], json::parse(one.out)["value"]);
  EXPECT_NEAR(number(json::parse(seeded.out)["value"]), orthant3, 1e-5);
}

TEST(ToolRun, FactorModelsFromLoadings) {
  // Loadings of either sign and uniquenesses: the same problem as its covariance matrix
  // L L^T + diag(u), answered by the one-factor integral; on the command line and in a batch.
  const std::string limits = "--lower=-1,-inf,-2 --upper 1,0.5,inf --abstol 1e-10 --json";
  const ToolRun factor =
      run_tool("mvn " + limits + " --loadings 0.6,-0.5,0.4 --uniquenesses 1,2,0.5");
  const ToolRun dense =
      run_tool("mvn " + limits + " --cov 1.36,-0.3,0.24,-0.3,2.25,-0.2,0.24,-0.2,0.66");
  ASSERT_EQ(factor.exit_status, 0) << factor.err;
  ASSERT_EQ(dense.exit_status, 0) << dense.err;
  const json f = json::parse(factor.out), d = json::parse(dense.out);
  EXPECT_EQ(f["method"], "direct");
  EXPECT_NEAR(number(f["value"]), number(d["value"]), 2e-10);
  const ToolRun t =
      run_tool("mvt --nu 4 " + limits + " --loadings 0.6,-0.5,0.4 --uniquenesses 1,2,0.5");
  ASSERT_EQ(t.exit_status, 0) << t.err;
  EXPECT_EQ(json::parse(t.out)["status"], "converged");
  const ToolRun batch = run_tool(
      "batch",
      R"({"problem": "mvn", "lower": [-1, "-inf", -2], "upper": [1, 0.5, "inf"], "abstol": 1e-10,)"
      R"( "loadings": [[0.6], [-0.5], [0.4]], "uniquenesses": [1, 2, 0.5]})"
      "\n");
  ASSERT_EQ(batch.exit_status, 0) << batch.err;
  EXPECT_EQ(json::parse(batch.out)["value"], f["value"]);
  // The library's checks name the arguments.
  const ToolRun bad = run_tool("mvn --upper 0,0 --loadings 1,1 --uniquenesses 1,-1");
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("--uniquenesses: entry 2 is negative (-1)"), std::string::npos) << bad.err;
}

double normal_pdf(double x) { return std::exp(-x * x / 2) / std::sqrt(2 * pi); }

TEST(ToolRun, GradientsAndLogarithmsMatchClosedForms) {
  // Independent variables: dP/db_i = phi(b_i) Phi(b_j); dP/dSigma_ii = -b_i phi(b_i) Phi(b_j)/2;
  // the symmetric pair (1,2) shares phi(b_1) phi(b_2), half on each entry; infinite lower
  // limits contribute nothing; the mean's derivative is minus the limits'.
  const ToolRun independent = run_tool("mvn --upper 0.5,-1 --gradient --json");
  ASSERT_EQ(independent.exit_status, 0) << independent.err;
  const json g = json::parse(independent.out);
  expect_rectangle_keys(g, "gradient");
  const double b[] = {0.5, -1.0};
  for (int i = 0; i < 2; ++i) {
    const double other = normal_cdf(b[1 - i]);
    EXPECT_NEAR(number(g["grad_upper"][i]), normal_pdf(b[i]) * other, 1e-14) << i;
    EXPECT_EQ(number(g["grad_lower"][i]), 0.0) << i;
    EXPECT_NEAR(number(g["grad_mean"][i]), -normal_pdf(b[i]) * other, 1e-14) << i;
    EXPECT_NEAR(number(g["grad_cov"][i][i]), -b[i] * normal_pdf(b[i]) * other / 2, 1e-14) << i;
    EXPECT_NEAR(number(g["grad_cov"][i][1 - i]), normal_pdf(b[0]) * normal_pdf(b[1]) / 2, 1e-14);
  }
  EXPECT_EQ(g["grad_undefined"], false);

  // The bivariate orthant 1/4 + asin(rho)/(2 pi): d/drho = 1/(2 pi sqrt(1 - rho^2)), and
  // P(X_2 <= 0 | X_1 = 0) = 1/2 for every rho.
  const ToolRun orthant = run_tool("mvn --upper 0,0 --corr 0.5 --gradient --json");
  const json o = json::parse(orthant.out);
  EXPECT_NEAR(number(o["grad_cov"][0][1]), 1 / (4 * pi * std::sqrt(0.75)), 1e-12);
  EXPECT_NEAR(number(o["grad_upper"][1]), normal_pdf(0) / 2, 1e-12);

  // Two-degree t: the density 1/(2 + x^2)^(3/2); no matrix derivative below nu = 2.
  const ToolRun t = run_tool("mvt --nu 2 --upper 1 --gradient --json");
  const json tj = json::parse(t.out);
  EXPECT_NEAR(number(tj["grad_upper"][0]), 1 / std::pow(3.0, 1.5), 1e-14);
  EXPECT_EQ(tj["grad_cov"][0][0], "nan");
  EXPECT_EQ(tj["grad_undefined"], true);

  // log P far below the smallest double: three independent variables at -30 each, whose
  // probability Phi(-30)^3 underflows; the value is 0 and the log is still there.
  const ToolRun tiny = run_tool("mvn --upper -30,-30,-30 --log --json");
  ASSERT_EQ(tiny.exit_status, 0) << tiny.err;
  const json l = json::parse(tiny.out);
  EXPECT_EQ(number(l["value"]), 0.0);
  const double log_phi = std::log(normal_cdf(-30));
  EXPECT_NEAR(number(l["log_value"]), 3 * log_phi, 1e-12 * 3 * std::fabs(log_phi));
  EXPECT_EQ(l["log_status"], "converged");
  // Equal correlations 1/2 among three: log(1/4), within the log scale's tolerance.
  const ToolRun equal = run_tool("mvn --upper 0,0,0 --corr 0.5,0.5,0.5 --log --abstol 1e-4 --json");
  const json e = json::parse(equal.out);
  EXPECT_NEAR(number(e["log_value"]), std::log(0.25), 1e-3);
  EXPECT_LE(number(e["log_error"]), 1e-4);

  // The gradient's method: one pass takes the value's evaluations, the conditional problems
  // many more; both agree within their errors. A word the library does not know is refused.
  const std::string five =
      "mvn --upper 0.2,0.5,-0.3,1,0.1 --corr 0.4,0.4,0.4,0.4,0.4,0.4,0.4,"
      "0.4,0.4,0.4 --abstol 1e-4 --method lattice --gradient --json";
  const json one = json::parse(run_tool(five + " --gradient-method one_pass").out);
  const json cond = json::parse(run_tool(five + " --gradient-method conditional").out);
  EXPECT_EQ(json::parse(run_tool(five).out), one);
  EXPECT_LT(number(one["evaluations"]), number(cond["evaluations"]));
  for (int i = 0; i < 5; ++i)
    EXPECT_LE(std::fabs(number(one["grad_upper"][i]) - number(cond["grad_upper"][i])),
              number(one["grad_upper_error"][i]) + number(cond["grad_upper_error"][i]))
        << i;
  const ToolRun bad = run_tool(five + " --gradient-method fast");
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_NE(bad.err.find("--gradient-method: must be automatic, one_pass or conditional"),
            std::string::npos)
      << bad.err;

  // --log with --gradient: d log P where P underflows; for independent variables
  // phi(b)/Phi(b) at b = -40 is 40 + 1/40 - 2/40^3 + O(40^-5).
  const json lg = json::parse(run_tool("mvn --upper -40,0 --gradient --log --json").out);
  EXPECT_EQ(number(lg["value"]), 0.0);
  EXPECT_NEAR(number(lg["log_grad_upper"][0]), 40.0 + 1.0 / 40 - 2.0 / 64000, 1e-6);
  EXPECT_NEAR(number(lg["log_grad_upper"][1]), normal_pdf(0) / 0.5, 1e-12);
  EXPECT_EQ(number(lg["log_grad_mean"][0]), -number(lg["log_grad_upper"][0]));
  EXPECT_EQ(lg["log_grad_undefined"], false);

  const ToolRun text = run_tool("mvn --upper 0.5,-1 --gradient --log");
  for (const char* line : {"  log value ", "  d/d lower ", "  d/d upper ", "  d/d mean ",
                           "  d/d cov ", "  d log P/d upper "})
    EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
}

struct BadInput {
  const char* args;
  const char* message;  // a part of the one-line message
};

TEST(ToolRun, BadInputGivesOneLineAndExitStatusTwo) {
  const BadInput cases[] = {
      // Text that is not a number of the kind asked for: the tool's own messages.
      {"mvn --upper 1,abc", "--upper: 'abc' is not a number"},
      {"mvn --upper 1,,2", "--upper: entry 2 is empty"},
      {"mvn --upper 1e999", "'1e999' is out of the range of a double"},
      {"cdf", "no value given: tavolimbra cdf X..."},
      {"cdf 1 --bogus", "unknown option --bogus"},
      {"mvn --upper 0 --maxcalls 1.5", "--maxcalls: 1.5 is not a whole number"},
      {"mvn --upper 0 --seed -1", "--seed: -1 is not a whole number >= 0"},
      {"mvn --upper 0,0 --cov 1,0,0,1 --corr 0.5", "excludes"},
      {"mvn --upper 0,0 --cov-file /nonexistent/cov.txt", "--cov-file: cannot open"},
      {"bvn --upper 0,0,0", "a bivariate problem has 2 variables, not 3"},
      {"bvn --upper 0,0 --rho 0.5 --corr 0.5", "excludes"},
      {"mvt --upper 0,0", "--nu is required"},
      {"mvn --upper 0 --bogus", "--bogus"},
      {"frobnicate", "frobnicate"},
      {"batch /nonexistent/problems.jsonl", "cannot open batch file '/nonexistent/problems.jsonl'"},
      {"batch --threads -1", "--threads: -1 is not a whole number >= 0"},
      {"batch /", "batch file '/' is a directory"},
      // Values the library refuses: its messages name the option and count from 1.
      {"mvn --lower 0 --upper 1,2", "lower"},
      {"mvn --upper 0,0,0 --corr 0.5,0.3", "--corr: has 2 entries"},
      {"mvn --upper 0,0 --corr 2,0.5,0.5,2",
       "--corr: row 1, column 1 is 2: a correlation matrix has 1"},
      {"mvn --upper 0,0,0 --corr 0.9,0.9,-0.9", "--corr: row 3, column 3 leaves a Cholesky pivot"},
      {"mvn --upper 0,0 --cov 1,0.5,0.4,1", "--cov: row 2, column 1 differs from its mirror"},
      {"mvn --upper 0,nan", "--upper: entry 2 is NaN"},
      {"mvn --upper 0 --mean 0,0", "mean"},
      {"mvn --upper 0 --abstol nan", "--abstol: is NaN"},
      {"mvn --upper 0 --reltol -1", "--reltol: must not be negative (got -1)"},
      {"mvn --upper 0 --maxcalls 0", "--maxcalls: must be at least 1 (got 0)"},
      {"mvn --upper 0 --threads 5000", "--threads: must be at most 1024 (got 5000)"},
      {"mvn --upper 0 --method simplex", "simplex"},
      {"mvt --nu 0 --upper 0", "nu"},
      {"mvt --nu nan --upper 0", "nu"},
      {"bvn --upper 0,0 --rho 1.5", "--rho: must be in [-1, 1] (got 1.5)"},
      {"bvn --upper 0,0 --corr 1,0.5,0.4,1", "symmetric"},
  };
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    const auto err = lines(run.err);
    ASSERT_EQ(err.size(), 1u) << c.args << ": " << run.err;
    EXPECT_EQ(err[0].rfind("tavolimbra: ", 0), 0u) << err[0];
    EXPECT_NE(err[0].find(c.message), std::string::npos) << c.args << ": " << err[0];
  }
}

TEST(ToolRun, HelpDocumentsEveryOption) {
  const std::vector<const char*> rectangle = {
      "--lower",    "--upper", "--cov",     "--corr",     "--cov-file", "--corr-file",   "--mean",
      "--method",   "--seed",  "--threads", "--maxcalls", "--abstol",   "--reltol",      "--json",
      "--gradient", "--log",   "grad_cov",  "log_value",  "--loadings", "--uniquenesses"};
  std::vector<const char*> t_rectangle = rectangle;
  t_rectangle.push_back("--nu");
  const std::pair<const char*, std::vector<const char*>> commands[] = {
      {"",
       {"--json", "--version", "--help", "mvn", "mvt", "bvn", "bvt", "cdf", "quantile", "batch"}},
      {"mvn", rectangle},
      {"mvt", t_rectangle},
      {"bvn", {"--lower", "--upper", "--rho", "--corr", "--outside", "--json"}},
      {"bvt", {"--nu", "--lower", "--upper", "--rho", "--outside", "--json"}},
      {"cdf", {"--nu", "--json", "X..."}},
      {"quantile", {"--nu", "--json", "P..."}},
      {"batch",
       {"FILE", "--threads", "\"problem\"", "\"id\"", "\"cov\"", "\"method\"", "\"gradient\"",
        "\"loadings\""}},
  };
  for (const auto& [command, options] : commands) {
    const ToolRun run = run_tool(std::string(command) + " --help");
    EXPECT_EQ(run.exit_status, 0) << command;
    for (const char* option : options)
      EXPECT_NE(run.out.find(option), std::string::npos) << command << " --help lacks " << option;
  }
  const ToolRun version = run_tool("--version");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("tavolimbra ", 0), 0u) << version.out;
}

const char* const batch_input =
    R"({"problem": "mvn", "upper": [0, 0, 0], "corr": [0.5, 0.3, 0.2]})"
    "\n"
    R"({"problem": "bvt", "nu": 4, "upper": [0, 0], "rho": -0.3, "id": "second"})"
    "\n"
    "\n"
    R"({"problem": "cdf", "x": 1.5)"
    "\n"
    R"({"problem": "mvt", "nu": 3, "lower": ["-inf", "-inf"], "upper": [0, 0],)"
    R"( "corr": [[1, 0.5], [0.5, 1]]})"
    "\n"
    R"({"problem": "mvn", "upper": [0], "maxcall": 10, "id": 7})"
    "\n"
    R"({"problem": "quantile", "p": 1, "nu": 2})"
    "\n"
    R"({"problem": "mvn", "upper": [0, 0], "abstol": "nan", "id": "refused"})"
    "\n"
    R"({"problem": "mvn", "upper": [2, 3, 4], "mean": [2, 3, 4], "method": "adaptive",)"
    R"( "cov": [[4, 1, 0.6], [1, 1, 0.2], [0.6, 0.2, 1]], "maxcalls": 1e6, "reltol": 0,)"
    R"( "seed": 5})"
    "\n"
    R"({"problem": "mvt", "nu": "inf", "upper": [0, 0], "corr": 0.5})"
    "\n"
    R"({"problem": "mvn", "lower": [1, 0], "upper": [0, 1]})"
    "\n"
    R"({"problem": "mvn", "upper": [0.5, -1], "gradient": true, "log": true})"
    "\n"
    R"({"problem": "mvt", "nu": 2.5, "upper": [0, 0, 0], "corr": [0.5, 0.5, 0.5],)"
    R"( "method": "lattice", "seed": 3, "abstol": 1e-4})"
    "\n";

TEST(ToolRun, BatchWritesOneResultPerProblemInOrder) {
  const ToolRun run = run_tool("batch", batch_input);
  EXPECT_EQ(run.exit_status, 2);
  const auto err = lines(run.err);
  ASSERT_EQ(err.size(), 1u) << run.err;
  EXPECT_NE(err[0].find("3 of 12 problems were not computed; first at line 4: malformed JSON"),
            std::string::npos)
      << err[0];

  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), 12u) << run.out;
  std::vector<json> results;
  for (const auto& line : out) results.push_back(json::parse(line));
  for (std::size_t i : {0, 1, 3, 7, 8, 9, 10, 11}) expect_rectangle_keys(results[i], out[i]);
  EXPECT_NEAR(number(results[0]["value"]), orthant3, 1e-6);
  EXPECT_EQ(results[1]["id"], "second");
  EXPECT_NEAR(number(results[1]["value"]), 0.25 + std::asin(-0.3) / (2 * pi), 1e-14);
  EXPECT_EQ(results[2]["line"], 4);
  EXPECT_TRUE(results[2].contains("error"));
  EXPECT_NEAR(number(results[3]["value"]), 1.0 / 3.0, 1e-6);
  EXPECT_EQ(results[4]["line"], 6);
  EXPECT_EQ(results[4]["id"], 7);
  EXPECT_NE(results[4]["error"].get<std::string>().find("unknown key \"maxcall\""),
            std::string::npos);
  EXPECT_EQ(results[5]["value"], "inf");
  // A line whose options the library refuses gets its message; the others are computed.
  EXPECT_EQ(results[6]["line"], 8);
  EXPECT_EQ(results[6]["id"], "refused");
  EXPECT_NE(results[6]["error"].get<std::string>().find("tol"), std::string::npos);
  EXPECT_NEAR(number(results[7]["value"]), orthant3, 1e-6);
  EXPECT_EQ(results[7]["method"], "adaptive");
  EXPECT_NEAR(number(results[8]["value"]), 1.0 / 3.0, 1e-6);
  EXPECT_EQ(number(results[9]["value"]), 0.0);
  // A gradient and log line answers as the command does.
  EXPECT_EQ(results[10], json::parse(run_tool("mvn --upper 0.5,-1 --gradient --log --json").out));
  EXPECT_EQ(results[11]["method"], "lattice");
  EXPECT_NEAR(number(results[11]["value"]), 0.25, 1e-4);

  // The same output when the multivariate problems share threads.
  for (const char* threads : {"batch --threads 3", "batch --threads 0"})
    EXPECT_EQ(run_tool(threads, batch_input).out, run.out) << threads;

  // The same problems from a file; the good ones alone exit with 0 and say nothing.
  const fs::path file = scratch() / "problems.jsonl";
  std::ofstream(file) << batch_input;
  EXPECT_EQ(run_tool("batch '" + file.string() + "'").out, run.out);
  const ToolRun clean = run_tool("batch -", R"({"problem": "cdf", "x": 0})"
                                            "\n"
                                            R"({"problem": "bvn", "upper": [0, 0]})"
                                            "\n");
  EXPECT_EQ(clean.exit_status, 0) << clean.err;
  EXPECT_EQ(clean.err, "");
  const auto clean_lines = lines(clean.out);
  ASSERT_EQ(clean_lines.size(), 2u) << clean.out;
  EXPECT_EQ(clean_lines[0], "{\"problem\":\"cdf\",\"value\":0.5,\"x\":0.0}");
  EXPECT_EQ(json::parse(clean_lines[1])["value"], 0.25);
}

// Lines the library refuses speak of the batch keys and count from 1; a key given twice
// refuses its line.
TEST(ToolRun, BatchMessagesUseTheKeysAndCountFromOne) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"problem": "mvn", "upper": [0, "nan"]})", "upper: entry 2 is NaN"},
      {R"({"problem": "mvn", "upper": [0, 0], "corr": [[1, 0.5], [0.4, 1]]})",
       "corr: row 2, column 1 differs from its mirror entry"},
      {R"({"problem": "mvn", "upper": [0, 0, 0], "maxcalls": 5, "method": "adaptive"})",
       "maxcalls: must allow one application of the adaptive rule"},
      {R"({"problem": "mvn", "upper": [0], "upper": [1]})", "duplicate key \"upper\""},
      {R"({"problem": "mvn", "problem": "cdf", "x": 0})", "duplicate key \"problem\""},
      {R"({"problem": "mvn", "upper": [0], "id": {"a": 1, "a": 2}})", "duplicate key \"a\""},
  };
  std::string input;
  for (const auto& c : cases) input += std::string(c.line) + "\n";
  // Keys repeated in different objects are not duplicates.
  input += R"({"problem": "mvn", "upper": [0], "id": {"upper": 1}})"
           "\n";
  const ToolRun run = run_tool("batch", input);
  EXPECT_EQ(run.exit_status, 2);
  const auto out = lines(run.out);
  ASSERT_EQ(out.size(), std::size(cases) + 1) << run.out;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const json j = json::parse(out[i]);
    EXPECT_EQ(j["line"], i + 1) << out[i];
    EXPECT_NE(j["error"].get<std::string>().find(cases[i].error), std::string::npos) << out[i];
  }
  EXPECT_EQ(json::parse(out.back())["value"], 0.5) << out.back();
}

// Output that cannot be written is an error (exit 1 with a message), and a batch stops
// early instead of computing every line first.
TEST(ToolRun, LostOutputIsAnError) {
  for (const char* args : {"mvn --upper 0,0", "cdf 0 1 2", "batch"}) {
    const fs::path err = scratch() / "err";
    const std::string command = "echo '{\"problem\": \"cdf\", \"x\": 0}' | '" TAVOLIMBRA_TOOL_PATH
                                "' " +
                                std::string(args) + " >/dev/full 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << args;
    EXPECT_EQ(WEXITSTATUS(raw), 1) << args;
    EXPECT_NE(slurp(err).find("cannot write the output"), std::string::npos) << args;
  }
  // A closed pipe with SIGPIPE ignored: the batch stops after its first chunk of lines, long
  // before its 20000 lines are done.
  const fs::path input = scratch() / "many.jsonl";
  {
    std::ofstream many(input);
    for (int i = 0; i < 20000; ++i)
      many << R"({"problem": "mvn", "upper": [0, 0], "corr": [0.5]})"
           << "\n";
  }
  const fs::path err = scratch() / "err";
  const fs::path script = scratch() / "closed_pipe.sh";
  std::ofstream(script) << "trap '' PIPE\n'" TAVOLIMBRA_TOOL_PATH "' batch '" << input.string()
                        << "' 2>'" << err.string() << "' | head -c 0\nexit ${PIPESTATUS[0]}\n";
  const int raw = std::system(("bash '" + script.string() + "'").c_str());
  ASSERT_TRUE(raw != -1 && WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  const std::string message = slurp(err);
  EXPECT_NE(message.find("cannot write the output; stopped after line "), std::string::npos)
      << message;
  const auto at = message.find("stopped after line ");
  if (at != std::string::npos) {
    EXPECT_LT(std::stoul(message.substr(at + 19)), 20000u) << message;
  }
}

TEST(ToolRun, BatchRefusalsLandOnTheirOwnLines) {
  // Refused options at the first, a middle and the last line of a batch of one-variable
  // problems, which the library answers as Phi(upper): every other line keeps its value.
  std::string input;
  const std::size_t count = 9;
  for (std::size_t i = 0; i < count; ++i) {
    const bool refused = i == 0 || i == 4 || i == count - 1;
    input += "{\"problem\": \"mvn\", \"upper\": [" + std::to_string(0.25 * i) + "]" +
             (refused ? ", \"abstol\": -1" : "") + "}\n";
  }
  for (const char* threads : {"1", "4"}) {
    const ToolRun run = run_tool(std::string("batch --threads ") + threads, input);
    EXPECT_EQ(run.exit_status, 2) << threads;
    const auto out = lines(run.out);
    ASSERT_EQ(out.size(), count) << run.out;
    for (std::size_t i = 0; i < count; ++i) {
      const json j = json::parse(out[i]);
      if (i == 0 || i == 4 || i == count - 1) {
        EXPECT_EQ(j["line"], i + 1) << out[i];
        EXPECT_TRUE(j.contains("error")) << out[i];
      } else {
        EXPECT_NEAR(number(j["value"]), normal_cdf(0.25 * i), 1e-14) << out[i];
      }
    }
  }
}

}  // namespace
