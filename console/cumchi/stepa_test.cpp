#include "console/cumchi/stepa.h"

#include <gtest/gtest.h>

#include "console/cumchi/stepa_exact.h"
#include "tests/e2e/support/far_placements.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace stepa {
namespace {

// Brute force: every count vector with the observed total and position-weighted sum, weighted by
// prod 1/y! (Poisson) or prod C(n, y) (binomial), and the statistics the computation reports.
struct Brute {
  std::vector<double> E, V;  // 1..K-2
  double p_max_t = 1, eta2 = 0, eta3 = 0, chi2 = 0, zm = 0;
  int pos = 0;
  std::vector<double> m4, m6;
};

Brute Enumerate(const std::vector<int>& x, const std::vector<int>& y, const std::vector<int>& n, bool binomial) {
  const int K = static_cast<int>(x.size());
  int total = 0;
  long wsum = 0;
  for (int k = 0; k < K; ++k) total += y[k], wsum += static_cast<long>(x[k]) * y[k];
  std::vector<std::vector<int>> vecs;
  std::vector<double> logw;
  std::vector<int> cur(K);
  std::function<void(int, int, long)> rec = [&](int k, int left, long wleft) {
    if (k == K - 1) {
      if (binomial && left > n[k]) return;
      if (wleft != static_cast<long>(x[k]) * left) return;
      cur[k] = left;
      vecs.push_back(cur);
      double lw = 0;
      for (int i = 0; i < K; ++i) {
        lw += binomial ? std::lgamma(n[i] + 1.0) - std::lgamma(cur[i] + 1.0) - std::lgamma(n[i] - cur[i] + 1.0)
                       : -std::lgamma(cur[i] + 1.0);
      }
      logw.push_back(lw);
      return;
    }
    const int hi = binomial ? std::min(left, n[k]) : left;
    for (int v = 0; v <= hi; ++v) {
      cur[k] = v;
      rec(k + 1, left - v, wleft - static_cast<long>(x[k]) * v);
    }
  };
  rec(0, total, wsum);
  double mx = -1e300, tot = 0;
  for (double l : logw) mx = std::max(mx, l);
  std::vector<double> p(logw.size());
  for (std::size_t i = 0; i < p.size(); ++i) tot += p[i] = std::exp(logw[i] - mx);
  for (double& v : p) v /= tot;
  auto sums = [&](const std::vector<int>& v) {
    std::vector<double> S(K + 1, 0);
    long Y = 0, s = 0;
    for (int k = 0; k < K; ++k) {
      Y += v[k];
      const int next = k + 1 < K ? x[k + 1] : x[k] + 1;
      s += static_cast<long>(next - x[k]) * Y;
      S[k + 1] = static_cast<double>(s);
    }
    return S;
  };
  const int T = K - 2;
  Brute b;
  b.E.assign(T + 1, 0);
  b.V.assign(T + 1, 0);
  std::vector<std::vector<double>> all;
  for (const auto& v : vecs) all.push_back(sums(v));
  for (std::size_t i = 0; i < all.size(); ++i)
    for (int t = 1; t <= T; ++t) b.E[t] += p[i] * all[i][t];
  for (std::size_t i = 0; i < all.size(); ++i)
    for (int t = 1; t <= T; ++t) b.V[t] += p[i] * (all[i][t] - b.E[t]) * (all[i][t] - b.E[t]);
  const std::vector<double> obs = sums(y);
  // A sum fixed by the data (every solution has the same S[t]) has no statistic and no band.
  std::vector<bool> free(T + 1, false);
  for (int t = 1; t <= T; ++t)
    for (const auto& S : all) free[t] = free[t] || S[t] != all[0][t];
  b.zm = -999999;
  for (int t = 1; t <= T; ++t) {
    if (!free[t]) continue;
    const double z = (b.E[t] - obs[t]) / std::sqrt(b.V[t]);
    b.chi2 += z * z;
    if (std::fabs(z) > b.zm) b.zm = std::fabs(z), b.pos = t;
  }
  double inside = 0;
  b.m4.assign(T + 1, 0);
  b.m6.assign(T + 1, 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    bool in = true;
    double q = 0;
    for (int t = 1; t <= T; ++t) {
      if (!free[t]) continue;
      const double sd = std::sqrt(b.V[t]);
      in = in && all[i][t] > b.E[t] - b.zm * sd + 1e-10 && all[i][t] < b.E[t] + b.zm * sd - 1e-10;
      const double z = (b.E[t] - all[i][t]) / sd;
      q += z * z;
      b.m4[t] += p[i] * std::pow(z, 4);
      b.m6[t] += p[i] * std::pow(z, 6);
    }
    if (in) inside += p[i];
    b.eta2 += p[i] * q * q;
    b.eta3 += p[i] * q * q * q;
  }
  b.p_max_t = 1 - inside;
  return b;
}

struct StepARun {
  StepAResult r;
  std::string console, csv, tmp;
};

StepARun Compute(const Build& build, const std::vector<int>& xs, const std::vector<int>& ys, const std::vector<int>& ns) {
  const int K = static_cast<int>(xs.size());
  platform::Vector<std::int32_t> x(K + 1), y(K), n(K);
  for (int k = 1; k <= K; ++k) {
    x(k) = xs[k - 1];
    y(k) = ys[k - 1];
    n(k) = ns.empty() ? 0 : ns[k - 1];
  }
  x(K + 1) = x(K) + 1;
  std::istringstream in("\n\n\n\n");
  std::ostringstream out, csv_os, tmp_os;
  console::Console con(in, out);
  console::ResultsFile csv(csv_os, "t.csv"), tmp(tmp_os, "t.tmp");
  console::RangeEventCounters counters;
  StepARun run;
  run.r = CumChi2StepA(build, x, y, n, K, con, csv, tmp, counters);
  csv.Close();
  tmp.Close();
  run.console = out.str();
  run.csv = csv_os.str();
  run.tmp = tmp_os.str();
  EXPECT_EQ(counters.over_underflow, 0);
  return run;
}

struct DataCase {
  const char* label;
  bool binomial;
  std::vector<int> x, y, n;
};

const DataCase kData[] = {
    {"poisson with gaps", false, {1, 2, 4, 5, 7, 8}, {2, 0, 3, 1, 4, 2}, {}},
    {"poisson unit steps", false, {1, 2, 3, 4, 5, 6, 7}, {0, 1, 0, 2, 1, 3, 1}, {}},
    {"binomial", true, {1, 2, 3, 4, 5, 6}, {0, 1, 3, 3, 6, 7}, {8, 8, 9, 8, 8, 8}},
    {"binomial with gaps", true, {2, 5, 6, 9, 10}, {1, 2, 0, 3, 2}, {3, 4, 2, 5, 3}},
};

// The lattice computation agrees with brute-force enumeration in both arithmetics.
TEST(CumChi2StepA, AgreesWithEnumeration) {
  for (const DataCase& c : kData) {
    const Brute b = Enumerate(c.x, c.y, c.n, c.binomial);
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::string(c.label) + (a == Arithmetic::Extended ? " extended" : " double"));
      const Build build{c.binomial ? Model::Binomial : Model::Poisson, a, 26, false, false};
      const StepARun run = Compute(build, c.x, c.y, c.n);
      const StepAResult& r = run.r;
      ASSERT_TRUE(r.computed);
      const int T = static_cast<int>(c.x.size()) - 2;
      for (int t = 1; t <= T; ++t) {
        EXPECT_NEAR(r.E[t], b.E[t], 1e-10 * std::max(1.0, b.E[t]));
        EXPECT_NEAR(r.V[t], b.V[t], 1e-9 * std::max(1.0, b.V[t]));
        EXPECT_NEAR(r.m2[t], 1.0, 1e-9);
        EXPECT_NEAR(r.m1[t], 0.0, 1e-9);
        EXPECT_NEAR(r.m4[t], b.m4[t], 1e-9 * b.m4[t]);
        EXPECT_NEAR(r.m6[t], b.m6[t], 1e-9 * b.m6[t]);
      }
      EXPECT_EQ(r.position_of_max, b.pos);
      EXPECT_NEAR(r.zm, b.zm, 1e-10);
      EXPECT_NEAR(r.chi2, b.chi2, 1e-9);
      EXPECT_NEAR(r.p_max_t, b.p_max_t, 1e-10);
      EXPECT_NEAR(r.eta1, T, 0);
      EXPECT_NEAR(r.eta2, b.eta2, 1e-9 * b.eta2);
      EXPECT_NEAR(r.eta3, b.eta3, 1e-9 * b.eta3);
      const double k2 = b.eta2 - T * T, k3 = b.eta3 - 3 * b.eta2 * T + 2.0 * T * T * T;
      const double df = 2.0 * T * T / k2;
      EXPECT_NEAR(r.df, df, 1e-8 * df);
      const double h = 0.5 * T * k3 / (k2 * k2) - 1;
      EXPECT_NEAR(r.delta2, 2 * df * h / ((df + 2) * 3 * (df + 4)), 1e-9);
      EXPECT_TRUE(r.handed_over);
      EXPECT_EQ(run.tmp, HandOverLine(r.p_max_t, r.position_of_max, r.cd1, r.cd2, r.df, r.delta2) + "\r\n");
    }
  }
}

TEST(HandOverLine, LayoutAndSignSeparators) {
  const std::string line = HandOverLine(0.5, 3, 2.0, 1.0, 4.25, 0.01);
  EXPECT_EQ(line.size(), 121u);
  EXPECT_EQ(line,
            " 5.00000000000000E-0001    3  2.00000000000000E+0000 1.00000000000000E+0000 4.25000000000000E+0000 "
            "1.00000000000000E-0002");
  const std::string neg = HandOverLine(0.5, 3, 2.0, 1.0, 4.25, -0.01);
  EXPECT_EQ(neg.size(), 122u);
  EXPECT_EQ(neg.substr(98), " -1.00000000000000E-0002");
}

}  // namespace
}  // namespace stepa

namespace stepa {
namespace {

// All successes (or all counts) in the first row fix every sum: each variance is 0 up to the
// rounding of the stored log-probabilities, and every build stops with "Only one solution !".
TEST(CumChi2StepA, FixedSumsGiveOnlyOneSolutionInEveryBuild) {
  for (Model m : {Model::Binomial, Model::Poisson}) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(m)) + "/" + std::to_string(static_cast<int>(a)));
      const Build build{m, a, 26, m == Model::Poisson, false};
      const StepARun run = Compute(build, {1, 2, 3, 4, 5}, {5, 0, 0, 0, 0}, {5, 5, 5, 5, 5});
      EXPECT_TRUE(run.r.only_one_solution);
      EXPECT_FALSE(run.r.computed);
      EXPECT_EQ(run.tmp, "");
      EXPECT_NE(run.console.find("Only one solution !\n   5   0   0   0   0\n"), std::string::npos);
      EXPECT_NE(run.csv.find("\r\nOnly one solution !\r\n,   5,   0,   0,   0,   0\r\n\r\n"), std::string::npos);
    }
  }
}

// Fewer than three rows: the stop comes before any table is built.
TEST(CumChi2StepA, FewerThanThreeRows) {
  for (int K : {1, 2}) {
    const Build build{Model::Poisson, Arithmetic::Extended, 26, true, false};
    const std::vector<int> x = {3, 7}, y = {4, 2};
    const StepARun run = Compute(build, std::vector<int>(x.begin(), x.begin() + K),
                                 std::vector<int>(y.begin(), y.begin() + K), {});
    EXPECT_TRUE(run.r.only_one_solution);
    EXPECT_EQ(run.console.find("1st step"), std::string::npos);
    EXPECT_EQ(run.r.p_max_t, 1.0);
  }
}

}  // namespace
}  // namespace stepa

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <unistd.h>

namespace stepa {
namespace {

// The main block on a data file written to a temporary folder; returns the hand-over file and
// the results file.
struct MainRun {
  std::string tmp, csv;
};

MainRun RunMain(const Build& build, const std::string& stem, const std::string& data) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("stepa_main_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / stem).string();
  std::ofstream(name, std::ios::binary) << data;
  std::istringstream in("\n\n\n\n");
  std::ostringstream out;
  console::Console con(in, out);
  const char* argv[] = {"gorvath", name.c_str()};
  EXPECT_EQ(StepAMain(build, 2, argv, con), 0);
  auto slurp = [](const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  MainRun r{slurp(name + ".tmp"), slurp(name + ".csv")};
  std::filesystem::remove_all(dir);
  return r;
}

// Positions are any increasing 32-bit integers: a sequence that ends at the largest one gives the
// results of the same sequence shifted down (the position after the last row does not fit in 32
// bits; S[K] must still be Y[K] more than S[K-1]).
TEST(StepAMain, LastPositionAtTheLargest32BitInteger) {
  const Build build{Model::Binomial, Arithmetic::Extended, 26, false, false};
  const std::vector<int> y = {0, 3, 0, 1, 1, 2, 2};
  std::string low, high;
  const std::int64_t top = std::numeric_limits<std::int32_t>::max();
  for (int k = 0; k < 7; ++k) {
    const std::string n = k == 0 ? " 0\n" : " 3\n";
    low += std::to_string(k + 1) + " " + std::to_string(y[k]) + n;
    high += std::to_string(top - 6 + k) + " " + std::to_string(y[k]) + n;
  }
  const MainRun a = RunMain(build, "low.txt", low);
  const MainRun b = RunMain(build, "high.txt", high);
  ASSERT_GE(a.tmp.size(), 28u);
  ASSERT_GE(b.tmp.size(), 28u);
  EXPECT_NEAR(std::stod(a.tmp.substr(0, 23)), 0.0608228980322004, 1e-12);  // by enumeration
  EXPECT_NEAR(std::stod(b.tmp.substr(0, 23)), std::stod(a.tmp.substr(0, 23)), 1e-12);
  EXPECT_EQ(b.tmp.substr(23, 5), a.tmp.substr(23, 5));  // the position of the maximum
  EXPECT_NE(b.csv.find("\r\n     7,2147483647,     2,     3,     9,    18,    31\r\n"), std::string::npos)
      << b.csv;
}

// Statistics that tie in exact arithmetic keep the first position in every build, whatever the
// rounding of their means and variances (z^2 = 2, 3/2, 3/2, 2 and 3/43, 3/227, 3/43 by enumeration).
TEST(CumChi2StepA, TiedStatisticsKeepTheFirstPosition) {
  struct Tie {
    Model model;
    std::vector<int> x, y, n;
  } ties[] = {
      {Model::Poisson, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 0, 0, 1}, {}},
      {Model::Poisson, {3, 7, 10, 14}, {1, 1, 2, 1}, {}},
      {Model::Binomial, {1, 2, 4, 5, 7}, {0, 1, 1, 4, 3}, {3, 4, 2, 5, 3}},
  };
  for (const Tie& c : ties) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::to_string(c.x.size()) + (a == Arithmetic::Extended ? " extended" : " double"));
      const Build build{c.model, a, 51, false, false};
      const StepARun run = Compute(build, c.x, c.y, c.n);
      EXPECT_EQ(run.r.position_of_max, 1);
      EXPECT_NE(run.console.find("\nmax at K =      1\n"), std::string::npos);
    }
  }
}

// A first row far before the others, at offsets up to the programs' limits, or the whole data set
// at either end of the 32-bit range: the conditioning forces the first count (1 or 0), so the sums
// move by the offset times that count and the test stays the same in every build: p(max-t), the
// maximum and its position, the statistics, the moments of their squares and the hand-over line
// are those of the near data (which agree with the enumeration); means and bands move with the
// sums. The first data set's p(max-t) is 219/8500 (exact enumeration).
TEST(CumChi2StepA, FarPositionsGiveTheSameTest) {
  struct Case {
    const char* label;
    bool binomial;
    std::vector<int> y, n;
  } cases[] = {
      {"Poisson", false, {1, 3, 0, 0, 2, 3}, {}},
      {"Poisson, empty first row", false, {0, 2, 1, 0, 3, 1}, {}},
      {"binomial", true, {1, 4, 0, 1, 3, 4}, {2, 4, 4, 4, 4, 4}},
      {"binomial, empty first row", true, {0, 1, 3, 0, 2, 2}, {3, 3, 4, 3, 3, 4}},
  };
  const std::vector<e2e::FarPlacement>& placements = e2e::FarPlacements();

  for (const Case& c : cases) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      const Build build{c.binomial ? Model::Binomial : Model::Poisson, a, 51, false, false};
      StepARun ref;
      for (const e2e::FarPlacement& pl : placements) {
        if (pl.empty_first_only && c.y[0] != 0) continue;
        const std::vector<int> x = e2e::FarPositions(pl, c.y.size());
        SCOPED_TRACE(std::string(c.label) + (a == Arithmetic::Extended ? " extended" : " double") + ", first row at " +
                     std::to_string(pl.first) + ", rest from " + std::to_string(pl.base));
        const StepARun run = Compute(build, x, c.y, c.n);
        const StepAResult& r = run.r;
        ASSERT_TRUE(r.computed);
        if (&pl == &placements[0]) {
          const Brute b = Enumerate(x, c.y, c.n, c.binomial);
          EXPECT_NEAR(r.p_max_t, b.p_max_t, 1e-10);
          EXPECT_EQ(r.position_of_max, b.pos);
          if (&c == &cases[0]) {
            EXPECT_NEAR(r.p_max_t, 219.0 / 8500.0, 1e-12);
          }
          ref = run;
          continue;
        }
        const double move = static_cast<double>(((pl.base - pl.first) - (placements[0].base - placements[0].first)) * c.y[0]);
        EXPECT_EQ(r.p_max_t, ref.r.p_max_t);
        EXPECT_EQ(r.position_of_max, ref.r.position_of_max);
        EXPECT_EQ(r.zm, ref.r.zm);
        EXPECT_EQ(r.chi2, ref.r.chi2);
        EXPECT_EQ(run.tmp, ref.tmp);
        const int T = static_cast<int>(x.size()) - 2;
        for (int t = 1; t <= T; ++t) {
          EXPECT_EQ(r.z[t], ref.r.z[t]) << "z[" << t << "]";
          EXPECT_EQ(r.V[t], ref.r.V[t]) << "V[" << t << "]";
          EXPECT_EQ(r.m4[t], ref.r.m4[t]) << "m4[" << t << "]";
          EXPECT_EQ(r.m6[t], ref.r.m6[t]) << "m6[" << t << "]";
          const double tol = 1e-6 * std::max(1.0, std::fabs(move) * 1e-9);
          EXPECT_NEAR(r.E[t] - ref.r.E[t], move, tol) << "E[" << t << "]";
          EXPECT_NEAR(r.lower[t] - ref.r.lower[t], move, tol) << "lower[" << t << "]";
          EXPECT_NEAR(r.upper[t] - ref.r.upper[t], move, tol) << "upper[" << t << "]";
        }
        EXPECT_EQ(r.eta2, ref.r.eta2);
        EXPECT_EQ(r.eta3, ref.r.eta3);
      }
    }
  }
}

// (chi+)^2 that takes one value only (here 1 on both solutions, by enumeration): kappa2 = 0, so df
// is not finite; rounding must not turn it into a huge df that step B cannot evaluate.
TEST(CumChi2StepA, ConstantStatisticHandsNothingOver) {
  for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
    SCOPED_TRACE(a == Arithmetic::Extended ? "extended" : "double");
    const Build build{Model::Binomial, a, 51, false, false};
    const StepARun run = Compute(build, {4, 5, 6, 11, 12}, {3, 3, 0, 0, 0}, {4, 4, 4, 1, 0});
    EXPECT_TRUE(run.r.computed);
    EXPECT_NEAR(run.r.chi2, 1.0, 1e-12);
    EXPECT_FALSE(run.r.handed_over);
    EXPECT_EQ(run.tmp, "");
    EXPECT_EQ(run.console.find("--- Results ---"), std::string::npos);
    EXPECT_NE(run.csv.find("\r\nkappa2,     0.000000\r\n"), std::string::npos);
  }
}

// Rows 100000 apart (the prefixes K = 3..6 of six binomial rows): the sums range over millions,
// the lattice holds a handful of states, and the results are those of the enumeration.
TEST(CumChi2StepA, WidelySpacedRowsAgreeWithEnumeration) {
  const std::vector<int> xs = {100000, 200000, 300000, 400000, 500000, 600000};
  const std::vector<int> ys = {1, 1, 0, 1, 2, 0}, ns = {2, 2, 2, 2, 3, 0};
  for (std::size_t K = 3; K <= 6; ++K) {
    const std::vector<int> x(xs.begin(), xs.begin() + K), y(ys.begin(), ys.begin() + K), n(ns.begin(), ns.begin() + K);
    const Brute b = Enumerate(x, y, n, true);
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE("K = " + std::to_string(K) + (a == Arithmetic::Extended ? " extended" : " double"));
      const Build build{Model::Binomial, a, 51, false, false};
      const StepARun run = Compute(build, x, y, n);
      const StepAResult& r = run.r;
      ASSERT_FALSE(r.too_large);
      ASSERT_TRUE(r.computed || r.only_one_solution);
      for (std::size_t t = 1; t + 2 <= K; ++t) {
        EXPECT_NEAR(r.E[t], b.E[t], 1e-10 * std::max(1.0, b.E[t]));
        EXPECT_NEAR(r.V[t], b.V[t], 1e-9 * std::max(1.0, b.V[t]));
      }
      if (r.computed) {
        EXPECT_EQ(r.position_of_max, b.pos);
        EXPECT_NEAR(r.p_max_t, b.p_max_t, 1e-10);
        EXPECT_NEAR(r.eta2, b.eta2, 1e-9 * b.eta2);
      }
      if (K == 6) {
        EXPECT_TRUE(r.handed_over);
        EXPECT_LT(r.table_bytes_peak, std::size_t{1} << 20);
      }
    }
  }
}

// Data whose tables cannot fit into memory (rows both near and 10^9 apart, or counts of 10^9)
// are refused with one line before any table is built; nothing is handed over.
TEST(CumChi2StepA, TablesBeyondMemoryAreRefused) {
  struct Big {
    Model model;
    std::vector<int> x, y, n;
  } cases[] = {
      {Model::Binomial, {1, 2, 1000000000, 2000000000}, {1, 0, 0, 1}, {2, 2, 2, 2}},
      {Model::Binomial, {1, 2, 3, 4, 1000000000, 2000000000}, {1, 0, 0, 0, 0, 1}, {2, 2, 2, 2, 2, 2}},
      {Model::Binomial, {1, 2, 3}, {1000000000, 0, 1000000000}, {1000000000, 1000000000, 1000000000}},
      {Model::Poisson, {1, 2, 1000000000, 2000000000}, {1, 0, 0, 1}, {}},
      {Model::Poisson, {1, 2, 3, 4}, {1000000000, 0, 1000000000, 0}, {}},
  };
  for (const Big& c : cases) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::to_string(c.x.size()) + " rows" + (a == Arithmetic::Extended ? " extended" : " double"));
      const StepARun run = Compute(Build{c.model, a, 51, false, false}, c.x, c.y, c.n);
      EXPECT_TRUE(run.r.too_large);
      EXPECT_FALSE(run.r.computed);
      EXPECT_EQ(run.r.p_max_t, 1.0);
      EXPECT_EQ(run.tmp, "");
      // The stages are counted as they are built: the refusal may follow the progress of some.
      const std::size_t calc = run.console.find("\nNow calculating ........... \n\n");
      ASSERT_NE(calc, std::string::npos) << run.console;
      std::string rest = run.console.substr(calc + 31);
      while (rest.starts_with("1st step : k=")) rest = rest.substr(rest.find('\n') + 1);
      EXPECT_EQ(rest, std::string(kTablesTooLarge) + "\n") << run.console;
      EXPECT_TRUE(run.csv.ends_with("\r\n\r\n" + std::string(kTablesTooLarge) + "\r\n")) << run.csv;
    }
  }
}

// An empty data file has no row: the computation stops with "Only one solution !" and nothing is
// read or written outside the rows.
TEST(StepAMain, EmptyDataFile) {
  const Build build{Model::Poisson, Arithmetic::Extended, 26, true, true};
  const MainRun r = RunMain(build, "empty.txt", "");
  EXPECT_EQ(r.tmp, "");
  EXPECT_NE(r.csv.find("\r\nOnly one solution !\r\n"), std::string::npos) << r.csv;
  EXPECT_NE(r.csv.find("\r\np(max-t),    1.000000\r\n"), std::string::npos) << r.csv;
}

}  // namespace
}  // namespace stepa

namespace stepa {
namespace {

// Data sets on which the printed results were wrong (exact ties of |z| in mirror-image data,
// positions scaled by 10^6, wide gaps, millions of trials, large counts), against the exact
// dynamic program of tools/oracles/cumchi_exact.py, in every build: each value to well inside its
// printed decimals.
using exact::Exact;
using exact::kExact;

void ExpectClose(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, 5e-8 + rel * std::fabs(want)) << what;
}

TEST(CumChi2StepA, ExactOnTiesShiftsGapsAndLargeCounts) {
  for (const Exact& c : kExact) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::string(c.label) + (a == Arithmetic::Extended ? " extended" : " double"));
      const int K = static_cast<int>(c.rows.size());
      platform::Vector<std::int32_t> x(K + 1), y(K), n(K);
      for (int k = 1; k <= K; ++k) {
        x(k) = c.rows[k - 1].x;
        y(k) = c.rows[k - 1].y;
        n(k) = c.rows[k - 1].n;
      }
      const Build build{c.binomial ? Model::Binomial : Model::Poisson, a, 51, false, false};
      const StepAResult r = ComputeStepA(build, x, y, n, K);
      ASSERT_EQ(r.outcome, Outcome::Computed);
      EXPECT_EQ(r.position_of_max, c.pos);
      ExpectClose(r.zm, c.zm, 1e-10, "zm");
      ExpectClose(r.chi2, c.chi2, 1e-10, "chi2");
      ExpectClose(r.p_max_t, c.p_max_t, 1e-10, "p(max-t)");
      EXPECT_EQ(r.eta1, c.eta1);
      ExpectClose(r.eta2, c.eta2, 1e-10, "eta2");
      ExpectClose(r.eta3, c.eta3, 1e-10, "eta3");
      ExpectClose(r.kappa2, c.kappa2, 1e-9, "kappa2");
      ExpectClose(r.kappa3, c.kappa3, 1e-9, "kappa3");
      ASSERT_EQ(r.handed_over, c.kappa2 > 0);
      if (!r.handed_over) continue;
      ExpectClose(r.df, c.df, 1e-9, "df");
      ExpectClose(r.d, c.d, 1e-9, "d");
      ExpectClose(r.delta2, c.delta2, 1e-8, "delta2");
      ExpectClose(r.cd1, c.cd1, 1e-9, "cd1");
      ExpectClose(r.cd2, c.cd2, 1e-9, "cd2");
    }
  }
}

}  // namespace
}  // namespace stepa

#include "console/common/lattice.h"
#include "console/common/lattice_reference.h"

namespace stepa {
namespace {

namespace lat = console::lattice;

// The per-target recursion, kept as the reference of the forward-backward computation: the
// conditional moments of each target sum, the inside probability with the bands, and a third
// pass per target that carries E[z_t^p] and the cross sums of the later positions (the
// computation as it was before it swept the lattice once for all targets).
struct Reference {
  std::vector<double> E, V;
  double p_max_t = 1, sum4 = 0, sum6 = 0, sum22 = 0, sum24 = 0, sum42 = 0, sum222 = 0;
};

template <class Engine>
struct PerTargetThirdPass {
  using Real = typename Engine::Real;
  struct Rec {
    Real m2, m4, m6, g22, g24, g42, g222;
  };
  const std::vector<Real>& mean;
  const std::vector<Real>& sd;
  std::vector<Rec> prev, cur, result;
  Real Z(int t, lat::Sum a) const {
    return sd[static_cast<std::size_t>(t)] > 0 ? (mean[static_cast<std::size_t>(t)] - static_cast<Real>(a)) / sd[t] : 0;
  }
  void BeginTarget(int) {}
  void BeginStage(int, int, std::size_t cells) { cur.assign(cells, Rec{}); }
  void State(int t, int k, const typename Engine::View& v) {
    Rec r{};
    for (const auto& p : v.preds) {
      if (k == t + 1) {
        const Real z2 = Z(t, p.s) * Z(t, p.s);
        r.m2 += p.T * z2;
        r.m4 += p.T * z2 * z2;
        r.m6 += p.T * z2 * z2 * z2;
      } else {
        const Rec& q = prev[p.cell];
        const Real w2 = Z(k - 1, p.s) * Z(k - 1, p.s);
        r.m2 += p.T * q.m2;
        r.m4 += p.T * q.m4;
        r.m6 += p.T * q.m6;
        r.g22 += p.T * (q.g22 + w2 * q.m2);
        r.g24 += p.T * (q.g24 + w2 * w2 * q.m2);
        r.g42 += p.T * (q.g42 + w2 * q.m4);
        r.g222 += p.T * (q.g222 + w2 * q.g22);
      }
    }
    cur[v.cell] = r;
  }
  void EndStage(int, int) { prev.swap(cur); }
  void EndTarget(int t, bool reached) {
    result.resize(static_cast<std::size_t>(t) + 1);
    result[static_cast<std::size_t>(t)] = reached ? cur[0] : Rec{};
  }
};

// The conditional mean and variance of each target sum by the per-target recursion, its moments
// taken about the observed sum (as raw moments, m2 - E^2 would lose the digits that V is made of).
template <class Engine>
struct PerTargetMoments {
  using Real = typename Engine::Real;
  struct Rec {
    Real m1, m2;
  };
  const Engine& e;
  std::vector<Rec> prev, cur;
  std::vector<Real> E, V;
  void BeginTarget(int) {}
  void BeginStage(int, int, std::size_t cells) { cur.assign(cells, Rec{}); }
  void State(int t, int k, const typename Engine::View& v) {
    Rec r{};
    for (const auto& p : v.preds) {
      if (k == t + 1) {
        const Real d = static_cast<Real>(p.s - e.S(t));
        r.m1 += p.T * d;
        r.m2 += p.T * d * d;
      } else {
        r.m1 += p.T * prev[p.cell].m1;
        r.m2 += p.T * prev[p.cell].m2;
      }
    }
    cur[v.cell] = r;
  }
  void EndStage(int, int) { prev.swap(cur); }
  void EndTarget(int t, bool) {
    E.resize(static_cast<std::size_t>(t) + 1);
    V.resize(static_cast<std::size_t>(t) + 1);
    E[t] = static_cast<Real>(e.S(t)) + cur[0].m1;
    V[t] = cur[0].m2 - cur[0].m1 * cur[0].m1;
  }
};

template <class Variant>
Reference PerTarget(const DataCase& c) {
  using Engine = lat::Engine<Variant>;
  using Real = typename Engine::Real;
  const int K = static_cast<int>(c.x.size());
  platform::Vector<std::int32_t> x(K + 1), y(K), n(K);
  for (int k = 1; k <= K; ++k) {
    x(k) = c.x[k - 1];
    y(k) = c.y[k - 1];
    n(k) = c.n.empty() ? 0 : c.n[k - 1];
  }
  std::int32_t counter = 0;
  std::istringstream in;
  std::ostringstream out;
  console::Console con(in, out);
  Engine e(K, x, y, n, typename Engine::Model{}, typename Engine::Guard{&counter, &con});
  PerTargetMoments<Engine> moments{e, {}, {}, {}, {}};
  lat::ReferenceRecursion(e).RunTargets(moments);
  Reference ref;
  std::vector<Real> mean(K + 1, 0), sd(K + 1, 0);
  Real zm = -1;
  for (int t = 1; t <= K - 2; ++t) {
    ref.E.push_back(static_cast<double>(moments.E[t]));
    ref.V.push_back(static_cast<double>(moments.V[t]));
    mean[t] = moments.E[t];
    sd[t] = std::sqrt(moments.V[t]);
    zm = std::max(zm, std::fabs((moments.E[t] - static_cast<Real>(e.S(t))) / sd[t]));
  }
  platform::Vector<double> lo(K), up(K);
  for (int t = 1; t <= K; ++t) {
    const double half = t <= K - 2 ? static_cast<double>(zm * sd[t] * (1 - 1e-9L)) : 1e-5;
    const double centre = t <= K - 2 ? static_cast<double>(mean[t]) : static_cast<double>(e.S(t));
    lo(t) = centre - half;
    up(t) = centre + half;
  }
  ref.p_max_t = static_cast<double>(1 - lat::ReferenceRecursion(e).InsideProbability(lat::InsideForm::TwoSided, lo, up));
  PerTargetThirdPass<Engine> third{mean, sd, {}, {}, {}};
  lat::ReferenceRecursion(e).RunTargets(third);
  for (int t = 1; t <= K - 2; ++t) {
    const auto& q = third.result[static_cast<std::size_t>(t)];
    ref.sum4 += static_cast<double>(q.m4);
    ref.sum6 += static_cast<double>(q.m6);
    ref.sum22 += static_cast<double>(q.g22);
    ref.sum24 += static_cast<double>(q.g24);
    ref.sum42 += static_cast<double>(q.g42);
    ref.sum222 += static_cast<double>(q.g222);
  }
  return ref;
}

// The forward-backward computation gives the per-target recursion's numbers to 1e-12 (relative).
TEST(CumChi2StepA, ForwardBackwardEqualsThePerTargetRecursion) {
  std::vector<DataCase> cases(std::begin(kData), std::end(kData));
  cases.push_back({"poisson, ten rows", false, {3, 4, 6, 7, 8, 10, 11, 13, 14, 15}, {2, 5, 1, 0, 4, 3, 6, 2, 1, 5}, {}});
  cases.push_back({"binomial, nine rows", true, {1, 2, 3, 5, 6, 7, 8, 9, 11}, {3, 1, 4, 1, 5, 2, 6, 5, 3},
                   {6, 5, 7, 4, 8, 6, 9, 7, 5}});
  auto rel = [](double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); };
  for (const DataCase& c : cases) {
    for (Arithmetic a : {Arithmetic::Extended, Arithmetic::Double}) {
      SCOPED_TRACE(std::string(c.label) + (a == Arithmetic::Extended ? " extended" : " double"));
      const Build build{c.binomial ? Model::Binomial : Model::Poisson, a, 51, false, false};
      const StepARun run = Compute(build, c.x, c.y, c.n);
      ASSERT_TRUE(run.r.computed);
      Reference ref;
      if (c.binomial) {
        ref = a == Arithmetic::Extended ? PerTarget<lat::StepABinomialVariant<lat::DoubleStoredExtendedPrecision>>(c)
                                        : PerTarget<lat::StepABinomialVariant<lat::DoublePrecision>>(c);
      } else {
        ref = a == Arithmetic::Extended ? PerTarget<lat::StepAPoissonVariant<lat::DoubleStoredExtendedPrecision>>(c)
                                        : PerTarget<lat::StepAPoissonVariant<lat::DoublePrecision>>(c);
      }
      for (std::size_t t = 1; t + 1 < c.x.size(); ++t) {
        EXPECT_LT(rel(run.r.E[t], ref.E[t - 1]), 1e-12) << t;
        EXPECT_LT(std::fabs(run.r.V[t] - ref.V[t - 1]) / ref.V[t - 1], 1e-12) << t;
      }
      EXPECT_LT(rel(run.r.p_max_t, ref.p_max_t), 1e-12);
      EXPECT_LT(rel(run.r.sum4, ref.sum4), 1e-12);
      EXPECT_LT(rel(run.r.sum6, ref.sum6), 1e-12);
      EXPECT_LT(rel(run.r.sum22, ref.sum22), 1e-12);
      EXPECT_LT(rel(run.r.sum24, ref.sum24), 1e-12);
      EXPECT_LT(rel(run.r.sum42, ref.sum42), 1e-12);
      EXPECT_LT(rel(run.r.sum222, ref.sum222), 1e-12);
    }
  }
}

}  // namespace
}  // namespace stepa
