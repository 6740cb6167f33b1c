// The exact sigmoid test at its sizes of interest. Opt-in: -DTESSALY_BENCHMARKS=ON. Run one
// benchmark per process (--benchmark_filter) to read its peak memory. Every data set within the
// limits of the program gets its answer (the p-values or a refusal) in well under 2 s.
//   Count20:      20 positions of 3 trials, 1,737,418 solutions, only counted
//   Refused20:    the same data through the whole test: more than 100,000 solutions
//   AtCap22:      22 positions of 2 trials, 93,316 solutions, the whole test
//   AtCap50:      50 positions of 1 trial, 95,945 solutions, the whole test
//   Large8:       8 positions of 1754 trials, successes 663 308 808 1333 98 148 1681 1097: refused
//   Large7, Large12, Large20, Large50: 7, 12, 20, 50 positions of 1754 trials: refused
//   Small50:      50 positions of 0-3 successes of 3-6 trials: refused
//   Realistic30:  30 positions of 0-5 successes of 30-40 trials: refused
//   Wide10:       10 positions, four of 1754 trials among small ones: 54,116 solutions, the whole test
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <sstream>
#include <vector>

#include "console/quorlin/sigmoid.h"

namespace {

using quorlin::SigmoidData;

SigmoidData Consecutive(const std::vector<std::int32_t>& y, const std::vector<std::int32_t>& n) {
  std::vector<std::int32_t> x;
  for (std::size_t i = 0; i < y.size(); ++i) x.push_back(static_cast<std::int32_t>(i) + 1);
  return quorlin::MakeSigmoidData(x, y, n);
}
SigmoidData Consecutive(const std::vector<std::int32_t>& y, std::int32_t n) {
  return Consecutive(y, std::vector<std::int32_t>(y.size(), n));
}

// A fixed pseudo-random sequence (a linear congruential generator), values in [lo, hi].
std::vector<std::int32_t> Sequence(int length, std::int32_t lo, std::int32_t hi, std::uint32_t seed) {
  std::vector<std::int32_t> v;
  for (int i = 0; i < length; ++i) {
    seed = seed * 1664525u + 1013904223u;
    v.push_back(lo + static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1)));
  }
  return v;
}

SigmoidData Twenty() { return Consecutive({1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2}, 3); }
SigmoidData TwentyTwo() { return Consecutive({2, 1, 1, 2, 2, 2, 1, 0, 0, 2, 1, 1, 0, 2, 2, 1, 0, 0, 2, 1, 1, 0}, 2); }
SigmoidData Fifty() {
  std::vector<std::int32_t> y(50, 0);
  for (int p = 1; p <= 50; ++p) y[p - 1] = (p % 6 == 0 || p == 3 || p == 7) ? 1 : 0;
  return Consecutive(y, 1);
}
SigmoidData Large(int positions) { return Consecutive(Sequence(positions, 0, 1754, 7u + positions), 1754); }
SigmoidData Small50() { return Consecutive(Sequence(50, 0, 3, 11u), Sequence(50, 3, 6, 12u)); }
SigmoidData Realistic30() { return Consecutive(Sequence(30, 0, 5, 13u), Sequence(30, 30, 40, 14u)); }
SigmoidData Wide10() {
  return quorlin::MakeSigmoidData({6, 15, 24, 26, 30, 33, 36, 38, 45, 48}, {0, 0, 687, 873, 1138, 0, 4, 1, 230, 0},
                                  {4, 2, 1754, 1754, 1754, 5, 5, 8, 1754, 1});
}

double PeakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void Count20(benchmark::State& state) {
  const SigmoidData d = Twenty();
  const quorlin::ObservedSums obs = quorlin::ComputeObservedSums(d);
  std::int64_t count = 0;
  for (auto _ : state) {
    quorlin::SolutionCounter counter(d, obs, 2000000, 8000000, 1000000000);
    counter.Count();
    count = counter.solutions();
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
void Large8(benchmark::State& state) {
  WholeTest(state, Consecutive({663, 308, 808, 1333, 98, 148, 1681, 1097}, 1754));
}
void LargeN(benchmark::State& state) { WholeTest(state, Large(static_cast<int>(state.range(0)))); }
void SmallCounts50(benchmark::State& state) { WholeTest(state, Small50()); }
void RealisticThirty(benchmark::State& state) { WholeTest(state, Realistic30()); }
void WideRanges10(benchmark::State& state) { WholeTest(state, Wide10()); }

BENCHMARK(Count20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Refused20)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AtCap22)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(AtCap50)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(Large8)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(LargeN)->Arg(7)->Arg(12)->Arg(20)->Arg(50)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(SmallCounts50)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(RealisticThirty)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(WideRanges10)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
