// Time and peak table memory of the lattice computations on the largest data the step-A
// programs take: K = 26 rows with a total of 170 and K = 51 rows with a total of 102 (Poisson),
// and the same rows with 10 trials each (binomial).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <sstream>

#include "console/common/lattice.h"
#include "console/common/lattice_reference.h"

namespace {

using namespace console;
using namespace console::lattice;

struct Data {
  int K;
  platform::Vector<std::int32_t> x, y, n;
};

// Row k has x = k and 10 trials. For K = 26, odd rows count 6 and even rows 7, which totals 13·6 +
// 13·7 = 169; the extra 1 added to row 26 below makes 170. For K = 51, every row counts 2, which
// totals 102.
Data Rows(int K) {
  Data d{K, platform::Vector<std::int32_t>(K + 1), platform::Vector<std::int32_t>(K),
         platform::Vector<std::int32_t>(K)};
  for (int k = 1; k <= K; ++k) {
    d.x(k) = k;
    d.n(k) = 10;
    d.y(k) = K == 26 ? 6 + (k % 2 == 0 ? 1 : 0) : 2;  // totals 169 + 1 = 170, and 102
  }
  if (K == 26) d.y(26) += 1;
  return d;
}

// The peak resident size of the whole process, not only the tables. ru_maxrss is divided by 1024,
// which gives megabytes where the system reports it in kilobytes.
double MaxRssMB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Each timed iteration builds a fresh engine and runs either the inside probability or the
// conditional moments on it. The one guard counter is shared by every engine here, so guard_events
// totals them all.
template <class Variant, class Model>
void Run(benchmark::State& state, int K, bool inside) {
  const Data d = Rows(K);
  std::istringstream in;
  std::ostringstream out;
  Console console(in, out);
  std::int32_t counter = 0;
  std::size_t peak = 0, cells = 0;
  for (auto _ : state) {
    Engine<Variant> e(d.K, d.x, d.y, d.n, Model{}, GuardDbl{&counter, &console});
    if (inside) {
      platform::Vector<double> lo(K), up(K);
      for (int k = 1; k <= K; ++k) {  // a band around the observed sums
        // Positions below K - 1 get the band S ± (0.6 S + 0.5); for example, S = 10 gives (3.5,
        // 16.5). The last two positions get only ±0.5.
        lo(k) = static_cast<double>(e.S(k)) - 0.6 * (k < K - 1 ? e.S(k) : 0) - 0.5;
        up(k) = static_cast<double>(e.S(k)) + 0.6 * (k < K - 1 ? e.S(k) : 0) + 0.5;
      }
      benchmark::DoNotOptimize(ReferenceRecursion(e).InsideProbability(InsideForm::TwoSided, lo, up));
    } else {
      platform::Vector<typename Engine<Variant>::Real> E, V;
      ReferenceRecursion(e).ConditionalMoments(E, V);
      benchmark::DoNotOptimize(E(1));
    }
    // The peak of the last iteration's engine only.
    peak = e.memory().peak;
  }
  {  // the widest stage (untimed), for comparison with the peak
    Engine<Variant> e(d.K, d.x, d.y, d.n, Model{}, GuardDbl{&counter, &console});
    ReferenceRecursion r(e);
    r.InitFirstStage();
    cells = r.CurrentCells().size();
    r.ShiftStage();
    for (int k = 2; k <= K - 1; ++k) {
      r.AdvanceStage(k);
      cells = std::max(cells, r.CurrentCells().size());
      r.ShiftStage();
    }
  }
  state.counters["cell_bytes"] = sizeof(typename Engine<Variant>::Cell);
  state.counters["peak_table_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["widest_stage_cells"] = static_cast<double>(cells);
  state.counters["maxrss_MB"] = MaxRssMB();
  state.counters["guard_events"] = counter;
}

// The 26-row runs use the default DoubleStoredExtendedPrecision. The 51-row runs use
// DoublePrecision.
void PoissonMoments26(benchmark::State& s) { Run<StepAPoissonVariant<>, Poisson>(s, 26, false); }
void PoissonInside26(benchmark::State& s) { Run<StepAPoissonVariant<>, Poisson>(s, 26, true); }
void PoissonMoments51(benchmark::State& s) { Run<StepAPoissonVariant<DoublePrecision>, Poisson>(s, 51, false); }
void PoissonInside51(benchmark::State& s) { Run<StepAPoissonVariant<DoublePrecision>, Poisson>(s, 51, true); }
void BinomialMoments26(benchmark::State& s) { Run<StepABinomialVariant<>, Binomial>(s, 26, false); }
void BinomialInside26(benchmark::State& s) { Run<StepABinomialVariant<>, Binomial>(s, 26, true); }
void BinomialMoments51(benchmark::State& s) { Run<StepABinomialVariant<DoublePrecision>, Binomial>(s, 51, false); }
void BinomialInside51(benchmark::State& s) { Run<StepABinomialVariant<DoublePrecision>, Binomial>(s, 51, true); }

// Each case runs exactly once and is reported in seconds.
BENCHMARK(PoissonMoments26)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PoissonInside26)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PoissonMoments51)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PoissonInside51)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BinomialMoments26)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BinomialInside26)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BinomialMoments51)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BinomialInside51)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
