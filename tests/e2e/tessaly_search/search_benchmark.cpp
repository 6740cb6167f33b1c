// The passes of a tessaly run on a 200 x 10 table (rows drawn around five profiles), from the
// distances to the summary, with every print switch off and with every one on. The report and
// window lines are kept in memory; the numbers show what the computation and the formatting
// cost. A second pair of benchmarks times the clustering alone.
#include <benchmark/benchmark.h>

#include <random>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/halgo.h"
#include "tessaly/MainProc/hcden.h"
#include "tessaly/MainProc/hclst.h"

namespace {

using namespace MAINPROC;

// Builds an n x m table from a fixed seed (99) so every run sees the same counts: five profiles
// with weights in [0.2, 3.0), row i follows profile i % 5, and each cell is a Poisson draw with
// mean 8 times that weight, plus 1, so no cell, row total or column total is zero.
platform::Matrix<double> Table(int n, int m) {
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> u(0.2, 3.0);
  std::vector<std::vector<double>> centers(5, std::vector<double>(static_cast<std::size_t>(m)));
  for (auto& c : centers)
    for (double& x : c) x = u(gen);
  platform::Matrix<double> t(n, m);
  for (int i = 1; i <= n; ++i) {
    // Rows cycle through the profiles: row 1 uses centers[1], row 5 uses centers[0].
    const auto& c = centers[static_cast<std::size_t>(i % 5)];
    for (int j = 1; j <= m; ++j) {
      std::poisson_distribution<int> count(8.0 * c[static_cast<std::size_t>(j - 1)]);
      t(i, j) = count(gen) + 1;
    }
  }
  return t;
}

void Start(const platform::Matrix<double>& t, bool print) {
  ResetRunState();
  MY_COMMON.ALPHA = 0.05;
  MY_COMMON.N0 = t.rows();
  MY_COMMON.M0 = t.cols();
  MY_COMMON.CONTRAST_TYPE = 0;
  for (int s = 1; s <= 5; ++s) MY_COMMON.OUTF[static_cast<std::size_t>(s)] = print;
  DAT0 = t;
  NO.assign(t.rows());
  MO.assign(t.cols());
  for (int i = 1; i <= t.rows(); ++i) NO(i) = i;
  for (int j = 1; j <= t.cols(); ++j) MO(j) = j;
  NGS.assign(t.rows(), 0);
  IGS.assign(t.rows(), t.rows(), 0);
}

void BM_Run(benchmark::State& state, bool print) {
  const platform::Matrix<double> t = Table(200, 10);
  std::size_t bytes = 0;
  int passes = 0;
  for (auto _ : state) {
    Start(t, print);
    platform::Matrix<double> DAT = t;
    int N = t.rows(), M = t.cols();
    // NP counts the row pairs: for N = 200 it is 200 * 199 / 2 = 19900.
    int NP = N * (N - 1) / 2;
    OutputCapture cap;
    passes = 0;
    try {
      // The loop has no exit test; it ends only when a call throws RunEnded, which the catch below
      // swallows, and passes counts the passes started.
      for (int PASS = 1;; ++PASS) {
        ++passes;
        PassArrays a;
        a.Allocate(N, M);
        HDISS(N, M, NP, PASS, 0, DAT, a.R, a.C, a.Z, a.HCC, a.DISS);
        HCLST(N, M, NP, a.R, a.Z, a.HCC, a.IA, a.IB, a.CRIT, a.NN, a.DISNN, a.DISS);
        HCDEN(N, N, a.IA, a.IB, a.CRIT, a.NORDER, a.HEIGHT, a.CRITVAL);
        HALGO(N, M, NP, 0, DAT, a.IA, a.IB);
        NP = N * (N - 1) / 2;
      }
    } catch (const RunEnded&) {
    }
    // Only the last iteration's report size and pass count reach the counters.
    bytes = cap.report.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["report_bytes"] = static_cast<double>(bytes);
  state.counters["passes"] = passes;
}
BENCHMARK_CAPTURE(BM_Run, switches_off, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, switches_on, true)->Unit(benchmark::kMillisecond);

void BM_Clustering(benchmark::State& state, bool detailed) {
  const platform::Matrix<double> t = Table(200, 10);
  // The distances are computed once, outside the timed loop, with their output captured and
  // dropped.
  Start(t, false);
  const int N = t.rows(), M = t.cols(), NP = N * (N - 1) / 2;
  PassArrays a;
  a.Allocate(N, M);
  {
    OutputCapture cap;
    try {
      HDISS(N, M, NP, 2, 0, t, a.R, a.C, a.Z, a.HCC, a.DISS);
    } catch (const RunEnded&) {
    }
  }
  // The saved distances are copied back before each iteration so every timing starts from the same
  // input.
  const platform::Vector<double> diss = a.DISS;
  for (auto _ : state) {
    a.DISS = diss;
    std::size_t lines = 0;
    // The callback sums line lengths so the lines are used without being stored.
    HCLST_RUN(N, M, a.R, a.Z, a.HCC, a.IA, a.IB, a.CRIT, a.NN, a.DISNN, a.DISS, NO, detailed,
              [&](const std::string& line) { lines += line.size(); });
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK_CAPTURE(BM_Clustering, compact, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Clustering, detailed, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
