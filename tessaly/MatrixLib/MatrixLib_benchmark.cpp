// EIGEN against the reference LAPACK dgeev on dense random matrices. EIGEN delivers all
// eigenvalues and the right eigenvectors, so the like-for-like comparison is dgeev with
// JOBVL = 'N', JOBVR = 'V'; dgeev without vectors ('N', 'N') is timed for orientation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/lapack.h"
#include "tessaly/MatrixLib/MatrixLib.h"

namespace {

// Seeded from n alone, so every run and all three benchmarks of one order get the same matrix,
// with entries uniform in [-1, 1).
std::vector<double> RandomMatrix(int n) {
  std::mt19937_64 g(12345u + static_cast<std::uint64_t>(n));
  std::vector<double> a(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  // The top 53 bits of the 64-bit draw times 2^-53 give a uniform double in [0, 1), which is then
  // mapped onto [-1, 1).
  for (double& v : a) v = 2.0 * (static_cast<double>(g() >> 11) * 0x1.0p-53) - 1.0;
  return a;
}

void BM_EIGEN(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = RandomMatrix(n);
  platform::Matrix<double> a(n, n), zr(n, n), zi(n, n);
  platform::Vector<double> wr(n), wi(n);
  int ierr = 0;
  for (auto _ : state) {
    // EIGEN destroys A, so each iteration restores the input first; the copy is inside the timed
    // loop here and in RunDgeev alike.
    std::copy(a0.begin(), a0.end(), a.data());
    MATRIXLIB::EIGEN(n, a.view(), wr, wi, zr.view(), zi.view(), ierr);
    benchmark::DoNotOptimize(zr.data());
  }
  // Only the IERR of the last iteration is checked.
  if (ierr != 0) state.SkipWithError("EIGEN failed");
}

void RunDgeev(benchmark::State& state, const char* jobvr) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> a0 = RandomMatrix(n);
  std::vector<double> a(a0.size()), vr(a0.size()), wr(static_cast<std::size_t>(n)),
      wi(static_cast<std::size_t>(n));
  double vl = 0.0, query = 0.0;
  const int one = 1;
  int lwork = -1, info = 0;
  // With LWORK = -1 dgeev only writes the optimal workspace size into query, so the work array can
  // be allocated once, outside the timed loop; VL is a single dummy with leading dimension 1
  // because left vectors are never requested.
  dgeev_("N", jobvr, &n, a.data(), &n, wr.data(), wi.data(), &vl, &one, vr.data(), &n, &query,
         &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  for (auto _ : state) {
    // dgeev overwrites A as well, so the input is restored each time, as for EIGEN.
    std::copy(a0.begin(), a0.end(), a.begin());
    dgeev_("N", jobvr, &n, a.data(), &n, wr.data(), wi.data(), &vl, &one, vr.data(), &n,
           work.data(), &lwork, &info, 1, 1);
    benchmark::DoNotOptimize(vr.data());
  }
  // Only the INFO of the last call is checked.
  if (info != 0) state.SkipWithError("dgeev failed");
}

void BM_dgeev_right_vectors(benchmark::State& state) { RunDgeev(state, "V"); }
void BM_dgeev_values_only(benchmark::State& state) { RunDgeev(state, "N"); }

BENCHMARK(BM_EIGEN)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dgeev_right_vectors)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dgeev_values_only)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
