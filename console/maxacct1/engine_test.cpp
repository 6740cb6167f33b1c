// The max acc. t1 engine against brute-force enumeration of the conditional distribution
// (binomial: multivariate hypergeometric, weights prod C(n_k, y_k); Poisson: multinomial, weights
// Y! / prod y_k!), with the pin and the tilt; the convolution engine against the literal
// recursion; and the statistics table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "console/maxacct1/engine.h"
#include "console/maxacct1/literal.h"
#include "console/maxacct1/search.h"

namespace maxacct1 {
namespace {

// ---------------------------------------------------------------- brute force

long double Binom(int n, int k) {
  long double c = 1.0L;
  for (int i = 1; i <= k; ++i) c = c * (n - k + i) / i;
  return c;
}

long double Factorial(int n) { return n <= 1 ? 1.0L : n * Factorial(n - 1); }

struct Case {
  Model model;
  std::vector<int> y, n;  // records 1..K in cells 0..K-1
};

Sequence ToSequence(const Case& c) {
  Counts y{}, n{};
  for (std::size_t i = 0; i < c.y.size(); ++i) {
    y[i + 1] = c.y[i];
    if (c.model == Model::Binomial) n[i + 1] = c.n[i];
  }
  const int K = static_cast<int>(c.y.size());
  return c.model == Model::Binomial ? Sequence::Binomial(K, y, n) : Sequence::Poisson(K, y);
}

// t_k for a cumulative count s, from the definition of the statistic.
long double T(const Case& c, int k, long long s) {
  const int K = static_cast<int>(c.y.size());
  long double Y = 0, N = 0, Nk = 0;
  for (int i = 0; i < K; ++i) {
    Y += c.y[i];
    if (c.model == Model::Binomial) {
      N += c.n[i];
      if (i < k) Nk += c.n[i];
    }
  }
  if (c.model == Model::Binomial) {
    const long double p = Y / N;
    return (p - s / Nk) / std::sqrt((1.0L / Nk - 1.0L / N) * p * (1.0L - p));
  }
  const long double p = Y / K;
  return (p - s / static_cast<long double>(k)) / std::sqrt((1.0L / k - 1.0L / K) * p);
}

long double ObservedThreshold(const Case& c) {
  long double m = -1e308L;
  long long s = 0;
  for (std::size_t k = 1; k < c.y.size(); ++k) {
    s += c.y[k - 1];
    m = std::max(m, T(c, static_cast<int>(k), s));
  }
  return m - 1e-7L;
}

// Q by enumerating every count vector with the observed total: pin K0 (>= 1: Y_K0 fixed at its
// observed value and K0 not tested), tilt exp(-delta * Y_kc), threshold cstar.
long double BruteQ(const Case& c, int K0, int kc, long double delta, long double cstar) {
  const int K = static_cast<int>(c.y.size());
  int Y = 0;
  for (int v : c.y) Y += v;
  std::vector<int> cum(K + 1, 0);
  for (int k = 1; k <= K; ++k) cum[k] = cum[k - 1] + c.y[k - 1];
  long double num = 0.0L, den = 0.0L;
  std::vector<int> v(K, 0);
  std::function<void(int, int)> rec = [&](int i, int left) {
    if (i == K - 1) {
      if (c.model == Model::Binomial && left > c.n[i]) return;
      v[i] = left;
      long double w = c.model == Model::Poisson ? Factorial(Y) : 1.0L;
      int s = 0;
      bool inside = true, pin_ok = true;
      long double tilt = 1.0L;
      for (int k = 1; k <= K; ++k) {
        w = c.model == Model::Binomial ? w * Binom(c.n[k - 1], v[k - 1]) : w / Factorial(v[k - 1]);
        s += v[k - 1];
        if (k == K0 && s != cum[k]) pin_ok = false;
        if (k == kc) tilt = std::exp(-delta * s);
        if (k < K && k != K0 && !(cstar > T(c, k, s))) inside = false;
      }
      if (!pin_ok) return;
      den += w * tilt;
      if (inside) num += w * tilt;
      return;
    }
    const int top = c.model == Model::Binomial ? std::min(left, c.n[i]) : left;
    for (int a = 0; a <= top; ++a) {
      v[i] = a;
      rec(i + 1, left - a);
    }
  };
  rec(0, Y);
  return num / den;
}

// Random small sequences whose statistics are defined.
std::vector<Case> RandomCases(Model model, int count, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<Case> cases;
  while (static_cast<int>(cases.size()) < count) {
    Case c{model, {}, {}};
    const int K = std::uniform_int_distribution<int>(2, 6)(gen);
    int Y = 0, N = 0;
    for (int k = 0; k < K; ++k) {
      if (model == Model::Binomial) {
        const int n = std::uniform_int_distribution<int>(k == 0 || k == K - 1 ? 1 : 0, 5)(gen);
        const int y = std::uniform_int_distribution<int>(0, n)(gen);
        c.n.push_back(n);
        c.y.push_back(y);
        N += n;
        Y += y;
      } else {
        const int y = std::uniform_int_distribution<int>(0, 4)(gen);
        c.y.push_back(y);
        Y += y;
      }
    }
    if (Y == 0 || (model == Model::Binomial && Y == N)) continue;
    cases.push_back(c);
  }
  return cases;
}

std::string Describe(const Case& c) {
  std::ostringstream s;
  s << (c.model == Model::Binomial ? "binomial" : "Poisson") << " y =";
  for (int v : c.y) s << ' ' << v;
  if (c.model == Model::Binomial) {
    s << " n =";
    for (int v : c.n) s << ' ' << v;
  }
  return s.str();
}

constexpr long double kTol = 1e-13L;

class EngineBruteForce : public ::testing::TestWithParam<Model> {};

TEST_P(EngineBruteForce, EveryCallEqualsEnumeration) {
  for (const Case& c : RandomCases(GetParam(), 40, GetParam() == Model::Binomial ? 11u : 23u)) {
    SCOPED_TRACE(Describe(c));
    const Sequence seq = ToSequence(c);
    const int K = seq.K;
    Engine engine(seq);
    const long double obs = ObservedThreshold(c);
    struct Call {
      int K0, kc;
      long double c, delta;
    };
    std::vector<Call> calls = {{0, 0, 0, 0}, {0, 1, 1.3L, 0}, {0, 1, 0.4L, 0}, {0, 0, 0, 1.5L}, {0, -1, 0, 0}};
    for (int k = 1; k <= K - 1; ++k) {
      calls.push_back({k, 0, 0, 0});
      for (long double d : {-2.0L, -0.35L, 0.8L, 2.0L}) calls.push_back({0, k, 1.1L, d});
      calls.push_back({K - 1, k, 0.9L, 1.25L});  // pin and tilt together
    }
    for (const Call& call : calls) {
      SCOPED_TRACE("K0 " + std::to_string(call.K0) + " kc " + std::to_string(call.kc) + " delta " +
                   std::to_string(static_cast<double>(call.delta)));
      const long double cstar = call.kc <= 0 ? obs : call.c - 1e-7L;
      const int K0 = call.K0 >= 1 ? call.K0 : 0;
      const long double want = BruteQ(c, K0, call.kc >= 1 && call.kc <= K - 1 ? call.kc : 0, call.delta, cstar);
      EXPECT_NEAR(static_cast<double>(engine.Call(call.K0, call.kc, call.c, call.delta, nullptr)),
                  static_cast<double>(want), static_cast<double>(kTol));
      EXPECT_NEAR(static_cast<double>(literal::Call(seq, call.K0, call.kc, call.c, call.delta)),
                  static_cast<double>(want), static_cast<double>(kTol));
    }
    // The confidence set: every pin at once.
    const std::vector<long double> cs = Engine(seq).ConfidenceSet(nullptr);
    ASSERT_EQ(cs.size(), static_cast<std::size_t>(K - 1));
    for (int K0 = 1; K0 <= K - 1; ++K0)
      EXPECT_NEAR(static_cast<double>(cs[K0 - 1]), static_cast<double>(BruteQ(c, K0, 0, 0, obs)),
                  static_cast<double>(kTol))
          << "K0 " << K0;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, EngineBruteForce, ::testing::Values(Model::Binomial, Model::Poisson),
                         [](const auto& info) { return info.param == Model::Binomial ? "Binomial" : "Poisson"; });

TEST(NullProb, EqualsEnumerationWithTheThresholdUnchanged) {
  for (const Case& c : RandomCases(Model::Poisson, 30, 5u)) {
    SCOPED_TRACE(Describe(c));
    Counts y{};
    for (std::size_t i = 0; i < c.y.size(); ++i) y[i + 1] = c.y[i];
    const int K = static_cast<int>(c.y.size());
    for (long double thr : {0.25L, 0.9L, 1.7L, 2.6L}) {
      const long double want = BruteQ(c, 0, 0, 0, thr);
      EXPECT_NEAR(static_cast<double>(MaxAccT1NullProbPoisson(K, y, thr)), static_cast<double>(want), 1e-13);
      EXPECT_NEAR(static_cast<double>(literal::Recursion(ToSequence(c), 0, 0, thr, 0, true)),
                  static_cast<double>(want), 1e-13);
    }
    // With the engine's own threshold c* both give the engine's Q.
    const long double obs = ObservedThreshold(c);
    EXPECT_NEAR(static_cast<double>(MaxAccT1NullProbPoisson(K, y, obs)),
                static_cast<double>(MaxAccT1EnginePoisson(K, 0, 0, 0, 0, y, nullptr)), 1e-15);
  }
}

// A statistic that equals the threshold exactly. y = 1 1 1 1: p = 1, t_2(s) = 2 - s exactly, while
// t_1 and t_3 take no value in [1 - 1e-6, 1 + 1e-6]. Every t_k < 1 holds exactly when
// Y_1 >= 1, Y_2 >= 2 and Y_3 >= 3: the parking functions of length 4, 125 of the 4^4 equally likely
// placements of the four counts. With the state t_2 = 1 passing, Y_2 >= 1 suffices: 141 of 256.
TEST(Threshold, AStatisticEqualToItReachesIt) {
  Counts y{};
  for (int k = 1; k <= 4; ++k) y[k] = 1;
  const Sequence seq = Sequence::Poisson(4, y);
  Engine e(seq);
  const long double reached = 125.0L / 256.0L, passed = 141.0L / 256.0L;
  // Null probability: the threshold unchanged, t_k = c counts as reaching c.
  EXPECT_NEAR(static_cast<double>(e.NullProb(1.0L)), static_cast<double>(reached), 1e-15);
  EXPECT_NEAR(static_cast<double>(e.NullProb(1.0L + 0.5e-7L)), static_cast<double>(passed), 1e-15);
  EXPECT_NEAR(static_cast<double>(literal::Recursion(seq, 0, 0, 1.0L, 0, true)), static_cast<double>(reached), 1e-15);
  // A given threshold is lowered by 1e-7 first: 1 + 0.5e-7 still counts t_2 = 1, 1 + 1.5e-7 does not.
  for (int kc : {1, 2, 5}) {
    SCOPED_TRACE("kc " + std::to_string(kc));
    EXPECT_NEAR(static_cast<double>(e.Call(0, kc, 1.0L + 0.5e-7L, 0.0L, nullptr)), static_cast<double>(reached), 1e-15);
    EXPECT_NEAR(static_cast<double>(e.Call(0, kc, 1.0L + 1.5e-7L, 0.0L, nullptr)), static_cast<double>(passed), 1e-15);
    EXPECT_NEAR(static_cast<double>(literal::Call(seq, 0, kc, 1.0L + 0.5e-7L, 0.0L)), static_cast<double>(reached),
                1e-15);
  }
}

// Statistics equal to an integer threshold c where 80-bit rounding lands below it. y = 9 6 8 4:
// Y = 27, p = 27/4, t_3(18) = (27/4 - 6) / sqrt((1/3 - 1/4) 27/4) = (3/4) / (3/4) = 1, and p - s/k
// rounds below. y = 3 3 2: Y = 8, t_2(2) = (8/3 - 1) / sqrt((1/2 - 1/3) 8/3) = (5/3) / (2/3) = 5/2,
// the first midpoint of the bisection, and even the exact-integer form of t rounds below. The
// probability that some t_k reaches c = a/b comes from enumerating every count vector with the
// test in integers: t_k(s) >= c when Yk - sK >= 0 and b^2 (Yk - sK)^2 >= a^2 k (K - k) Y.
TEST(Threshold, AStatisticEqualToItReachesItWhereRoundingFallsBelow) {
  struct Equal {
    std::vector<int> y;
    int a, b, k, s;  // t_k(s) = a/b
  };
  for (const Equal& q : {Equal{{9, 6, 8, 4}, 1, 1, 3, 18}, Equal{{3, 3, 2}, 5, 2, 2, 2}}) {
    const int K = static_cast<int>(q.y.size());
    int Y = 0;
    Counts y{};
    for (int k = 1; k <= K; ++k) Y += (y[k] = q.y[k - 1]);
    SCOPED_TRACE("Y " + std::to_string(Y));
    long double reached = 0.0L, total = 0.0L;
    std::vector<int> cum(K + 1, 0);
    std::function<void(int, long double)> rec = [&](int k, long double w) {
      if (k == K) {
        w /= Factorial(Y - cum[K - 1]);
        bool reaches = false;
        for (int j = 1; j <= K - 1; ++j) {
          const long long e = static_cast<long long>(Y) * j - static_cast<long long>(cum[j]) * K;
          if (e >= 0 && e * e * q.b * q.b >= static_cast<long long>(q.a) * q.a * j * (K - j) * Y) reaches = true;
        }
        total += w;
        if (reaches) reached += w;
        return;
      }
      for (int d = 0; cum[k - 1] + d <= Y; ++d) {
        cum[k] = cum[k - 1] + d;
        rec(k + 1, w / Factorial(d));
      }
    };
    rec(1, 1.0L);
    const long double want = reached / total;
    const Sequence seq = Sequence::Poisson(K, y);
    Engine e(seq);
    const long double c = static_cast<long double>(q.a) / q.b;
    EXPECT_NEAR(static_cast<double>(1.0L - e.NullProb(c)), static_cast<double>(want), 1e-15);
    EXPECT_NEAR(static_cast<double>(1.0L - MaxAccT1NullProbPoisson(K, y, c)), static_cast<double>(want), 1e-15);
    EXPECT_NEAR(static_cast<double>(1.0L - literal::Recursion(seq, 0, 0, c, 0, true)), static_cast<double>(want),
                1e-15);
    // A given threshold is lowered by 1e-7 first.
    EXPECT_NEAR(static_cast<double>(1.0L - e.Call(0, 1, c + 1e-7L, 0.0L, nullptr)), static_cast<double>(want), 1e-15);
    EXPECT_TRUE(Reaches(TestStatistic(seq, q.k, q.s), c));
    EXPECT_FALSE(Reaches(TestStatistic(seq, q.k, q.s), c + 1e-15L));
  }
}

// States whose t equals a threshold exactly while p - s/k cancels most of its digits (some hundred
// units of 80-bit rounding of t): checked in integers, b^2 (Yk - sK)^2 = a^2 k (K - k) Y.
TEST(Threshold, EqualStatisticsReachItWhereTheDifferenceCancels) {
  struct State {
    int K, Y, k, s, a, b;  // t_k(s) = a/b
  };
  for (const State& q : {State{66, 1344, 63, 1281, 1, 4}, State{30, 1600, 27, 1437, 1, 4},
                         State{29, 1372, 28, 1323, 1, 4}}) {
    SCOPED_TRACE("K " + std::to_string(q.K) + " Y " + std::to_string(q.Y));
    const long long e = static_cast<long long>(q.Y) * q.k - static_cast<long long>(q.s) * q.K;
    ASSERT_GT(e, 0);
    ASSERT_EQ(e * e * q.b * q.b, static_cast<long long>(q.a) * q.a * q.k * (q.K - q.k) * q.Y);
    Counts y{};
    y[1] = q.Y;
    const Sequence seq = Sequence::Poisson(q.K, y);
    const long double c = static_cast<long double>(q.a) / q.b;
    EXPECT_TRUE(Reaches(TestStatistic(seq, q.k, q.s), c));
    EXPECT_FALSE(Reaches(TestStatistic(seq, q.k, q.s), c * (1.0L + 1e-15L)));
  }
}

// Two positions with the same largest statistic in exact arithmetic, where the later one's
// rounding lands above the first: the first position is the maximum.
TEST(Maximum, EqualLargestStatisticsKeepTheFirstPosition) {
  struct Tie {
    Model model;
    std::vector<int> y, n;
    int first, second;
  };
  const Tie ties[] = {
      {Model::Binomial, {6, 6, 0, 1, 2, 3, 2, 2}, {6, 6, 5, 4, 2, 4, 5, 3}, 4, 7},
      {Model::Poisson, {0, 8, 5, 3, 0, 0, 2, 6}, {}, 1, 7},
  };
  for (const Tie& t : ties) {
    const Case c{t.model, t.y, t.n};
    SCOPED_TRACE(Describe(c));
    // The tie, exactly: E_k = A_k / D_k and V_k = B_k / C_k with integers; t_a = t_b when both E
    // have the same sign and A_a^2 D_b^2 B_b C_a = A_b^2 D_a^2 B_a C_b.
    const int K = static_cast<int>(t.y.size());
    long long Y = 0, N = 0;
    for (int i = 0; i < K; ++i) Y += t.y[i], N += t.model == Model::Binomial ? t.n[i] : 1;
    const auto parts = [&](int k, long long& A, long long& D, long long& B, long long& C) {
      long long s = 0, m = 0;
      for (int i = 0; i < k; ++i) s += t.y[i], m += t.model == Model::Binomial ? t.n[i] : 1;
      A = Y * m - s * N;  // E = A / (N m)
      D = N * m;
      B = (N - m) * (t.model == Model::Binomial ? Y * (N - Y) : Y * N);  // V = B / C
      C = m * N * N * N;
    };
    long long A1, D1, B1, C1, A2, D2, B2, C2;
    parts(t.first, A1, D1, B1, C1);
    parts(t.second, A2, D2, B2, C2);
    ASSERT_EQ(A1 > 0, A2 > 0);
    ASSERT_EQ(static_cast<__int128>(A1) * A1 * D2 * D2 * B2 * C1, static_cast<__int128>(A2) * A2 * D1 * D1 * B1 * C2);
    const Sequence seq = ToSequence(c);
    // p - s/k in 80 bits puts the later one above.
    ASSERT_GT(T(c, t.second, seq.Yc[t.second]), T(c, t.first, seq.Yc[t.first]));
    EXPECT_EQ(ObserveMaximum(seq, nullptr).position, t.first);
  }
}

// caldrix and brevant on y = 2 2: t_1 = 2 - s with s binomial(4, 1/2), so the size is 5/16 for
// thresholds up to 1 and 1/16 on (1, 2] (caldrix's thresholds are lowered by 1e-7). At alpha =
// 1/16 the size equals alpha on the whole interval: the point found must lie inside it.
TEST(CriticalPoint, TheSizeAtThePointIsAtMostAlphaWhereItIsFlat) {
  Counts y{};
  y[1] = 2, y[2] = 2;
  Engine e(Sequence::Poisson(2, y));
  const CriticalPoint brevant =
      FindCriticalPoint([&](long double c) { return 1.0L - e.NullProb(c); }, 0.0625L, StoppingRule::BelowAlpha);
  ASSERT_TRUE(brevant.found);
  EXPECT_GT(brevant.point, 1.0L);
  EXPECT_LE(brevant.point, 2.0L);
  const CriticalPoint caldrix = FindCriticalPoint([&](long double c) { return 1.0L - e.Call(0, 1, c, 0.0L, nullptr); },
                                                  0.0625L, StoppingRule::NearOrThirtySteps);
  ASSERT_TRUE(caldrix.found);
  EXPECT_GT(caldrix.point, 1.0L + 1e-7L);
  EXPECT_LE(caldrix.point, 2.0L + 1e-7L);
}

// The literal recursion and the convolution engine on longer sequences (beyond enumeration).
TEST(EngineAgainstRecursion, LongerSequences) {
  struct Long {
    Model model;
    int K, seed, ymax, nmax;
  };
  for (const Long l : {Long{Model::Poisson, 30, 1, 6, 0}, Long{Model::Binomial, 25, 2, 9, 12},
                       Long{Model::Poisson, 12, 3, 25, 0}, Long{Model::Binomial, 40, 4, 3, 3}}) {
    std::mt19937 gen(static_cast<unsigned>(l.seed));
    Counts y{}, n{};
    for (int k = 1; k <= l.K; ++k) {
      if (l.model == Model::Binomial) {
        n[k] = std::uniform_int_distribution<int>(1, l.nmax)(gen);
        y[k] = std::uniform_int_distribution<int>(0, std::min(n[k], l.ymax))(gen);
      } else {
        y[k] = std::uniform_int_distribution<int>(0, l.ymax)(gen);
      }
    }
    const Sequence seq = l.model == Model::Binomial ? Sequence::Binomial(l.K, y, n) : Sequence::Poisson(l.K, y);
    Engine e(seq);
    SCOPED_TRACE("K " + std::to_string(l.K));
    for (int K0 : {0, 1, l.K / 2})
      EXPECT_NEAR(static_cast<double>(e.Call(K0, 0, 0, 0, nullptr)),
                  static_cast<double>(literal::Call(seq, K0, 0, 0, 0)), 1e-12);
    for (long double d : {-1.0L, 0.5L})
      EXPECT_NEAR(static_cast<double>(e.Call(0, l.K / 3, 1.8L, d, nullptr)),
                  static_cast<double>(literal::Call(seq, 0, l.K / 3, 1.8L, d)), 1e-12);
  }
}

TEST(Literal, FeasibleStepsAndTransitionWeightsSumToOne) {
  EXPECT_TRUE(literal::IsFeasibleStepBinomial(3, 3, 0));
  EXPECT_FALSE(literal::IsFeasibleStepBinomial(3, 5, 1));
  EXPECT_TRUE(literal::IsFeasibleStepBinomial(3, 5, 2));
  EXPECT_FALSE(literal::IsFeasibleStepBinomial(4, 3, 5));
  EXPECT_FALSE(literal::IsFeasibleStepPoisson(4, 3));
  EXPECT_TRUE(literal::IsFeasibleStepPoisson(3, 3));

  // Two positions of trials 4 and 3: the weights into b are the hypergeometric probabilities.
  const LogFactorialTable& L = LogFactorials();
  literal::WeightRows w;
  Counts n{};
  n[1] = 4;
  n[2] = 3;
  for (int r = 0; r <= 4; ++r) {
    w.prev[r] = -L[r] - L[4 - r];
    w.prev_reached[r] = true;
  }
  for (int b = 0; b <= 7; ++b) {
    long double sum = 0.0L;
    for (int r = 0; r <= 4; ++r) sum += std::exp(w.prev[r] - L[b - r < 0 ? 0 : b - r] - L[3 - (b - r) < 0 ? 0 : 3 - (b - r)]) *
                                        (b - r >= 0 && b - r <= 3);
    w.cur[b] = std::log(sum);
    w.cur_reached[b] = true;
  }
  for (int b = 0; b <= 7; ++b) {
    long double total = 0.0L;
    for (int a = 0; a <= 4; ++a) total += literal::TransitionWeightBinomial(w, n, 1, a, b, 0, 0.0L);
    EXPECT_NEAR(static_cast<double>(total), 1.0, 1e-15) << b;
  }
  // C(4,2) C(3,1) / C(7,3) = 18/35.
  EXPECT_NEAR(static_cast<double>(literal::TransitionWeightBinomial(w, n, 1, 2, 3, 0, 0.0L)), 18.0 / 35.0, 1e-15);
}

TEST(Engine, ChangePointAtOrBeyondKAppliesNoTilt) {
  Counts y{};
  const int v[] = {0, 2, 0, 3, 1, 4};
  for (int k = 1; k <= 5; ++k) y[k] = v[k];
  Engine e(Sequence::Poisson(5, y));
  const long double q = e.Call(0, 5, 1.2L, 0.0L, nullptr);
  for (long double d : {-2.0L, -0.5L, 1.0L, 2.0L}) {
    EXPECT_EQ(e.Call(0, 5, 1.2L, d, nullptr), q);
    EXPECT_EQ(e.Call(0, 9, 1.2L, d, nullptr), q);
  }
  // Observed mode: delta has no effect.
  EXPECT_EQ(e.Call(0, 0, 0, 1.7L, nullptr), e.Call(0, 0, 0, 0, nullptr));
}

TEST(LogFactorials, RunningSums) {
  const LogFactorialTable& L = LogFactorials();
  EXPECT_EQ(L[0], 0.0L);
  EXPECT_EQ(L[1], 0.0L);
  EXPECT_NEAR(static_cast<double>(L[10]), std::log(3628800.0), 1e-13);
  EXPECT_NEAR(static_cast<double>(L[1754]), std::lgamma(1755.0), 1e-9);
  // 1754! is below the largest 80-bit value, 1755! is not.
  EXPECT_LT(L[1754], std::log(LDBL_MAX));
  EXPECT_GT(L[1754] + std::log(1755.0L), std::log(LDBL_MAX));
}

// ---------------------------------------------------------------- the statistics table

struct TableRun {
  std::string console, file;
};

TableRun Table(const Sequence& seq, const TableLayout& layout, int K0, int kc) {
  std::istringstream in;
  std::ostringstream out, file;
  console::Console con(in, out);
  console::ResultsFile rf(file, "t.csv");
  const TableOutput o{con, rf, layout};
  Engine(seq).Call(K0, kc, 1.0L, 0.0L, &o);
  return {out.str(), file.str()};
}

TEST(Table, BinomialLayoutByHand) {
  // y = 1 0 2, n = 3 0 3: p = 1/2; cut 1 and cut 2 have the same counts, so the same t, and the
  // maximum stays at the first. E = 1/2 - 1/3 = 1/6, V = (1/3 - 1/6) / 4 = 1/24, t = 4/sqrt(24).
  Counts y{}, n{};
  y[1] = 1, y[3] = 2, n[1] = 3, n[3] = 3;
  const TableRun r = Table(Sequence::Binomial(3, y, n), kLayoutBinomial, 0, 0);
  const std::string rule = "  " + std::string(69, '-');
  EXPECT_EQ(r.console,
            "\n"
            "     k     y[k]    n[k]   Yk[k]   Nk[k]    E[k]      V[k]      t[k]\n" + rule + "\n"
            "     1       1       3       1       3    0.1667    0.0417    0.8165\n"
            "     2       0       0       1       3    0.1667    0.0417    0.8165\n" + rule + "\n"
            "\n"
            "max_t0 =    0.8165 at K =   1\n"
            "\n");
  EXPECT_EQ(r.file,
            "\r\n"
            "k,y[k],n[k],Yk[k],Nk[k],E[k],V[k],t[k]\r\n"
            "     1,     1,     3,     1,     3,  0.16666667,  0.04166667,  0.81649658\r\n"
            "     2,     0,     0,     1,     3,  0.16666667,  0.04166667,  0.81649658\r\n"
            "\r\n"
            "max_t0:,  0.816496,max at K:,     1\r\n"
            "\r\n");
}

TEST(Table, PoissonLayoutsByHand) {
  // y = 0 1 5: p = 2; cut 1: E = 2, V = 4/3, t = sqrt(3); cut 2: E = 1.5, V = 1/3,
  // t = 1.5 sqrt(3) = 2.5980762; the written maximum is t - 1e-7.
  Counts y{};
  y[2] = 1, y[3] = 5;
  const Sequence seq = Sequence::Poisson(3, y);
  const TableRun c = Table(seq, kLayoutPoisson, 1, 0);  // a pin at 1 still writes the table
  const std::string rule(60, '-');
  EXPECT_EQ(c.console,
            "\n"
            "     k     y[k]    Yk[k]     E[k]        V[k]        t[k]\n" + rule + "\n"
            "     1       0       0      2.0000      1.3333      1.7321\n"
            "     2       1       1      1.5000      0.3333      2.5981\n" + rule + "\n"
            "\n"
            "max_t0 =    2.5981 at K =   2\n"
            "\n");
  EXPECT_EQ(c.file,
            "\r\n"
            "k,y[k],Yk[k],E[k],V[k],t[k]\r\n"
            "       1,   0,     0,          2.00000000,          1.33333333,          1.73205081\r\n"
            "       2,   1,     1,          1.50000000,          0.33333333,          2.59807621\r\n"
            "\r\n"
            "max_t0:,  2.598076,max at K:,     2\r\n"
            "\r\n");
  const TableRun e = Table(seq, kLayoutElvaso, 0, 0);
  EXPECT_EQ(e.console, c.console);
  EXPECT_EQ(e.file,
            "\r\n"
            "k,y[k],Yk[k],E[k],V[k],t[k]\r\n"
            "       1,   0,     0,    2.0000,    1.3333,    1.7321\r\n"
            "       2,   1,     1,    1.5000,    0.3333,    2.5981\r\n"
            "\r\n"
            "max_t0 =,    2.5981,  at K =,     2\r\n"
            "\r\n");
  // No table for a pin beyond 1, a given threshold, or a negative change point.
  for (const auto& [K0, kc] : {std::pair{2, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    const TableRun none = Table(seq, kLayoutPoisson, K0, kc);
    EXPECT_EQ(none.console, "");
    EXPECT_EQ(none.file, "");
  }
}

}  // namespace
}  // namespace maxacct1
