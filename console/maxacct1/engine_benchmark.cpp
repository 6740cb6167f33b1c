// The engine at capacity: K = 100 positions and a total of 1754, binomial and Poisson: one
// engine call, a confidence set, caldrix's power curve (critical point and 401 points) and one
// brevant search.
#include <benchmark/benchmark.h>

#include <random>

#include "console/maxacct1/engine.h"
#include "console/maxacct1/search.h"

namespace maxacct1 {
namespace {

Sequence AtCapacity(Model model) {
  std::mt19937 gen(7);
  Counts y{}, n{};
  int left = kMaxTotal;
  for (int k = 1; k <= kMaxRecords; ++k) {
    const int share = k == kMaxRecords ? left : std::min(left, std::uniform_int_distribution<int>(8, 27)(gen));
    y[static_cast<std::size_t>(k)] = share;
    n[static_cast<std::size_t>(k)] = std::min(kMaxTotal, share + std::uniform_int_distribution<int>(0, 60)(gen));
    left -= share;
  }
  return model == Model::Binomial ? Sequence::Binomial(kMaxRecords, y, n) : Sequence::Poisson(kMaxRecords, y);
}

void BM_OneCall(benchmark::State& state) {
  const Sequence seq = AtCapacity(static_cast<Model>(state.range(0)));
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(e.Call(0, 0, 0, 0, nullptr));
  }
}
BENCHMARK(BM_OneCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ConfidenceSet(benchmark::State& state) {
  const Sequence seq = AtCapacity(static_cast<Model>(state.range(0)));
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(e.ConfidenceSet(nullptr));
  }
}
BENCHMARK(BM_ConfidenceSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CaldrixPowerCurve(benchmark::State& state) {
  const Sequence seq = AtCapacity(Model::Poisson);
  for (auto _ : state) {
    Engine e(seq);
    const CriticalPoint cp = FindCriticalPoint([&](long double c) { return 1.0L - e.Call(0, 1, c, 0, nullptr); },
                                               0.05L, StoppingRule::NearOrThirtySteps);
    long double sum = 0.0L;
    for (int i = -200; i <= 200; ++i) sum += e.Call(0, 50, cp.cp, i / 100.0L, nullptr);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_CaldrixPowerCurve)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BrevantSearch(benchmark::State& state) {
  const Sequence seq = AtCapacity(Model::Poisson);
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(
        FindCriticalPoint([&](long double c) { return 1.0L - e.NullProb(c); }, 0.05L, StoppingRule::BelowAlpha));
  }
}
BENCHMARK(BM_BrevantSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace maxacct1

BENCHMARK_MAIN();
