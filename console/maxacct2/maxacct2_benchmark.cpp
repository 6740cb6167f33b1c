// Opt-in benchmark of the max acc. t2 programs at capacity: nettary with 100 rows and a total of
// 100, fennick with 51 rows and a total of 102 (one or two counts per row). Reports the time, the
// most memory the tables held (table_MiB) and the peak resident memory of the process (rss_MiB).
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

struct Rows {
  platform::Vector<std::int32_t> x, y, n;
  Rows(int K, int count) : x(K + 1), y(K), n(K) {
    for (int k = 1; k <= K; ++k) {
      x(k) = k;
      y(k) = count;
    }
    x(K + 1) = K + 1;
  }
};

void BM_Nettary_K100_Total100(benchmark::State& state) {
  const Rows r(100, 1);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, csv_os;
    console::Console con(in, out);
    console::ResultsFile csv(csv_os, "b.csv");
    console::RangeEventCounters counters;
    const maxacct2::PValueResult p =
        maxacct2::MaxAccT2PValue(maxacct2::Model::Poisson, r.x, r.y, r.n, 100, con, csv, counters);
    state.counters["p_two_tailed"] = static_cast<double>(p.p.two_tailed);
    state.counters["table_MiB"] = static_cast<double>(p.table_bytes_peak) / (1024.0 * 1024.0);
  }
  state.counters["rss_MiB"] = PeakRssMiB();
}

void BM_Fennick_K51_Total102(benchmark::State& state) {
  const int K = 51;
  const Rows r(K, 2);
  const maxacct2::Sums sums = maxacct2::SumsOf(r.x, r.y, r.n, K, false);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, csv_os;
    console::Console con(in, out);
    console::ResultsFile csv(csv_os, "b.csv");
    console::RangeEventCounters counters;
    maxacct2::ConfidenceSetState st;
    for (int P = 0; P <= K - 2; ++P)
      maxacct2::MaxAccT2PValuesAtK(false, r.x, r.y, r.n, K, P, st, con, csv, counters);
  }
  state.counters["rss_MiB"] = PeakRssMiB();
}

BENCHMARK(BM_Nettary_K100_Total100)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Fennick_K51_Total102)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
