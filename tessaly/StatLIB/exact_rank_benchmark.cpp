// WEXACTC, WEXACT and WPAIREXACT on the data that tools/oracles/statlib_rank_benchmark.R timed
// R coin's exact tests on: a 2 x 8 table with n = 240, samples of 100 and 500 values with ties,
// and 100 and 500 pairs. Each benchmark reports coin's p-value and time beside its own p-value
// (counters p, coin_p, rel_diff, and coin_s and coin_cpu_s, coin's median elapsed and processor
// seconds); the speed ratio is coin's time over the time per iteration.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tessaly/StatLIB/StatLIB.h"

namespace {

struct Data {
  std::map<std::string, std::vector<double>> series;
  std::map<std::string, std::array<double, 3>> coin;  // p-value, elapsed and cpu seconds
};

const Data& Load() {
  static const Data data = [] {
    Data d;
    std::ifstream in(STATLIB_TESTDATA "/rank_benchmark.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream s(line);
      std::string name;
      s >> name;
      if (name == "table" || name == "twosample" || name.rfind("paired", 0) == 0) {
        std::array<double, 3> c{};
        s >> c[0] >> c[1] >> c[2];
        d.coin[name] = c;
      } else {
        int n = 0;
        s >> n;
        std::vector<double>& v = d.series[name];
        v.resize(static_cast<std::size_t>(n));
        for (double& x : v) s >> x;
      }
    }
    return d;
  }();
  return data;
}

platform::Vector<double> Vec(const std::vector<double>& v) {
  platform::Vector<double> out(static_cast<int>(v.size()));
  for (int i = 1; i <= out.size(); ++i) out(i) = v[static_cast<std::size_t>(i - 1)];
  return out;
}

void Report(benchmark::State& state, const std::string& name, double p1) {
  const auto [coin_p, coin_s, coin_cpu_s] = Load().coin.at(name);
  state.counters["p"] = p1;
  state.counters["coin_p"] = coin_p;
  state.counters["rel_diff"] = std::fabs(p1 - coin_p) / coin_p;
  state.counters["coin_s"] = coin_s;
  state.counters["coin_cpu_s"] = coin_cpu_s;
  if (!(std::fabs(p1 - coin_p) <= 1e-10 * coin_p)) state.SkipWithError("p-value differs from coin's");
}

void BM_WEXACTC_2x8(benchmark::State& state) {
  const Data& d = Load();
  const std::vector<double>&r1 = d.series.at("row1"), &r2 = d.series.at("row2");
  platform::Matrix<std::int32_t> table(2, 8);
  for (int j = 1; j <= 8; ++j) {
    table(1, j) = static_cast<std::int32_t>(r1[static_cast<std::size_t>(j - 1)]);
    table(2, j) = static_cast<std::int32_t>(r2[static_cast<std::size_t>(j - 1)]);
  }
  double p1 = 0, p2 = 0;
  for (auto _ : state) {
    STATLIB::WEXACTC(table.view(), 2, 8, p1, p2);
    benchmark::DoNotOptimize(p1);
  }
  Report(state, "table", p1);
}

void BM_WEXACT_100_500(benchmark::State& state) {
  const Data& d = Load();
  const platform::Vector<double> a = Vec(d.series.at("a")), b = Vec(d.series.at("b"));
  double p1 = 0, p2 = 0;
  for (auto _ : state) {
    STATLIB::WEXACT(a, a.size(), b, b.size(), 0.0, p1, p2);
    benchmark::DoNotOptimize(p1);
  }
  Report(state, "twosample", p1);
}

void BM_WPAIREXACT(benchmark::State& state) {
  const Data& d = Load();
  const std::string n = std::to_string(state.range(0));
  const platform::Vector<double> x = Vec(d.series.at("x" + n)), y = Vec(d.series.at("y" + n));
  double p1 = 0, p2 = 0;
  for (auto _ : state) {
    STATLIB::WPAIREXACT(x, y, x.size(), 0.0, p1, p2);
    benchmark::DoNotOptimize(p1);
  }
  Report(state, "paired" + n, p1);
}

BENCHMARK(BM_WEXACTC_2x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WEXACT_100_500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WPAIREXACT)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
