// Opt-in benchmark of the max acc. t2 programs at capacity, one case per program and size: the
// p-values of nettary (100 rows, a total of 100) and jovane (100 rows of 10 trials, one success
// each), and the confidence sets of fennick and istrel with 51 rows (two counts per row; istrel
// with 6 trials) and with 100 rows (one count per row; istrel with 10 trials). Reports the time,
// the three p-values (for a confidence set: of the unpinned test, and with the middle position
// pinned: counters *_mid), the most memory the tables held (table_MiB, for the p-value programs)
// and the peak resident memory of the process (rss_MiB).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <sstream>
#include <string>

#include "console/maxacct2/confidence_set.h"
#include "console/maxacct2/maxacct2.h"

namespace {

double PeakRssMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The three p-values as counters p_concave, p_convex and p_two_tailed, with `suffix` appended.
void ReportPValues(benchmark::State& state, const maxacct2::PValues& p, const std::string& suffix = "") {
  state.counters["p_concave" + suffix] = static_cast<double>(p.concave);
  state.counters["p_convex" + suffix] = static_cast<double>(p.convex);
  state.counters["p_two_tailed" + suffix] = static_cast<double>(p.two_tailed);
}

// K rows at positions 1..K with `count` in every row and `trials` trials (0 for the Poisson model).
struct Rows {
  platform::Vector<std::int32_t> x, y, n;
  Rows(int K, int count, int trials) : x(K + 1), y(K), n(K) {
    for (int k = 1; k <= K; ++k) {
      x(k) = k;
      y(k) = count;
      n(k) = trials;
    }
    x(K + 1) = K + 1;
  }
};

// The p-value programs: jovane (binomial) and nettary (Poisson).
void RunPValue(benchmark::State& state, maxacct2::Model model, int K, int count, int trials) {
  const Rows r(K, count, trials);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, csv_os;
    console::Console con(in, out);
    console::ResultsFile csv(csv_os, "b.csv");
    console::RangeEventCounters counters;
    const maxacct2::PValueResult p = maxacct2::MaxAccT2PValue(model, r.x, r.y, r.n, K, con, csv, counters);
    ReportPValues(state, p.p);
    state.counters["table_MiB"] = static_cast<double>(p.table_bytes_peak) / (1024.0 * 1024.0);
  }
  state.counters["rss_MiB"] = PeakRssMiB();
}

// The confidence-set programs: istrel (binomial) and fennick (Poisson), every pin P = 0..K-2 in
// turn as the programs run them.
void RunConfidenceSet(benchmark::State& state, bool binomial, int K, int count, int trials) {
  const Rows r(K, count, trials);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, csv_os;
    console::Console con(in, out);
    console::ResultsFile csv(csv_os, "b.csv");
    console::RangeEventCounters counters;
    maxacct2::ConfidenceSetState st;
    for (int P = 0; P <= K - 2; ++P) {
      const maxacct2::AtKResult at = maxacct2::MaxAccT2PValuesAtK(binomial, r.x, r.y, r.n, K, P, st, con, csv, counters);
      if (P == 0) ReportPValues(state, at.p);
      if (P == K / 2) ReportPValues(state, at.p, "_mid");
    }
  }
  state.counters["rss_MiB"] = PeakRssMiB();
}

void BM_Nettary_K100_Total100(benchmark::State& s) { RunPValue(s, maxacct2::Model::Poisson, 100, 1, 0); }
void BM_Jovane_K100_Trials10(benchmark::State& s) { RunPValue(s, maxacct2::Model::Binomial, 100, 1, 10); }
void BM_Fennick_K51_Total102(benchmark::State& s) { RunConfidenceSet(s, false, 51, 2, 0); }
void BM_Istrel_K51_Trials6(benchmark::State& s) { RunConfidenceSet(s, true, 51, 2, 6); }
void BM_Fennick_K100_Total100(benchmark::State& s) { RunConfidenceSet(s, false, 100, 1, 0); }
void BM_Istrel_K100_Trials10(benchmark::State& s) { RunConfidenceSet(s, true, 100, 1, 10); }

BENCHMARK(BM_Nettary_K100_Total100)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Jovane_K100_Trials10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Fennick_K51_Total102)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Istrel_K51_Trials6)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Fennick_K100_Total100)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Istrel_K100_Trials10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
