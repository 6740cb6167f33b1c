// The exact sigmoid test at its sizes of interest. Opt-in: -DTESSALY_BENCHMARKS=ON. Run one
// benchmark per process (--benchmark_filter) to read its peak memory.
//   Enumerate20:  20 positions of 3 trials, 1,737,418 solutions, only counted
//   Refused20:    the same data through the whole test: refused at the 100,001st solution
//   AtCap22:      22 positions of 2 trials, 93,316 solutions, the whole test
//   AtCap50:      50 positions of 1 trial, 95,945 solutions, the whole test
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <sstream>
#include <vector>

#include "console/quorlin/sigmoid.h"

namespace {

using quorlin::SigmoidData;

SigmoidData Consecutive(const std::vector<std::int32_t>& y, std::int32_t n) {
  std::vector<std::int32_t> x, ns(y.size(), n);
  for (std::size_t i = 0; i < y.size(); ++i) x.push_back(static_cast<std::int32_t>(i) + 1);
  return quorlin::MakeSigmoidData(x, y, ns);
}

SigmoidData Twenty() { return Consecutive({1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2}, 3); }
SigmoidData TwentyTwo() { return Consecutive({2, 1, 1, 2, 2, 2, 1, 0, 0, 2, 1, 1, 0, 2, 2, 1, 0, 0, 2, 1, 1, 0}, 2); }
SigmoidData Fifty() {
  std::vector<std::int32_t> y(50, 0);
  for (int p = 1; p <= 50; ++p) y[p - 1] = (p % 6 == 0 || p == 3 || p == 7) ? 1 : 0;
  return Consecutive(y, 1);
}

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Enumerate20(benchmark::State& state) {
  const SigmoidData d = Twenty();
  const quorlin::ObservedSums obs = quorlin::ComputeObservedSums(d);
  std::int64_t count = 0;
  for (auto _ : state) {
    count = 0;
    quorlin::SolutionEnumerator e(d, obs, [&](const std::vector<std::int32_t>&, const quorlin::RowSums&) {
      ++count;
      return true;
    });
    e.Run();
  }
  state.counters["solutions"] = static_cast<double>(count);
  state.counters["peak_rss_MB"] = PeakRssMB();
}

void WholeTest(benchmark::State& state, const SigmoidData& d) {
  quorlin::SigmoidRun run;
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, file;
    console::Console con(in, out);
    console::ResultsFile csv(file, "bench.csv");
    run = quorlin::SigmoidTest(d, con, csv);
    benchmark::DoNotOptimize(run.pv.p[0]);
  }
  state.counters["solutions"] = static_cast<double>(run.Ns);
  state.counters["refused"] = run.refused ? 1 : 0;
  state.counters["peak_rss_MB"] = PeakRssMB();
}

void Refused20(benchmark::State& state) { WholeTest(state, Twenty()); }
void AtCap22(benchmark::State& state) { WholeTest(state, TwentyTwo()); }
void AtCap50(benchmark::State& state) { WholeTest(state, Fifty()); }

BENCHMARK(Enumerate20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Refused20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AtCap22)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AtCap50)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
