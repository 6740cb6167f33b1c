// The moments of one forward and one backward sweep against the target-by-target reference
// recursion, and the reduction of the positions.
#include "console/maxacct2/maxacct2.h"

#include <gtest/gtest.h>

#include "console/common/lattice_reference.h"

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

namespace maxacct2 {
namespace {

// Test channels: the input holds 100 empty lines, so every wait for Enter is answered, and
// `counter` collects the guard's events through the pointers handed to each engine.
struct Channels {
  std::istringstream in{std::string(100, '\n')};
  std::ostringstream out, file_text;
  console::Console con{in, out};
  console::ResultsFile file{file_text, "mem.csv"};
  std::int32_t counter = 0;
};

// Builds a 1-based vector with one cell more than `v`; cells 1..size hold `v`, and the last is
// left unwritten, where the engine keeps x[K+1].
platform::Vector<std::int32_t> Vec(const std::vector<int>& v) {
  platform::Vector<std::int32_t> r(static_cast<int>(v.size()) + 1);
  for (std::size_t i = 0; i < v.size(); ++i) r(static_cast<int>(i) + 1) = v[i];
  return r;
}

// Runs the reference recursion and the two-sweep moments on the same data and compares E and V at
// positions 1..K-2, with tolerances relative to their size.
template <class Variant, class Model, class Guard, class Pin>
void ExpectSameMoments(const std::vector<int>& x, const std::vector<int>& y, const std::vector<int>& n, Model model,
                       Pin pin) {
  Channels ch;
  const int K = static_cast<int>(x.size());
  // Each computation gets an engine of its own, so the stages stored by one never feed the other.
  lat::Engine<Variant> a(K, Vec(x), Vec(y), Vec(n), model, Guard{&ch.counter, &ch.con, &ch.file}, pin);
  lat::Engine<Variant> b(K, Vec(x), Vec(y), Vec(n), model, Guard{&ch.counter, &ch.con, &ch.file}, pin);
  platform::Vector<Real> E, V;
  lat::ReferenceRecursion(a).ConditionalMoments(E, V);
  Moments m;
  ForwardBackwardMoments(b, m);
  for (int j = 1; j <= K - 2; ++j) {
    EXPECT_NEAR(m.E(j), E(j), 1e-12L * std::max<Real>(1, std::fabs(E(j)))) << "E[" << j << "]";
    EXPECT_NEAR(m.V(j), V(j), 1e-12L * std::max<Real>(1, m.E(j) * m.E(j))) << "V[" << j << "]";
    EXPECT_GE(m.V(j), 0);
  }
  // No guarded event may occur in either computation.
  EXPECT_EQ(ch.counter, 0);
}

// Forty cases from a fixed seed, so a failure can be reproduced; K runs from 3 to 9.
TEST(ForwardBackwardMoments, EqualTheTargetByTargetRecursion) {
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const int K = std::uniform_int_distribution<int>(3, 9)(rng);
    std::vector<int> x, y, n;
    int pos = std::uniform_int_distribution<int>(-5, 5)(rng);
    for (int k = 0; k < K; ++k) {
      x.push_back(pos);
      // Every third case has unit gaps; the others have gaps of 1 to 4, so the positions'
      // reduction is exercised.
      pos += std::uniform_int_distribution<int>(1, i % 3 == 0 ? 1 : 4)(rng);
      n.push_back(std::uniform_int_distribution<int>(2, 9)(rng));
      y.push_back(std::uniform_int_distribution<int>(0, n.back())(rng));
    }
    // Even cases use the Poisson variant and odd cases the binomial one; every case is also run
    // through the confidence-set engine with the same model.
    if (i % 2 == 0) {
      ExpectSameMoments<lat::MaxAccT2PoissonVariant, lat::Poisson, lat::GuardFpe>(x, y, n, lat::Poisson{},
                                                                                   lat::NoPin{});
    } else {
      ExpectSameMoments<lat::MaxAccT2BinomialVariant, lat::Binomial, lat::GuardFpe>(x, y, n, lat::Binomial{},
                                                                                     lat::NoPin{});
    }
    ExpectSameMoments<lat::ConfidenceSetVariant, lat::ModelFlag, lat::GuardExt>(x, y, n, lat::ModelFlag{i % 2 == 1},
                                                                                lat::PinnedSum{});
  }
}

// A sum that takes a single value has a variance of exactly 0 (here S[1] = 100 y[1] = 0).
TEST(ForwardBackwardMoments, AFixedSumHasVarianceZero) {
  Channels ch;
  lat::Engine<lat::MaxAccT2PoissonVariant> e(4, Vec({0, 100, 101, 102}), Vec({0, 1, 0, 1}), Vec({0, 0, 0, 0}),
                                             lat::Poisson{}, lat::GuardFpe{&ch.counter, &ch.con, &ch.file});
  Moments m;
  ForwardBackwardMoments(e, m);
  EXPECT_EQ(m.V(1), 0);
  EXPECT_EQ(m.E(1), 0);
  // A positive V at position 2 shows that the zero at position 1 comes from the fixed sum.
  EXPECT_GT(m.V(2), 0);
}

// The gaps 6, 12 and 6 have gcd 6; shifting by 7 gives 0, 6, 18, 24, and dividing by 6 gives 0, 1,
// 3, 4.
TEST(ReducePositions, ShiftsByTheFirstAndDividesByTheGcdOfTheGaps) {
  const Reduction r = ReducePositions(Vec({7, 13, 25, 31}), 4);
  EXPECT_EQ(r.g, 6);
  EXPECT_EQ(r.x(1), 0);
  EXPECT_EQ(r.x(2), 1);
  EXPECT_EQ(r.x(3), 3);
  EXPECT_EQ(r.x(4), 4);
  EXPECT_EQ(ReducePositions(Vec({5}), 1).g, 1);
  // Coprime gaps over more than 2^31: the gaps stay those of the data and the order is kept.
  const Reduction wide = ReducePositions(Vec({-2147483624, 2, 31, 52}), 4);
  EXPECT_EQ(wide.g, 1);
  EXPECT_EQ(wide.x(1), -2147483647 - 1);
  // The span is 2147483676, more than INT32_MAX, so the first position goes to the 32-bit minimum
  // and the gap is checked in 64 bits.
  EXPECT_EQ(std::int64_t{wide.x(2)} - wide.x(1), 2147483626);
  EXPECT_EQ(wide.x(3) - wide.x(2), 29);
  EXPECT_EQ(wide.x(4) - wide.x(3), 21);
  // The widest: from the smallest to the largest 32-bit position.
  const Reduction widest = ReducePositions(Vec({-2147483647 - 1, 0, 2147483647}), 3);
  EXPECT_EQ(widest.g, 1);
  EXPECT_EQ(widest.x(1), -2147483647 - 1);
  EXPECT_EQ(widest.x(2), 0);
  EXPECT_EQ(widest.x(3), 2147483647);
}

}  // namespace
}  // namespace maxacct2
