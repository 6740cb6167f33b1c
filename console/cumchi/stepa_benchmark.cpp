// Step A at its sizes of interest: 26 binomial rows with a total of 170, of 12 trials each and of
// 170 trials each (gorvath), 51 binomial rows with a total of 102 (gorvath64), 25 Poisson rows
// with a total of 170 (lumbrel) and 50 Poisson rows with a total of 102 (kelvry).
// Opt-in: -DTESSALY_BENCHMARKS=ON.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "console/cumchi/stepa.h"

namespace {

// y spread over K rows with a mild trend, summing to `total`.
std::vector<int> Counts(int K, int total, int seed) {
  std::vector<int> y(K);
  int sum = 0;
  for (int k = 0; k < K; ++k) sum += y[k] = (k * seed) % 3 + (2 * k >= K ? 1 : 0);
  for (int i = 0; sum != total; i += 7) {
    int& v = y[i % K];
    if (sum < total) {
      ++v, ++sum;
    } else if (v > 0) {
      --v, --sum;
    }
  }
  return y;
}

void RunStepA(benchmark::State& state, stepa::Model model, stepa::Arithmetic arithmetic, int K, int total, int trials) {
  const std::vector<int> ys = Counts(K, total, 5);
  platform::Vector<std::int32_t> x(K + 1), y(K), n(K);
  for (int k = 1; k <= K; ++k) {
    x(k) = k;
    y(k) = ys[k - 1];
    n(k) = trials;
  }
  x(K + 1) = K + 1;
  const stepa::Build build{model, arithmetic, 51, false, false};
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, csv_os, tmp_os;
    console::Console con(in, out);
    console::ResultsFile csv(csv_os, "b.csv"), tmp(tmp_os, "b.tmp");
    console::RangeEventCounters counters;
    const stepa::StepAResult r = stepa::CumChi2StepA(build, x, y, n, K, con, csv, tmp, counters);
    state.counters["p_max_t"] = r.p_max_t;
    state.counters["table_MiB"] = static_cast<double>(r.table_bytes_peak) / (1024.0 * 1024.0);
  }
}

void BM_Gorvath_K26_Total170(benchmark::State& s) {
  RunStepA(s, stepa::Model::Binomial, stepa::Arithmetic::Extended, 26, 170, 12);
}
void BM_Gorvath_K26_Trials170(benchmark::State& s) {
  RunStepA(s, stepa::Model::Binomial, stepa::Arithmetic::Extended, 26, 170, 170);
}
void BM_Lumbrel_K25_Total170(benchmark::State& s) {
  RunStepA(s, stepa::Model::Poisson, stepa::Arithmetic::Extended, 25, 170, 0);
}
void BM_Gorvath64_K51_Total102(benchmark::State& s) {
  RunStepA(s, stepa::Model::Binomial, stepa::Arithmetic::Double, 51, 102, 6);
}
void BM_Kelvry_K50_Total102(benchmark::State& s) {
  RunStepA(s, stepa::Model::Poisson, stepa::Arithmetic::Double, 50, 102, 0);
}

BENCHMARK(BM_Gorvath_K26_Total170)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Gorvath_K26_Trials170)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Lumbrel_K25_Total170)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Gorvath64_K51_Total102)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Kelvry_K50_Total102)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
