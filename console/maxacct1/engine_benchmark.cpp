// The engine at capacity: K = 100 positions and a total of 1754, binomial and Poisson: one
// engine call, a confidence set, caldrix's power curve (critical point and 401 points) and one
// brevant search; and every program in every option, whole runs of its main block, on the data
// sets of tools/bench/maxacct1 (each run should stay within 1.5 s).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "console/common/frame.h"
#include "console/maxacct1/engine.h"
#include "console/maxacct1/programs.h"
#include "console/maxacct1/search.h"

namespace maxacct1 {
namespace {

// Builds 100 records whose counts sum to exactly kMaxTotal (1754). Each record before the last
// takes a random share of 8..27, capped by what is left so the running total never goes past 1754.
// The last record takes the remainder. The fixed seed 7 gives the same data in every run.
Sequence AtCapacity(Model model) {
  std::mt19937 gen(7);
  Counts y{}, n{};
  int left = kMaxTotal;
  for (int k = 1; k <= kMaxRecords; ++k) {
    const int share = k == kMaxRecords ? left : std::min(left, std::uniform_int_distribution<int>(8, 27)(gen));
    y[static_cast<std::size_t>(k)] = share;
    // Trials are the count plus 0..60, capped at kMaxTotal, so y_k <= n_k always holds.
    // Sequence::Poisson ignores n.
    n[static_cast<std::size_t>(k)] = std::min(kMaxTotal, share + std::uniform_int_distribution<int>(0, 60)(gen));
    left -= share;
  }
  return model == Model::Binomial ? Sequence::Binomial(kMaxRecords, y, n) : Sequence::Poisson(kMaxRecords, y);
}

// The argument is cast to Model: 0 is Binomial and 1 is Poisson, by the enum's order. A fresh
// engine per iteration keeps cached passes from being reused across iterations.
void BM_OneCall(benchmark::State& state) {
  const Sequence seq = AtCapacity(static_cast<Model>(state.range(0)));
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(e.Call(0, 0, 0, 0, nullptr));
  }
}
BENCHMARK(BM_OneCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ConfidenceSet runs the observed-mode call for every pin K0 = 1..99 on one engine.
void BM_ConfidenceSet(benchmark::State& state) {
  const Sequence seq = AtCapacity(static_cast<Model>(state.range(0)));
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(e.ConfidenceSet(nullptr));
  }
}
BENCHMARK(BM_ConfidenceSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Finds the critical point at alpha 0.05 from the size of kc = 1 calls at delta 0. It then makes
// 401 tilted calls at kc = 50, with delta running from -2 to 2 in steps of 0.01. All calls share
// one engine, so the passes for the last threshold are kept between the curve's points.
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

// NullProb uses the threshold unchanged, unlike Call, which lowers it by 1e-7.
void BM_BrevantSearch(benchmark::State& state) {
  const Sequence seq = AtCapacity(Model::Poisson);
  for (auto _ : state) {
    Engine e(seq);
    benchmark::DoNotOptimize(
        FindCriticalPoint([&](long double c) { return 1.0L - e.NullProb(c); }, 0.05L, StoppingRule::BelowAlpha));
  }
}
BENCHMARK(BM_BrevantSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---------------------------------------------------------------- whole programs

struct ProgramRun {
  const char* label;
  int (*main)(console::Console&);
  const char* data;     // a file of tools/bench/maxacct1
  const char* answers;  // after the option and the data file name ("%s": the name)
};

// Each answers string is fed to the program's console: first the option, then the data file name,
// then any further answers. Every string holds exactly one "%s", because BM_Program replaces only
// the first.
const ProgramRun kRuns[] = {
    {"hollin_p_bin_narrow", MaxAccT1TestBinomialMain, "bin_narrow.txt", "1\n%s\n\n"},
    {"hollin_cs_bin_narrow", MaxAccT1TestBinomialMain, "bin_narrow.txt", "2\n%s\n\n"},
    {"hollin_p_bin_wide", MaxAccT1TestBinomialMain, "bin_wide.txt", "1\n%s\n\n"},
    {"hollin_cs_bin_wide", MaxAccT1TestBinomialMain, "bin_wide.txt", "2\n%s\n\n"},
    {"caldrix_p", MaxAccT1TestPoissonMain, "poi_even.txt", "1\n%s\n\n"},
    {"caldrix_power_kc2", MaxAccT1TestPoissonMain, "poi_even.txt", "2\n%s\n2\n0.05\n\n"},
    {"caldrix_power_kc50", MaxAccT1TestPoissonMain, "poi_change.txt", "2\n%s\n50\n0.05\n\n"},
    {"caldrix_cs", MaxAccT1TestPoissonMain, "poi_change.txt", "3\n%s\n\n"},
    {"elvaso_p", MaxAccT1TestPoissonGivenCriticalMain, "poi_change.txt", "1\n%s\n\n"},
    {"elvaso_power_kc50", MaxAccT1TestPoissonGivenCriticalMain, "poi_even.txt", "2\n%s\n50\n3.2\n\n"},
    {"elvaso_cs", MaxAccT1TestPoissonGivenCriticalMain, "poi_even.txt", "3\n%s\n\n"},
    {"brevant_05", MaxAccT1CriticalPointMain, "poi_even.txt", "%s\n0.05\n\n"},
    {"brevant_20", MaxAccT1CriticalPointMain, "poi_change.txt", "%s\n0.2\n\n"},
};

void BM_Program(benchmark::State& state, const ProgramRun& run) {
  namespace fs = std::filesystem;
  // The directory is named by the process id, so separate benchmark processes do not share copies
  // of the data.
  const fs::path dir = fs::temp_directory_path() / ("maxacct1_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path data = dir / run.data;
  fs::copy_file(fs::path(T1_BENCH_DATA_DIR) / run.data, data, fs::copy_options::overwrite_existing);
  std::string answers = run.answers;
  answers.replace(answers.find("%s"), 2, data.string());
  for (auto _ : state) {
    // New streams and a new Console each iteration, so every run reads the answers from their
    // start.
    std::istringstream in(answers);
    std::ostringstream out;
    console::Console con(in, out);
    benchmark::DoNotOptimize(run.main(con));
  }
  fs::remove_all(dir);
}

// Registers one benchmark per entry of kRuns during static initialization, before BENCHMARK_MAIN's
// main runs. Each is named BM_Program/ followed by the run's label.
const bool kRegistered = [] {
  for (const ProgramRun& r : kRuns)
    benchmark::RegisterBenchmark((std::string("BM_Program/") + r.label).c_str(), BM_Program, r)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
}  // namespace maxacct1

BENCHMARK_MAIN();
