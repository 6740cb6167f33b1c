// The lattice against brute force: every count vector with the observed total and position-
// weighted sum is enumerated with its exact weight (rationals), and the conditional moments and
// inside probabilities are compared with the engine's, for every variant.
#include "console/common/lattice.h"
#include "console/common/lattice_reference.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace console::lattice {
namespace {

struct Case {
  std::vector<int> x, y, n;  // rows 1..K (index 0 unused)
  int K() const { return static_cast<int>(x.size()) - 1; }
};

// The same value, bit for bit (an 80-bit long double's sign, exponent and significand).
template <class Real>
bool SameBits(Real a, Real b) {
  return std::memcmp(&a, &b, sizeof(Real) == sizeof(double) ? sizeof a : 10) == 0;
}

std::vector<long long> SumsOf(const Case& c, const std::vector<int>& y) {
  const int K = c.K();
  std::vector<long long> S(K + 1, 0);
  long long Y = 0;
  for (int k = 1; k <= K; ++k) {
    Y += y[k];
    const long long next = k < K ? c.x[k + 1] : c.x[K] + 1;
    S[k] = S[k - 1] + (next - c.x[k]) * Y;
  }
  return S;
}

const mpq_class& Factorial(int m) {
  static std::vector<mpq_class> table{mpq_class(1)};
  while (static_cast<int>(table.size()) <= m) table.push_back(table.back() * static_cast<long>(table.size()));
  return table[static_cast<std::size_t>(m)];
}

// Every count vector with the observed total and position-weighted sum, with its weight
// prod 1/y! (Poisson) or prod C(n, y) (binomial, prod 1/(y!(n-y)!) up to a constant), and its
// sums S[1..K].
struct Outcome {
  mpq_class w;
  std::vector<long long> S;
};

std::vector<Outcome> Enumerate(const Case& c, bool binomial) {
  const int K = c.K();
  long long total = 0, weighted = 0;
  for (int k = 1; k <= K; ++k) {
    total += c.y[k];
    weighted += static_cast<long long>(c.x[k]) * c.y[k];
  }
  std::vector<Outcome> out;
  std::vector<int> y(K + 1, 0);
  std::function<void(int, long long, long long)> rec = [&](int k, long long left, long long wsum) {
    if (k == K) {
      if (binomial && left > c.n[K]) return;
      if (wsum + static_cast<long long>(c.x[K]) * left != weighted) return;
      y[K] = static_cast<int>(left);
      mpq_class w = 1;
      for (int i = 1; i <= K; ++i) {
        if (binomial) {  // C(n, y): the weight 1/(y!(n-y)!) times the constant n!
          mpz_class b;
          mpz_bin_uiui(b.get_mpz_t(), static_cast<unsigned long>(c.n[i]), static_cast<unsigned long>(y[i]));
          w *= b;
        } else {
          w /= Factorial(y[i]);
        }
      }
      out.push_back({w, SumsOf(c, y)});
      return;
    }
    const long long top = binomial ? std::min<long long>(left, c.n[k]) : left;
    for (long long v = 0; v <= top; ++v) {
      y[k] = static_cast<int>(v);
      rec(k + 1, left - v, wsum + static_cast<long long>(c.x[k]) * v);
    }
  };
  rec(1, total, 0);
  return out;
}

double ToDouble(const mpq_class& q) { return q.get_d(); }

struct Truth {
  std::vector<double> E, V, m2;  // 1..K-2
};

Truth Moments(const std::vector<Outcome>& all, int K, int P, long long skk0) {
  Truth t;
  t.E.assign(K, 0);
  t.V.assign(K, 0);
  t.m2.assign(K, 0);
  for (int j = 1; j <= K - 2; ++j) {
    mpq_class W = 0, M1 = 0, M2 = 0;
    for (const auto& o : all) {
      if (P > 0 && o.S[P] != skk0) continue;
      W += o.w;
      M1 += o.w * static_cast<long>(o.S[j]);
      M2 += o.w * static_cast<long>(o.S[j]) * static_cast<long>(o.S[j]);
    }
    const mpq_class e = M1 / W, m2 = M2 / W;
    t.E[j] = ToDouble(e);
    t.V[j] = ToDouble(m2 - e * e);
    t.m2[j] = ToDouble(m2);
  }
  return t;
}

// Bounds as rationals given by numerator/2 so that half-integers and integers both occur.
double Inside(const std::vector<Outcome>& all, int K, InsideForm form, const std::vector<int>& lo2,
              const std::vector<int>& up2, int P, long long skk0) {
  mpq_class W = 0, In = 0;
  for (const auto& o : all) {
    if (P > 0 && o.S[P] != skk0) continue;
    W += o.w;
    bool in = true;
    for (int k = 1; k <= K && in; ++k) {
      if (k == P) continue;
      const long long s2 = 2 * o.S[k];
      if (form != InsideForm::Convex && !(s2 > lo2[k])) in = false;
      if (form != InsideForm::Concave && !(s2 < up2[k])) in = false;
    }
    if (in) In += o.w;
  }
  return ToDouble(In / W);
}

// Positions step by 1 (unit) or by 1..3, times `stretch`.
Case RandomCase(std::mt19937& rng, bool unit, bool binomial, int stretch = 1) {
  std::uniform_int_distribution<int> Kd(3, 6), gap(1, 3), cnt(0, 3), trials(1, 4);
  Case c;
  const int K = Kd(rng);
  c.x.assign(K + 1, 0);
  c.y.assign(K + 1, 0);
  c.n.assign(K + 1, 0);
  int pos = std::uniform_int_distribution<int>(-2, 3)(rng);
  for (int k = 1; k <= K; ++k) {
    c.x[k] = pos;
    pos += (unit ? 1 : gap(rng)) * stretch;
    if (binomial) {
      c.n[k] = trials(rng);
      c.y[k] = std::uniform_int_distribution<int>(0, c.n[k])(rng);
    } else {
      c.y[k] = cnt(rng);
    }
  }
  return c;
}

platform::Vector<std::int32_t> Vec(const std::vector<int>& v) {
  platform::Vector<std::int32_t> r(static_cast<int>(v.size()));  // one spare cell
  for (std::size_t i = 1; i < v.size(); ++i) r(static_cast<int>(i)) = v[i];
  return r;
}

struct Channels {
  std::istringstream in{std::string(1000, '\n')};
  std::ostringstream out, file_text;
  Console console{in, out};
  ResultsFile file{file_text, "mem.csv"};
  std::int32_t counter = 0;
};

template <class Variant>
struct Make;
template <class P>
struct Make<StepABinomialVariant<P>> {
  static Engine<StepABinomialVariant<P>> Build(const Case& c, Channels& ch, bool, int, long long) {
    return {c.K(), Vec(c.x), Vec(c.y), Vec(c.n), Binomial{}, GuardDbl{&ch.counter, &ch.console}};
  }
};
template <class P>
struct Make<StepAPoissonVariant<P>> {
  static Engine<StepAPoissonVariant<P>> Build(const Case& c, Channels& ch, bool, int, long long) {
    return {c.K(), Vec(c.x), Vec(c.y), Vec(c.n), Poisson{}, GuardDbl{&ch.counter, &ch.console}};
  }
};
template <>
struct Make<MaxAccT2BinomialVariant> {
  static Engine<MaxAccT2BinomialVariant> Build(const Case& c, Channels& ch, bool, int, long long) {
    return {c.K(), Vec(c.x), Vec(c.y), Vec(c.n), Binomial{}, GuardFpe{&ch.counter, &ch.console, &ch.file}};
  }
};
template <>
struct Make<MaxAccT2PoissonVariant> {
  static Engine<MaxAccT2PoissonVariant> Build(const Case& c, Channels& ch, bool, int, long long) {
    return {c.K(), Vec(c.x), Vec(c.y), Vec(c.n), Poisson{}, GuardFpe{&ch.counter, &ch.console, &ch.file}};
  }
};
template <>
struct Make<ConfidenceSetVariant> {
  static Engine<ConfidenceSetVariant> Build(const Case& c, Channels& ch, bool binomial, int P,
                                            long long skk0) {
    return {c.K(),
            Vec(c.x),
            Vec(c.y),
            Vec(c.n),
            ModelFlag{binomial},
            GuardExt{&ch.counter, &ch.console, &ch.file},
            PinnedSum{P, skk0},
            [&ch](std::string_view m) { ReportErrorToFile(ch.console, ch.file, m); }};
  }
};

// The programs' path on one case: the kept stages, the centred moments of the backward sweep and
// the inside probabilities of forward sweeps over the kept stages, against the enumeration.
template <class Variant>
void CompareStored(const Case& c, bool binomial, int P, const std::vector<Outcome>& all, const Truth& truth,
                   const std::vector<int>& lo2, const std::vector<int>& up2, const std::string& label) {
  const int K = c.K();
  const long long skk0 = P > 0 ? SumsOf(c, c.y)[static_cast<std::size_t>(P)] : 0;
  Channels ch;
  auto engine = Make<Variant>::Build(c, ch, binomial, P, skk0);
  using Real = typename Engine<Variant>::Real;
  engine.StoreAllStages(2 * sizeof(Real));
  CentredMomentsBackward<Normalisation::Sum>(
      engine, [](int) {},
      [&](int t, const StageShape&, const std::vector<Real>&, const CentredSum<Real>& m) {
        const double scale = std::max(1.0, truth.m2[t]);
        EXPECT_NEAR(static_cast<double>(static_cast<Real>(engine.S(t)) + m.d), truth.E[t], 1e-12 * scale)
            << label << " stored E[" << t << "]";
        EXPECT_NEAR(static_cast<double>(m.v), truth.V[t], 1e-12 * scale) << label << " stored V[" << t << "]";
      });
  platform::Vector<double> lower(K), upper(K);
  for (int k = 1; k <= K; ++k) {
    lower(k) = lo2[k] / 2.0;
    upper(k) = up2[k] / 2.0;
  }
  for (InsideForm form : {InsideForm::Concave, InsideForm::Convex, InsideForm::TwoSided}) {
    const double want = Inside(all, K, form, lo2, up2, P, skk0);
    const Real fp = engine.StoredInsideProbability(form, lower, upper, std::vector<Sum>{});
    EXPECT_NEAR(static_cast<double>(fp), want, 1e-12) << label << " stored form " << static_cast<int>(form);
    if constexpr (Engine<Variant>::kLinear) {
      // The same probability from the forward gather: each state sums its predecessors' values,
      // then keeps its sum only where both its sums are inside (the pinned sum is not bounded).
      auto ok = [&](int pos, Sum v) { return pos == P || InsideAbout(form, lower, upper, std::vector<Sum>{}, pos, v); };
      std::vector<Real> q(engine.StoredCells(1)), next;
      engine.StoredShape(1).ForEachCell(
          [&](Sum s1, Sum t, std::size_t cell) { q[cell] = ok(1, s1) && ok(2, t) ? Real(1) : Real(0); });
      for (int k = 2; k <= K - 1; ++k) {
        next.assign(engine.StoredCells(k), Real(0));
        engine.template StoredForward<1>(k, q.data(), next.data());
        engine.StoredShape(k).ForEachCell([&](Sum s2, Sum t, std::size_t cell) {
          if (!(ok(k, s2) && ok(k + 1, t))) next[cell] = 0;
        });
        q.swap(next);
      }
      const Real gathered = engine.StoredEndReached() && q.size() == 1 ? q[0] : Real(0);
      EXPECT_NEAR(static_cast<double>(gathered), want, 1e-12) << label << " gathered form " << static_cast<int>(form);
    }
  }
  if constexpr (Engine<Variant>::kLinear) {
    // The three forms in one sweep, each summed over the states and predecessors inside its band.
    platform::Vector<long double> lower_l(K), upper_l(K);
    for (int k = 1; k <= K; ++k) {
      lower_l(k) = lower(k);
      upper_l(k) = upper(k);
    }
    const std::vector<Sum> no_centre;
    using Band = typename Engine<Variant>::InsideBand;
    const std::array<InsideForm, 3> forms = {InsideForm::Concave, InsideForm::Convex, InsideForm::TwoSided};
    const std::array<Band, 3> bands = {Band{forms[0], &lower_l, &upper_l, &no_centre, {}},
                                       Band{forms[1], &lower_l, &upper_l, &no_centre, {}},
                                       Band{forms[2], &lower_l, &upper_l, &no_centre, {}}};
    const std::array<Real, 3> fp = engine.StoredInsideProbabilities(bands);
    for (std::size_t f = 0; f < 3; ++f) {
      EXPECT_NEAR(static_cast<double>(fp[f]), Inside(all, K, forms[f], lo2, up2, P, skk0), 1e-12)
          << label << " three forms, form " << f;
    }
  }
  EXPECT_EQ(ch.counter, 0) << label;
  EXPECT_EQ(ch.out.str(), "") << label;
}

// Runs one variant on one case (with pin P when the variant has one) and compares.
template <class Variant>
void Compare(const Case& c, bool binomial, int P, std::mt19937& rng, const std::string& label) {
  const int K = c.K();
  const auto all = Enumerate(c, binomial);
  ASSERT_FALSE(all.empty()) << label;
  const std::vector<long long> Sobs = SumsOf(c, c.y);
  const long long skk0 = P > 0 ? Sobs[P] : 0;
  Channels ch;
  auto engine = Make<Variant>::Build(c, ch, binomial, P, skk0);
  using Real = typename Engine<Variant>::Real;

  platform::Vector<Real> E, V;
  ReferenceRecursion(engine).ConditionalMoments(E, V);
  const Truth truth = Moments(all, K, P, skk0);
  for (int j = 1; j <= K - 2; ++j) {
    const double scale = std::max(1.0, truth.m2[j]);
    EXPECT_NEAR(static_cast<double>(E(j)), truth.E[j], 1e-12 * scale) << label << " E[" << j << "]";
    EXPECT_NEAR(static_cast<double>(V(j)), truth.V[j], 1e-12 * scale) << label << " V[" << j << "]";
  }

  // Bounds at half-integer steps around the sums that occur: random, sometimes integers.
  for (int rep = 0; rep < 4; ++rep) {
    std::vector<int> lo2(K + 1), up2(K + 1);
    platform::Vector<double> lower(K), upper(K);
    for (int k = 1; k <= K; ++k) {
      long long smin = all[0].S[k], smax = all[0].S[k];
      for (const auto& o : all) smin = std::min(smin, o.S[k]), smax = std::max(smax, o.S[k]);
      std::uniform_int_distribution<long long> d(2 * smin - 2, 2 * smax + 1);
      long long a = d(rng), b = d(rng);
      if (rep == 0) a = 2 * smin - 1, b = 2 * smax + 1;  // every path inside
      if (a > b) std::swap(a, b);
      if (k >= K - 1 && rep != 3) a = 2 * Sobs[k] - 1, b = 2 * Sobs[k] + 1;  // end pair inside
      lo2[k] = static_cast<int>(a);
      up2[k] = static_cast<int>(b);
      lower(k) = a / 2.0;
      upper(k) = b / 2.0;
    }
    for (InsideForm form : {InsideForm::Concave, InsideForm::Convex, InsideForm::TwoSided}) {
      const double want = Inside(all, K, form, lo2, up2, P, skk0);
      const Real fp = ReferenceRecursion(engine).InsideProbability(form, lower, upper);
      EXPECT_NEAR(static_cast<double>(fp), want, 1e-12)
          << label << " form " << static_cast<int>(form) << " rep " << rep;
    }
    if (rep == 2) CompareStored<Variant>(c, binomial, P, all, truth, lo2, up2, label);
  }
  EXPECT_EQ(ch.counter, 0) << label;
  EXPECT_EQ(ch.out.str(), "") << label;
}

TEST(Lattice, MatchesEnumerationForEveryVariant) {
  std::mt19937 rng(20261215);
  for (int i = 0; i < 48; ++i) {
    const bool unit = i % 2 == 0;
    const std::string tag = "case " + std::to_string(i) + (unit ? " unit" : " spaced");
    {
      const Case c = RandomCase(rng, unit, true);
      Compare<StepABinomialVariant<DoubleStoredExtendedPrecision>>(c, true, 0, rng, tag + " stepA-bin32");
      Compare<StepABinomialVariant<DoublePrecision>>(c, true, 0, rng, tag + " stepA-bin64");
      Compare<MaxAccT2BinomialVariant>(c, true, 0, rng, tag + " t2-bin");
      for (int P = 0; P <= c.K() - 2; ++P)
        Compare<ConfidenceSetVariant>(c, true, P, rng, tag + " cs-bin P=" + std::to_string(P));
    }
    {
      const Case c = RandomCase(rng, unit, false);
      Compare<StepAPoissonVariant<DoubleStoredExtendedPrecision>>(c, false, 0, rng, tag + " stepA-poi32");
      Compare<StepAPoissonVariant<DoublePrecision>>(c, false, 0, rng, tag + " stepA-poi64");
      Compare<MaxAccT2PoissonVariant>(c, false, 0, rng, tag + " t2-poi");
      for (int P = 0; P <= c.K() - 2; ++P)
        Compare<ConfidenceSetVariant>(c, false, P, rng, tag + " cs-poi P=" + std::to_string(P));
    }
  }
}

// Rows of two billion trials beside small counts: the weights of a row's counts span far more
// than the range of the exponential, so the linear sums of the max acc. t2 variants cannot hold
// the states and those are summed by their logarithms; moments and inside probabilities still
// match the enumeration.
TEST(Lattice, StatesBeyondTheLinearRangeAreSummedByTheirLogarithms) {
  const Case cases[] = {
      {{0, 1, 2, 3}, {0, 300, 600, 300}, {0, 600, 2000000000, 2000000000}},
      {{0, 1, 2, 4, 5}, {0, 200, 150, 50, 200}, {0, 400, 2000000000, 300, 2000000000}},
  };
  for (const Case& c : cases) {
    const auto all = Enumerate(c, true);
    ASSERT_FALSE(all.empty());
    const int K = c.K();
    const std::vector<long long> Sobs = SumsOf(c, c.y);
    for (int P = 0; P <= K - 2; ++P) {
      const long long skk0 = P > 0 ? Sobs[static_cast<std::size_t>(P)] : 0;
      const Truth truth = Moments(all, K, P, skk0);
      // Bounds that cut the sums near their observed values, the end pair inside.
      std::vector<int> lo2(K + 1), up2(K + 1);
      for (int k = 1; k <= K; ++k) {
        const int half = k >= K - 1 ? 1 : 40;
        lo2[k] = static_cast<int>(2 * Sobs[k] - half);
        up2[k] = static_cast<int>(2 * Sobs[k] + half + 3);
      }
      const std::string label = "K = " + std::to_string(K) + " P = " + std::to_string(P);
      if (P == 0) CompareStored<MaxAccT2BinomialVariant>(c, true, 0, all, truth, lo2, up2, label + " t2-bin");
      CompareStored<ConfidenceSetVariant>(c, true, P, all, truth, lo2, up2, label + " cs-bin");
    }
  }
}

// Hand-checked small cases: K = 3 has one target, and with positions 1, 3, 4 only even values
// of S[1] exist.
TEST(Lattice, HandCases) {
  Channels ch;
  {
    // x = 1 2 3, y = 1 1 1 (Poisson). Only (1,1,1) (weight 1) and (0,3,0) (weight 1/6) have
    // total 3 and sum of x*y 6; S[1] = y[1], so E[S1] = 1 / (7/6) = 6/7 and E[S1^2] = 6/7.
    Case c{{0, 1, 2, 3}, {0, 1, 1, 1}, {0, 0, 0, 0}};
    Engine<MaxAccT2PoissonVariant> e(3, Vec(c.x), Vec(c.y), Vec(c.n), Poisson{},
                                     GuardFpe{&ch.counter, &ch.console, &ch.file});
    platform::Vector<long double> E, V;
    ReferenceRecursion(e).ConditionalMoments(E, V);
    EXPECT_NEAR(static_cast<double>(E(1)), 6.0 / 7.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(V(1)), 6.0 / 7.0 - 36.0 / 49.0, 1e-15);
  }
  {
    // x = 1 3 4 5: S[1] = 2 * y1 is always even, so rows with odd s hold no state.
    Case c{{0, 1, 3, 4, 5}, {0, 1, 0, 2, 1}, {0, 0, 0, 0, 0}};
    Engine<StepAPoissonVariant<>> e(4, Vec(c.x), Vec(c.y), Vec(c.n), Poisson{},
                                    GuardDbl{&ch.counter, &ch.console});
    ReferenceRecursion r(e);
    r.InitFirstStage();
    const StageShape& sh = r.CurrentShape();
    ASSERT_GT(sh.rows(), 0u);
    Sum tmin = sh.lo[0], tmax = sh.hi[0];
    for (std::size_t i = 0; i < sh.rows(); ++i) tmin = std::min(tmin, sh.lo[i]), tmax = std::max(tmax, sh.hi[i]);
    std::size_t possible = 0;
    for (Sum s = sh.low; s <= sh.up; ++s)
      for (Sum t = tmin; t <= tmax; ++t) {
        const std::ptrdiff_t cell = sh.Cell(s, t);
        if (cell < 0) continue;  // not stored: never reached
        ASSERT_LT(static_cast<std::size_t>(cell), r.CurrentCells().size());
        const bool p = r.CurrentCells()[static_cast<std::size_t>(cell)].possible;
        if (s % 2 != 0) {
          EXPECT_FALSE(p) << s << "," << t;
        }
        possible += p ? 1 : 0;
      }
    EXPECT_GT(possible, 0u);
  }
}

// Rows far apart: the sums span ranges of millions, but each stage holds only the lattice
// points of its ranges; the variants still agree with the enumeration. (The pinned form keeps
// every row of its ranges, so it is left to the small cases.)
TEST(Lattice, WidelySpacedPositionsMatchEnumeration) {
  std::mt19937 rng(7151226);
  for (int i = 0; i < 12; ++i) {
    const bool unit = i % 2 == 0;
    const std::string tag = "wide case " + std::to_string(i) + (unit ? " even" : " uneven");
    {
      const Case c = RandomCase(rng, unit, true, 100003);
      Compare<StepABinomialVariant<DoubleStoredExtendedPrecision>>(c, true, 0, rng, tag + " stepA-bin32");
      Compare<StepABinomialVariant<DoublePrecision>>(c, true, 0, rng, tag + " stepA-bin64");
      Compare<MaxAccT2BinomialVariant>(c, true, 0, rng, tag + " t2-bin");
    }
    {
      const Case c = RandomCase(rng, unit, false, 100003);
      Compare<StepAPoissonVariant<DoublePrecision>>(c, false, 0, rng, tag + " stepA-poi64");
      Compare<MaxAccT2PoissonVariant>(c, false, 0, rng, tag + " t2-poi");
    }
  }
  // Near and far rows mixed: rows of every sum (row step 1) whose cells lie far apart.
  const Case mixed[] = {
      {{0, 1, 2, 20005, 20007, 60000}, {0, 1, 2, 0, 3, 1}, {0, 2, 3, 1, 4, 2}},
      {{0, -3, 19998, 19999, 50000, 50001, 50003}, {0, 2, 1, 0, 1, 2, 1}, {0, 3, 2, 2, 3, 2, 2}},
  };
  for (const Case& c : mixed) {
    Compare<StepABinomialVariant<DoubleStoredExtendedPrecision>>(c, true, 0, rng, "mixed stepA-bin32");
    Compare<StepABinomialVariant<DoublePrecision>>(c, true, 0, rng, "mixed stepA-bin64");
    Compare<StepAPoissonVariant<DoubleStoredExtendedPrecision>>(c, false, 0, rng, "mixed stepA-poi32");
    Compare<MaxAccT2PoissonVariant>(c, false, 0, rng, "mixed t2-poi");
  }
}

// Every reachable state kept, for as long as it lives (the test seam of the dropping).
struct KeepEveryState {
  bool was = DroppingOfImprobableStates();
  KeepEveryState() { DroppingOfImprobableStates() = false; }
  ~KeepEveryState() { DroppingOfImprobableStates() = was; }
};

// With every state kept, what a run's tables take is estimated before any is built, and a stage
// that would pass the limit is refused before it is built.
TEST(Lattice, TablesBeyondTheLimitAreRefused) {
  const KeepEveryState all;
  Channels ch;
  {
    // Six binomial rows 100000 apart (S[5] = 1300000): a few MiB, where a dense rectangle of
    // the ranges would take some 10^10 cells.
    Case c{{0, 100000, 200000, 300000, 400000, 500000, 600000}, {0, 1, 1, 0, 1, 2, 0}, {0, 2, 2, 2, 2, 3, 0}};
    auto e = Make<StepABinomialVariant<DoublePrecision>>::Build(c, ch, true, 0, 0);
    EXPECT_LT(e.CheckTableSizes(), std::uint64_t{256} << 20);
  }
  {
    // Rows 1 and then about 10^9 apart: some 10^9 rows of stage 2 (S[2] = y1 + 999999998 y2
    // takes every value up to 10^9 in the ranges), far beyond any machine of today.
    Case c{{0, 1, 2, 1000000000, 2000000000}, {0, 1, 0, 0, 1}, {0, 2, 2, 2, 2}};
    EXPECT_THROW((Make<StepABinomialVariant<DoublePrecision>>::Build(c, ch, true, 0, 0)), TablesTooLarge);
    EXPECT_THROW((Make<StepAPoissonVariant<>>::Build(c, ch, false, 0, 0)), std::bad_alloc);
  }
  Case c;
  c.x = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  c.y = {0, 3, 1, 4, 0, 2, 5, 1, 2};
  c.n = std::vector<int>(9, 0);
  auto e = Make<StepAPoissonVariant<DoublePrecision>>::Build(c, ch, false, 0, 0);
  const std::uint64_t estimate = e.CheckTableSizes();
  platform::Vector<double> E, V;
  ReferenceRecursion(e).ConditionalMoments(E, V);
  platform::Vector<double> lower(c.K()), upper(c.K());
  for (int k = 1; k <= c.K(); ++k) lower(k) = -1, upper(k) = 1e9;
  ReferenceRecursion(e).InsideProbability(InsideForm::TwoSided, lower, upper);
  const std::size_t peak = e.memory().peak;
  EXPECT_GE(estimate, peak);
  auto small = Make<StepAPoissonVariant<DoublePrecision>>::Build(c, ch, false, 0, 0);
  small.SetMemoryLimit(peak / 2);
  EXPECT_THROW(small.CheckTableSizes(), TablesTooLarge);
  EXPECT_THROW(ReferenceRecursion(small).ConditionalMoments(E, V), TablesTooLarge);
  EXPECT_LE(small.memory().peak, peak / 2);
}

// The advance never underflows (its terms are relative to the largest), and a transition whose
// probability falls below the range of a double is 0, not a range event.
TEST(Lattice, LargeTotalsStayFinite) {
  Channels ch;
  const int K = 4;
  Case c{{0, 1, 2, 3, 4}, {0, 100, 0, 0, 100}, {0, 0, 0, 0, 0}};
  Engine<StepAPoissonVariant<DoublePrecision>> e(K, Vec(c.x), Vec(c.y), Vec(c.n), Poisson{},
                                                 GuardDbl{&ch.counter, &ch.console});
  platform::Vector<double> E, V;
  ReferenceRecursion(e).ConditionalMoments(E, V);
  for (int j = 1; j <= K - 2; ++j) {
    EXPECT_TRUE(std::isfinite(E(j)));
    EXPECT_TRUE(std::isfinite(V(j)));
  }
  // Brute force on the same data: the log-weights reach -ln(200!), far below -708, where a sum
  // of plain exponentials would hold nothing but substitutes.
  const auto all = Enumerate(c, false);
  const Truth t = Moments(all, K, 0, 0);
  EXPECT_EQ(ch.counter, 0);
  for (int j = 1; j <= K - 2; ++j) {
    EXPECT_NEAR(E(j), t.E[j], 1e-10 * t.m2[j]);
    EXPECT_NEAR(V(j), t.V[j], 1e-10 * t.m2[j]);
  }
}

}  // namespace
}  // namespace console::lattice

namespace console::lattice {
namespace {

// The generic walk that callers use for their own per-state records: the transition
// probabilities of a reachable state sum to 1, and a third moment carried along the stages
// matches the enumeration.
struct ThirdMoment {
  std::vector<long double> prev, cur;
  std::vector<long double> result;
  int seed = 0;
  double worst_sum_error = 0;
  void BeginTarget(int j) { seed = j + 1; }
  void BeginStage(int, int, std::size_t cells) { cur.assign(cells, 0.0L); }
  void State(int, int k, const StateView<long double>& st) {
    long double total = 0, m3 = 0;
    for (const auto& pr : st.preds) {
      total += pr.T;
      const long double s = static_cast<long double>(pr.s);
      m3 += pr.T * (k == seed ? s * s * s : prev[pr.cell]);
    }
    worst_sum_error = std::max(worst_sum_error, std::fabs(static_cast<double>(total - 1)));
    cur[st.cell] = m3;
  }
  void EndStage(int, int) { prev.swap(cur); }
  void EndTarget(int j, bool reached) {
    result.resize(static_cast<std::size_t>(j) + 1);
    result[static_cast<std::size_t>(j)] = reached ? cur[0] : 0;
  }
};

TEST(Lattice, GenericWalkCarriesCallerRecords) {
  std::mt19937 rng(7);
  for (int i = 0; i < 12; ++i) {
    const bool binomial = i % 2 == 1;
    const Case c = RandomCase(rng, i % 3 == 0, binomial);
    const int K = c.K();
    Channels ch;
    auto e = Make<MaxAccT2PoissonVariant>::Build(c, ch, false, 0, 0);
    auto eb = Make<MaxAccT2BinomialVariant>::Build(c, ch, true, 0, 0);
    ThirdMoment w;
    if (binomial)
      ReferenceRecursion(eb).RunTargets(w);
    else
      ReferenceRecursion(e).RunTargets(w);
    EXPECT_LT(w.worst_sum_error, 1e-15);
    const auto all = Enumerate(c, binomial);
    for (int j = 1; j <= K - 2; ++j) {
      mpq_class W = 0, M3 = 0;
      for (const auto& o : all) {
        W += o.w;
        const long s = static_cast<long>(o.S[j]);
        M3 += o.w * s * s * s;
      }
      const double want = mpq_class(M3 / W).get_d();
      EXPECT_NEAR(static_cast<double>(w.result[static_cast<std::size_t>(j)]), want,
                  1e-12 * std::max(1.0, want))
          << "case " << i << " j " << j;
    }
  }
}

// A pin outside every range is reported, the range is pinned anyway, and no path remains.
TEST(Lattice, InconsistentPinIsReportedAndLeavesNoPath) {
  Channels ch;
  Case c{{0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 0, 0, 0}};
  auto e = Make<ConfidenceSetVariant>::Build(c, ch, false, 2, 1000000);
  EXPECT_NE(ch.out.str().find("Error!: upS0[k] < SKK0\n"), std::string::npos);
  EXPECT_NE(ch.file_text.str().find("\r\nError?,upS0[k] < SKK0\r\n"), std::string::npos);
  platform::Vector<double> lo(5, -1e300), up(5, 1e300);
  EXPECT_EQ(ReferenceRecursion(e).InsideProbability(InsideForm::TwoSided, lo, up), 0.0L);
  EXPECT_NE(ch.out.str().find("Error!: max_S2 < SKK0\n"), std::string::npos);
  // Every next range of stage 1 ends below the pin (its low end is the pin itself), so only the
  // high end of the propagated range is below SKK0.
  EXPECT_EQ(ch.out.str().find("min_S2"), std::string::npos);
}

// A pin below every range: the low ends of the next ranges are above it, their high ends reach
// it, so only "min_S2 > SKK0" is reported for the propagated range.
TEST(Lattice, PinBelowEveryRangeReportsTheLowEndOnly) {
  Channels ch;
  Case c{{0, 1, 2, 3, 4, 5}, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 0, 0, 0}};
  auto e = Make<ConfidenceSetVariant>::Build(c, ch, false, 2, -5);
  EXPECT_EQ(ch.out.str(), "Error!: lowS0[k] > SKK0\n");
  platform::Vector<double> lo(5, -1e300), up(5, 1e300);
  EXPECT_EQ(ReferenceRecursion(e).InsideProbability(InsideForm::TwoSided, lo, up), 0.0L);
  EXPECT_EQ(ch.out.str(), "Error!: lowS0[k] > SKK0\nError!: min_S2 > SKK0\n");
  EXPECT_EQ(ch.file_text.str(), "\r\nError?,lowS0[k] > SKK0\r\n\r\nError?,min_S2 > SKK0\r\n");
}

// The inside recursion asks for the transition probabilities of inside states only: a state
// outside the boundaries gets 0 without them, so their range events are neither shown nor
// counted. The double variant's transitions below e^-708 are 0, not substitutes of 1e-10 that
// would lift Fp above 1, and no range events.
TEST(Lattice, OutsideStatesRaiseNoRangeEvents) {
  Channels ch;
  const int K = 4;
  Case c{{0, 1, 2, 3, 4}, {0, 600, 0, 0, 600}, {0, 0, 0, 0, 0}};
  auto e = Make<StepAPoissonVariant<DoublePrecision>>::Build(c, ch, false, 0, 0);
  platform::Vector<double> lower(K, -1e300), upper(K, 1e300);
  EXPECT_NEAR(ReferenceRecursion(e).InsideProbability(InsideForm::Convex, lower, upper), 1.0, 1e-11);
  EXPECT_EQ(ch.counter, 0);
  EXPECT_TRUE(ch.out.str().empty());
  upper(2) = -1;  // no state of stages 2 and 3 is inside
  upper(3) = -1;
  EXPECT_EQ(ReferenceRecursion(e).InsideProbability(InsideForm::Convex, lower, upper), 0.0);
  EXPECT_EQ(ch.counter, 0);
  EXPECT_TRUE(ch.out.str().empty()) << ch.out.str().size() << " characters on the console";
}

// The kept stages give the same transitions as the stage-by-stage advance: the posterior
// marginals carried backward from the end state give every position's mean and variance, equal
// to the per-target recursion and to the enumeration.
template <class Variant>
void BackwardMarginalsMatch(const Case& c, bool binomial) {
  Channels ch;
  auto e = Make<Variant>::Build(c, ch, binomial, 0, 0);
  const int K = c.K();
  platform::Vector<typename Engine<Variant>::Real> E, V;
  ReferenceRecursion(e).ConditionalMoments(E, V);
  const Truth truth = Moments(Enumerate(c, binomial), K, 0, 0);
  e.StoreAllStages(16);
  ASSERT_TRUE(e.StoredEndReached());
  std::vector<std::vector<long double>> pi(static_cast<std::size_t>(K));
  for (int k = 1; k <= K - 1; ++k) pi[k].assign(e.StoredCells(k), 0.0L);
  pi[K - 1][0] = 1;
  for (int k = K - 1; k >= 2; --k) {
    e.StoredStates(k, [&](const typename Engine<Variant>::View& st) {
      for (const auto& pr : st.preds) pi[k - 1][pr.cell] += pi[k][st.cell] * pr.T;
    });
  }
  for (int t = 1; t <= K - 2; ++t) {
    long double m1 = 0, m2 = 0;
    e.StoredShape(t).ForEachCell([&](Sum s, Sum, std::size_t cell) {
      m1 += pi[t][cell] * s;
      m2 += pi[t][cell] * static_cast<long double>(s) * s;
    });
    const double scale = std::max(1.0, truth.m2[t]);
    EXPECT_NEAR(static_cast<double>(m1), static_cast<double>(E(t)), 1e-12 * scale) << t;
    EXPECT_NEAR(static_cast<double>(m2 - m1 * m1), truth.V[t], 1e-11 * scale) << t;
  }
  e.ReleaseStored();
}

TEST(Lattice, KeptStagesGiveTheSameTransitions) {
  std::mt19937 rng(20);
  for (int i = 0; i < 12; ++i) {
    const bool binomial = i % 2 == 0;
    const Case c = RandomCase(rng, i % 3 == 0, binomial);
    if (c.K() < 3) continue;
    SCOPED_TRACE(i);
    if (binomial) {
      BackwardMarginalsMatch<StepABinomialVariant<DoubleStoredExtendedPrecision>>(c, true);
      BackwardMarginalsMatch<StepABinomialVariant<DoublePrecision>>(c, true);
    } else {
      BackwardMarginalsMatch<StepAPoissonVariant<DoubleStoredExtendedPrecision>>(c, false);
      BackwardMarginalsMatch<StepAPoissonVariant<DoublePrecision>>(c, false);
    }
  }
}

// The kept stages' linear gathers, which share the loads of neighbouring sums, against the same
// sums formed one cell and one value at a time (ReferenceRecursion), bit for bit: several values
// with random bands of sums (a value outside its band, a row without any), random inputs spread
// over many binades (so that any change of a sum's terms or of their order shows), and kept
// cells marked unreached at random (rows whose counts do not step by one, columns with
// impossible cells).
template <class Variant, int kValues>
void GathersMatchCellByCell(const Case& c, bool binomial, int P, std::mt19937& rng, const std::string& label) {
  constexpr std::size_t n = static_cast<std::size_t>(kValues);
  Channels ch;
  const long long skk0 = P > 0 ? SumsOf(c, c.y)[static_cast<std::size_t>(P)] : 0;
  auto engine = Make<Variant>::Build(c, ch, binomial, P, skk0);
  using Real = typename Engine<Variant>::Real;
  engine.StoreAllStages(2 * n * sizeof(Real));
  ReferenceRecursion<Variant> ref(engine);
  std::bernoulli_distribution unreached(0.12), zero(0.1);
  std::uniform_real_distribution<double> mantissa(0.5, 1);
  std::uniform_int_distribution<int> binade(-40, 0);
  for (int k = 1; k <= c.K() - 1; ++k) {
    for (std::size_t cell = 0; cell < engine.StoredCells(k); ++cell) {
      if (unreached(rng)) ref.SetPossible(k, cell, false);
    }
  }
  auto random_values = [&](std::size_t cells) {
    std::vector<Real> v(n * cells);
    for (Real& x : v) x = zero(rng) ? Real(0) : std::ldexp(static_cast<Real>(mantissa(rng)), binade(rng));
    return v;
  };
  // A band of sums within lo..hi (empty now and then), the same on every call for a row.
  auto band = [](Sum lo, Sum hi, Sum s2, std::size_t v, int k, Sum& a, Sum& b) {
    std::uint64_t h = static_cast<std::uint64_t>(s2) * 0x9E3779B97F4A7C15ull ^ (v + 1) * 0xBF58476D1CE4E5B9ull ^
                      static_cast<std::uint64_t>(k);
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 32;
    const Sum span = hi - lo + 1;
    if (h % 7 == 0 || span <= 0) {
      a = 1, b = 0;
      return;
    }
    a = lo + static_cast<Sum>((h >> 8) % static_cast<std::uint64_t>(span));
    b = lo + static_cast<Sum>((h >> 24) % static_cast<std::uint64_t>(span));
    if (a > b) std::swap(a, b);
    if (h % 5 == 0) a = lo;
    if (h % 3 == 0) b = hi;
  };
  auto differing = [](const std::vector<Real>& got, const std::vector<Real>& want) {
    std::size_t d = 0;
    for (std::size_t q = 0; q < got.size(); ++q) d += !(got[q] == want[q] && std::signbit(got[q]) == std::signbit(want[q]));
    return d;
  };
  for (int k = c.K() - 1; k >= 2; --k) {
    const std::pair<Sum, Sum> t_range = SecondSumRange(engine.StoredShape(k));
    const StageShape& psh = engine.StoredShape(k - 1);
    if constexpr (kValues <= 4) {
      const std::vector<Real> in = random_values(engine.StoredCells(k));
      std::vector<Real> got(n * engine.StoredCells(k - 1), Real(0)), want = got;
      auto bands = [&](Sum s2, typename Engine<Variant>::template BackwardBands<kValues>& b) {
        for (std::size_t v = 0; v < n; ++v) band(t_range.first, t_range.second, s2, v, k, b.t_lo[v], b.t_hi[v]);
        if (kValues > 1) b.t_lo[0] = t_range.first, b.t_hi[0] = t_range.second;
        return s2 % 11 != 3;
      };
      engine.template StoredBackward<kValues>(k, in.data(), got.data(), bands);
      ref.template CellByCellBackward<kValues>(k, in.data(), want.data(), bands);
      EXPECT_EQ(differing(got, want), 0u) << label << " backward k=" << k;
    }
    {
      const std::vector<Real> in = random_values(engine.StoredCells(k - 1));
      std::vector<Real> got(n * engine.StoredCells(k), Real(0)), want = got;
      auto bands = [&](Sum s2, typename Engine<Variant>::template ForwardBands<kValues>& b) {
        for (std::size_t v = 0; v < n; ++v) {
          band(psh.low, psh.up, s2, v + 8, k, b.s_lo[v], b.s_hi[v]);
          band(t_range.first, t_range.second, s2, v, k, b.t_lo[v], b.t_hi[v]);
          if (v % 2 == 1) b.s_lo[v] = b.s_lo[v - 1], b.s_hi[v] = b.s_hi[v - 1];  // values that share a band
        }
        return s2 % 11 != 3;
      };
      engine.template StoredForward<kValues>(k, in.data(), got.data(), bands);
      ref.template StateByStateForward<kValues>(k, in.data(), want.data(), bands);
      EXPECT_EQ(differing(got, want), 0u) << label << " forward k=" << k;
    }
  }
}

TEST(Lattice, GathersSumAsCellByCell) {
  std::mt19937 rng(20261216);
  // Rows of several trials or counts, so that a state's window spans several entries and an
  // entry's states several states.
  auto make = [&](int K, bool binomial, bool unit) {
    Case c;
    c.x.assign(K + 1, 0);
    c.y.assign(K + 1, 0);
    c.n.assign(K + 1, 0);
    std::uniform_int_distribution<int> gap(1, 3), trials(3, 9), count(0, 4);
    for (int k = 1, pos = 0; k <= K; ++k) {
      c.x[k] = pos;
      pos += unit ? 1 : gap(rng);
      c.n[k] = binomial ? trials(rng) : 0;
      c.y[k] = binomial ? std::uniform_int_distribution<int>(0, c.n[k])(rng) : count(rng);
    }
    return c;
  };
  for (int i = 0; i < 6; ++i) {
    const bool unit = i % 3 != 2;
    const std::string tag = "case " + std::to_string(i);
    const Case b = make(9 + i % 3, true, unit), p = make(8 + i % 3, false, unit);
    GathersMatchCellByCell<MaxAccT2BinomialVariant, 1>(b, true, 0, rng, tag + " t2-bin");
    GathersMatchCellByCell<MaxAccT2BinomialVariant, 3>(b, true, 0, rng, tag + " t2-bin");
    GathersMatchCellByCell<MaxAccT2PoissonVariant, 1>(p, false, 0, rng, tag + " t2-poi");
    GathersMatchCellByCell<MaxAccT2PoissonVariant, 3>(p, false, 0, rng, tag + " t2-poi");
    GathersMatchCellByCell<ConfidenceSetVariant, 4>(b, true, 3, rng, tag + " cs-bin");
    GathersMatchCellByCell<ConfidenceSetVariant, 4>(p, false, 4, rng, tag + " cs-poi");
  }
  // The forward gather's six values (the confidence set's q and alpha of three forms).
  const Case b = make(10, true, true), p = make(9, false, true);
  GathersMatchCellByCell<ConfidenceSetVariant, 6>(b, true, 4, rng, "cs-bin six");
  GathersMatchCellByCell<ConfidenceSetVariant, 6>(p, false, 3, rng, "cs-poi six");
}

// Rows of millions of trials: the weights are relative to each row's ln n!, so the means and
// variances keep their digits (ln n! alone is about 2.7e8 here, and its rounding was the size of
// the differences that make the probabilities).
TEST(Lattice, LargeTrialsKeepTheirDigits) {
  Channels ch;
  Case c{{0, 0, 1, 3, 8, 14}, {0, 48, 38, 5, 1, 1}, {0, 17114000, 14502000, 793000, 127000, 38000}};
  const Truth truth = Moments(Enumerate(c, true), c.K(), 0, 0);
  auto d = Make<StepABinomialVariant<DoublePrecision>>::Build(c, ch, true, 0, 0);
  platform::Vector<double> E, V;
  ReferenceRecursion(d).ConditionalMoments(E, V);
  for (int t = 1; t <= c.K() - 2; ++t) {
    EXPECT_NEAR(E(t), truth.E[t], 1e-11 * truth.E[t]) << t;
    EXPECT_NEAR(V(t), truth.V[t], 1e-7 * truth.V[t]) << t;
  }
}

// Only the tables of live stages are held: nothing is left when a computation ends, and the
// peak stays within three log-probability tables and two work tables of the widest stage.
TEST(Lattice, TablesAreReleasedAndBounded) {
  Channels ch;
  Case c;
  c.x = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  c.y = {0, 3, 1, 4, 0, 2, 5, 1, 2};
  c.n = std::vector<int>(9, 0);
  auto e = Make<StepAPoissonVariant<DoublePrecision>>::Build(c, ch, false, 0, 0);
  const std::size_t base = e.memory().live;
  platform::Vector<double> E, V;
  ReferenceRecursion(e).ConditionalMoments(E, V);
  EXPECT_EQ(e.memory().live, base);
  std::size_t widest = 0;
  ReferenceRecursion r(e);
  r.InitFirstStage();
  widest = r.CurrentCells().size();
  r.ShiftStage();
  for (int k = 2; k <= c.K() - 1; ++k) {
    r.AdvanceStage(k);
    widest = std::max(widest, r.CurrentCells().size());
    r.ShiftStage();
  }
  const std::size_t bound = base + widest * (3 * sizeof(p_type<double>) + 2 * sizeof(moment_type<double>)) +
                            3 * 64 * 1024;  // the row bounds of the live shapes
  EXPECT_LE(e.memory().peak, bound);
  EXPECT_GT(widest, 10u);
}

}  // namespace
}  // namespace console::lattice

namespace console::lattice {
namespace {

// Data whose lattices hold many improbable states.
Case ImprobableBinomial() {
  return {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 9, 12, 8, 15, 14, 11, 16, 18, 13, 19, 17, 21},
          {0, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};
}
Case ImprobablePoisson() {
  return {{0, 1, 2, 4, 5, 7, 8, 9, 11, 12, 14}, {0, 14, 9, 17, 12, 20, 15, 22, 18, 25, 21}, std::vector<int>(11, 0)};
}

// On data whose lattice holds many improbable states, StoreAllStages drops some, and what the
// kept stages give is what the full lattice gives: the moments of every sum and an inside
// probability, against the stage-by-stage reference recursion on an engine that keeps every
// state. At the default cut the first pass meets the bound; at a cut of 2^-4 of each stage's
// largest weight it does not, and the pass is done again with cuts from the bound; so too with log
// sums when the terms left out of the states' sums reach above the cut.
TEST(Lattice, DroppedStatesLeaveMomentsAndInsideProbabilities) {
  Channels ch;
  const Case binomial = ImprobableBinomial(), poisson = ImprobablePoisson();
  auto check = [&](auto kept, auto& full, const Case& c, long double log_cut, int passes,
                   long double log_term_margin = 16 * detail::kLn2) {
    SCOPED_TRACE("pass " + std::to_string(passes));
    if (log_cut < 0) kept.SetStageCut(log_cut);
    kept.SetTermMargin(log_term_margin);
    kept.StoreAllStages(16);
    ASSERT_EQ(kept.LastDrop().passes, passes);
    EXPECT_LT(kept.LastDrop().kept_cells, kept.LastDrop().computed_cells);
    EXPECT_LT(kept.LastDrop().log_bound, kLogDropBound);
    std::vector<long double> E(static_cast<std::size_t>(c.K()) + 1), V(E);
    CentredMomentsBackward<Normalisation::Sum>(
        kept, [](int) {}, [&](int t, const StageShape&, const auto&, const auto& m) {
          E[static_cast<std::size_t>(t)] = static_cast<long double>(kept.S(t)) + m.d;
          V[static_cast<std::size_t>(t)] = m.v;
        });
    using Real = typename std::remove_reference_t<decltype(full)>::Real;
    platform::Vector<Real> rE, rV;
    ReferenceRecursion(full).ConditionalMoments(rE, rV);
    for (int t = 1; t <= c.K() - 2; ++t) {
      EXPECT_NEAR(E[static_cast<std::size_t>(t)], rE(t), 1e-10L * std::fabs(rE(t))) << t;
      EXPECT_NEAR(V[static_cast<std::size_t>(t)], rV(t), 1e-9L * rV(t)) << t;
    }
    // Every sum within 1.5 standard deviations of its mean.
    platform::Vector<Real> lower(c.K()), upper(c.K());
    for (int t = 1; t <= c.K(); ++t) {
      const Real sd = t <= c.K() - 2 ? std::sqrt(rV(t)) : 0;
      lower(t) = t <= c.K() - 2 ? rE(t) - 1.5L * sd : -1e30L;
      upper(t) = t <= c.K() - 2 ? rE(t) + 1.5L * sd : 1e30L;
    }
    const Real fp = kept.StoredInsideProbability(InsideForm::TwoSided, lower, upper, {});
    const Real ref = ReferenceRecursion(full).InsideProbability(InsideForm::TwoSided, lower, upper);
    EXPECT_NEAR(fp, ref, 1e-14L);
    EXPECT_GT(ref, 0.01L);
  };
  {
    SCOPED_TRACE("binomial");
    auto full = Make<MaxAccT2BinomialVariant>::Build(binomial, ch, true, 0, 0);
    check(Make<MaxAccT2BinomialVariant>::Build(binomial, ch, true, 0, 0), full, binomial, 0, 1);
    check(Make<MaxAccT2BinomialVariant>::Build(binomial, ch, true, 0, 0), full, binomial, -4 * detail::kLn2, 2);
  }
  {
    SCOPED_TRACE("poisson");
    auto full = Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0);
    check(Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0), full, poisson, 0, 1);
    check(Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0), full, poisson,
          -4 * detail::kLn2, 2);
    // With log sums the terms left out count in the bound: a margin that leaves out terms far
    // above the cut leaves a first pass above the bound, and the pass is done again.
    check(Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0), full, poisson, 0, 2, -30);
  }
  {
    SCOPED_TRACE("binomial, log sums");
    auto full = Make<MaxAccT2BinomialVariant>::Build(binomial, ch, true, 0, 0);
    check(Make<StepABinomialVariant<>>::Build(binomial, ch, true, 0, 0), full, binomial, 0, 1);
    check(Make<StepABinomialVariant<>>::Build(binomial, ch, true, 0, 0), full, binomial, 0, 2, -30);
  }
}

// With log sums the first pass sums neither the states that Prune drops nor the terms far below
// their stage's cut, and the sweeps over the kept stages list for each state the transitions its
// stored value was summed from: they sum to 1 up to the rounding of their exponentials (with the
// terms left out they would sum to 1 + 1e-11 in some states here). The data hold both kinds of
// states: those whose sum took every candidate (read without a floor) and those whose sum left
// some out.
TEST(Lattice, TransitionsOfAKeptStateAreThoseItsSumWasFormedFrom) {
  Channels ch;
  const Case binomial = ImprobableBinomial(), poisson = ImprobablePoisson();
  auto check = [](auto e) {
    e.StoreAllStages(16);
    ASSERT_EQ(e.LastDrop().passes, 1);
    EXPECT_LT(e.LastDrop().summed_cells, e.LastDrop().computed_cells);
    EXPECT_LT(e.LastDrop().summed_terms, e.LastDrop().window_terms);
    EXPECT_LT(e.LastDrop().log_bound, kLogDropBound);
    long double worst = 0;
    std::size_t states = 0, every_term = 0;
    for (int k = 2; k <= e.K() - 1; ++k) {
      e.StoredStates(k, [&](const auto& st) {
        long double sum = 0;
        for (const auto& pr : st.preds) sum += static_cast<long double>(pr.T);
        worst = std::max(worst, std::fabs(sum - 1));
        ++states;
        every_term += e.StoredCell(k, st.cell).every_term ? 1 : 0;
      });
    }
    EXPECT_GT(states, 1000u);
    EXPECT_GT(every_term, 0u);
    EXPECT_LT(every_term, states);
    EXPECT_LT(worst, 1e-13L);
  };
  {
    SCOPED_TRACE("binomial");
    check(Make<StepABinomialVariant<>>::Build(binomial, ch, true, 0, 0));
    check(Make<StepABinomialVariant<DoublePrecision>>::Build(binomial, ch, true, 0, 0));
  }
  {
    // The states not summed count in the bound at least as Prune counts them: their bound is
    // at least their tilted weight. Against the linear sums at the same cut and with the same
    // backward bound, which sum every state and leave Prune to drop it.
    SCOPED_TRACE("bound");
    auto log = Make<StepABinomialVariant<>>::Build(binomial, ch, true, 0, 0);
    auto linear = Make<MaxAccT2BinomialVariant>::Build(binomial, ch, true, 0, 0);
    log.SetJointBound(false);
    linear.SetStageCut(DefaultLogStageCut<double>());
    log.StoreAllStages(16);
    linear.StoreAllStages(16);
    ASSERT_EQ(log.LastDrop().passes, 1);
    ASSERT_EQ(linear.LastDrop().passes, 1);
    EXPECT_EQ(log.LastDrop().kept_cells, linear.LastDrop().kept_cells);
    EXPECT_GE(log.LastDrop().log_bound, linear.LastDrop().log_bound - 1e-3L);
  }
  {
    SCOPED_TRACE("poisson");
    check(Make<StepAPoissonVariant<>>::Build(poisson, ch, false, 0, 0));
    check(Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0));
  }
}

// A check on the improbable data in the four step-A variants (both models, both precisions).
template <class Check>
void OnStepAVariants(Check&& check) {
  Channels ch;
  const Case binomial = ImprobableBinomial(), poisson = ImprobablePoisson();
  check(Make<StepABinomialVariant<>>::Build(binomial, ch, true, 0, 0));
  check(Make<StepABinomialVariant<DoublePrecision>>::Build(binomial, ch, true, 0, 0));
  check(Make<StepAPoissonVariant<>>::Build(poisson, ch, false, 0, 0));
  check(Make<StepAPoissonVariant<DoublePrecision>>::Build(poisson, ch, false, 0, 0));
}

// fn(k, state, i) for every kept state of stages 2..K-1, read from the kept tables, i counting
// them in cell order; returns their number.
template <class E, class Fn>
std::size_t ForKeptStates(E& e, Fn&& fn) {
  std::size_t i = 0;
  for (int k = 2; k <= e.K() - 1; ++k) {
    e.StoredStates(k, [&](const typename E::View& st) { fn(k, st, i++); });
  }
  return i;
}

// The number of kept states whose transitions, read again, differ from those `before` lists for
// them in cell order (entry for entry, bit for bit); a state more or less than `before` lists
// counts as one that differs.
template <class E, class P>
std::size_t ReadsThatDiffer(E& e, const std::vector<std::vector<P>>& before) {
  std::size_t differ = 0;
  const std::size_t states = ForKeptStates(e, [&](int, const typename E::View& st, std::size_t i) {
    if (i >= before.size()) return;
    const auto& was = before[i];
    bool same = was.size() == st.preds.size();
    for (std::size_t q = 0; same && q < was.size(); ++q) {
      same = was[q].cell == st.preds[q].cell && was[q].s == st.preds[q].s && was[q].T == st.preds[q].T;
    }
    differ += same ? 0 : 1;
  });
  return differ + (states > before.size() ? states - before.size() : before.size() - states);
}

// A kept state whose store left out a term carries its floor in its cell, rounded: the band the
// cell gives holds the floor itself, and a term within the band is decided by the floor itself.
// With each such cell's rounded floor moved onto its least kept term, or onto its largest left-out
// term (found by reading the state as if its store had taken every term), every state reads the
// same transitions as before, bit for bit.
TEST(Lattice, TermFloorOfAKeptCellDecidesAsTheFloorItself) {
  auto check = [](auto e, bool onto_left_out) {
    using E = decltype(e);
    e.StoreAllStages(16);
    ASSERT_EQ(e.LastDrop().passes, 1);
    ReferenceRecursion r(e);
    std::vector<std::vector<Predecessor<typename E::Transition>>> before;
    std::vector<bool> floored;
    std::size_t outside = 0;
    ForKeptStates(e, [&](int k, const typename E::View& st, std::size_t) {
      before.emplace_back(st.preds.begin(), st.preds.end());
      auto& cell = r.StoredCell(k, st.cell);
      floored.push_back(!cell.every_term && !st.preds.empty());
      if (!floored.back()) return;
      const auto f = r.TermFloor(k, st.s2, st.t);
      const auto [lo, hi] = r.TermFloorBand(k, st.s2, st.t, st.cell);
      outside += lo <= f && f <= hi && lo < hi ? 0 : 1;
      cell.every_term = true;
    });
    EXPECT_GT(std::count(floored.begin(), floored.end(), true), 100);
    EXPECT_EQ(outside, 0u);
    // each floored state's least kept and largest left-out transitions (0: none), the latter
    // among the transitions it has with every term
    std::size_t moved = 0;
    ForKeptStates(e, [&](int k, const typename E::View& st, std::size_t i) {
      if (!floored[i]) return;
      auto& cell = r.StoredCell(k, st.cell);
      cell.every_term = false;
      double least = 1, left_out = 0;
      for (const auto& pr : before[i]) least = std::min(least, static_cast<double>(pr.T));
      for (const auto& pr : st.preds) {
        bool kept = false;
        for (const auto& was : before[i]) kept = kept || (was.cell == pr.cell && was.s == pr.s);
        if (!kept) left_out = std::max(left_out, static_cast<double>(pr.T));
      }
      // the floor less the state's log-probability is the chosen term's exponent
      const double onto = onto_left_out ? left_out : least;
      if (!(onto > 0)) return;
      cell.floor_less_p = static_cast<float>(std::log(onto));
      ++moved;
    });
    EXPECT_GT(moved, 100u);
    EXPECT_EQ(ReadsThatDiffer(e, before), 0u);
  };
  for (const bool onto_left_out : {false, true}) {
    SCOPED_TRACE(onto_left_out ? "onto the largest left-out term" : "onto the least kept term");
    OnStepAVariants([&](auto e) { check(std::move(e), onto_left_out); });
  }
}

// The transitions of the kept stages are those formed from the two cells of each (the previous
// cell's log-probability plus the count's log-weight less the state's, exponentiated by the
// variant's guard), bit for bit: in the 80-bit step-A builds each is the exponential of a double
// and is handed out as a double, the exponent rounded once from its 80-bit value.
static_assert(std::is_same_v<Engine<StepABinomialVariant<>>::Transition, double>);
static_assert(std::is_same_v<Engine<StepAPoissonVariant<>>::Transition, double>);
static_assert(std::is_same_v<Engine<MaxAccT2BinomialVariant>::Transition, long double>);
static_assert(std::is_same_v<Engine<ConfidenceSetVariant>::Transition, long double>);
TEST(Lattice, KeptTransitionsAreThoseOfTheirTwoCells) {
  KeepEveryState keep;
  auto check = [](auto e) {
    using E = decltype(e);
    e.StoreAllStages(16);
    ASSERT_TRUE(e.StoredEndReached());
    ReferenceRecursion r(e);
    r.InitFirstStage();
    r.ShiftStage();
    std::size_t transitions = 0, differ = 0;
    for (int k = 2; k <= e.K() - 1; ++k) {
      r.AdvanceStage(k);
      e.StoredStates(k, [&](const typename E::View& st) {
        for (const auto& pr : st.preds) {
          const auto want = static_cast<typename E::Transition>(r.TransitionProb(k, pr.s, st.s2, st.t));
          differ += pr.T == want ? 0 : 1;
          ++transitions;
        }
      });
      r.ShiftStage();
    }
    EXPECT_GT(transitions, 1000u);
    EXPECT_EQ(differ, 0u);
  };
  OnStepAVariants(check);
}

// The store pass sums the states of linear sums two neighbours of a row at a time, each state's
// terms in its own order, and a column's impossible entries add +0: every kept state's
// log-probability and scale (1 over its linear sum) are those of the sweep that sums each state
// alone and skips those entries, bit for bit, and with every state kept both reach the same
// states. The data leave impossible entries inside the windows: positions whose gaps share no
// divisor with the one before (the entries between the rows of the previous stage hold no
// cell), positions far apart, unreached cells and cells dropped by the cuts; both models, the
// pinned sum, and states summed by their logarithms.
TEST(Lattice, StorePassSumsEachStateAsAlone) {
  Channels ch;
  auto check = [](auto e, const std::string& label, std::size_t least_linear, bool by_logs) {
    using E = decltype(e);
    e.StoreAllStages(16);
    ASSERT_TRUE(e.StoredEndReached()) << label;
    const bool every = e.LastDrop().passes == 0;  // every state kept
    ReferenceRecursion r(e);
    std::size_t linear = 0, logs = 0, differ = 0, unmatched = 0;
    for (int k = 2; k <= e.K() - 1; ++k) {
      r.AdvanceFromKept(k);
      const StageShape& alone = r.CurrentShape();
      std::size_t kept_states = 0, alone_states = 0;
      e.StoredShape(k).ForEachCell([&](Sum s2, Sum t, std::size_t cell) {
        const typename E::Cell& kept = e.StoredCell(k, cell);
        if (!kept.possible) return;
        ++kept_states;
        const std::ptrdiff_t c = alone.Cell(s2, t);
        const bool same = c >= 0 && r.CurrentCells()[static_cast<std::size_t>(c)].possible &&
                          SameBits(kept.p, r.CurrentCells()[static_cast<std::size_t>(c)].p) &&
                          SameBits(r.KeptScales(k)[cell], r.CurrentScales()[static_cast<std::size_t>(c)]);
        differ += same ? 0 : 1;
        (r.KeptScales(k)[cell] > 0 ? linear : logs) += 1;
      });
      for (const auto& cell : r.CurrentCells()) alone_states += cell.possible ? 1 : 0;
      if (every && alone_states != kept_states) ++unmatched;
    }
    EXPECT_GE(linear, least_linear) << label;
    EXPECT_GE(logs, by_logs ? 1u : 0u) << label;
    EXPECT_EQ(differ, 0u) << label;
    EXPECT_EQ(unmatched, 0u) << label;
  };
  const Case cases[] = {
      {{0, 3, 5, 6, 8, 11, 12, 14, 17, 18, 20, 23, 24}, {0, 7, 12, 5, 14, 9, 11, 16, 8, 13, 19, 10, 15},
       {0, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24}},
      {{0, 2, 5, 7, 8, 11, 13, 14, 17, 19}, {0, 3, 9, 4, 12, 6, 10, 15, 7, 13}, {0, 20, 20, 20, 20, 20, 20, 20, 20, 20}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 4, 1, 3, 0, 3, 1, 4}, {0, 6, 6, 6, 6, 6, 6, 6}},
      {{0, 0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}, {0, 0, 0, 3, 2, 2, 1, 4, 1}, {0, 3, 2, 5, 4, 3, 2, 6, 2}},
  };
  for (const bool dropping : {true, false}) {
    const bool was = DroppingOfImprobableStates();
    DroppingOfImprobableStates() = dropping;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      const std::string label = "case " + std::to_string(i) + (dropping ? " dropping" : " every state");
      const long long skk0 = SumsOf(c, c.y)[3];
      check(Make<MaxAccT2BinomialVariant>::Build(c, ch, true, 0, 0), label + " binomial", 30, false);
      check(Make<MaxAccT2PoissonVariant>::Build(c, ch, false, 0, 0), label + " Poisson", 30, false);
      check(Make<ConfidenceSetVariant>::Build(c, ch, true, 3, skk0), label + " pinned binomial", 30, false);
      check(Make<ConfidenceSetVariant>::Build(c, ch, false, 3, skk0), label + " pinned Poisson", 30, false);
    }
    const Case wide{{0, 1, 2, 4, 5}, {0, 200, 150, 50, 200}, {0, 400, 2000000000, 300, 2000000000}};
    check(Make<MaxAccT2BinomialVariant>::Build(wide, ch, true, 0, 0), "by logarithms", 5, true);
    // States summed by their logarithms whose windows hold impossible cells: those add no term.
    const Case gaps{{0, 1, 3, 6, 7, 8, 11},
                    {0, 0, 15, 5, 82, 203, 269},
                    {0, 145, 2000000000, 163, 2000000000, 2000000000, 270}};
    check(Make<MaxAccT2BinomialVariant>::Build(gaps, ch, true, 0, 0), "by logarithms, impossible entries", 5, true);
    DroppingOfImprobableStates() = was;
  }
}

}  // namespace
}  // namespace console::lattice

namespace console::lattice {
namespace {

// ln q_j(y) of a row under the tilt: binomial(n, 1/(1+e^-eta)) or Poisson(e^eta), from lgamma.
long double LogRowProbability(bool binomial, long double eta, int n, int y) {
  if (binomial) {
    const long double softplus = eta > 0 ? eta + std::log1p(std::exp(-eta)) : std::log1p(std::exp(eta));
    return std::lgamma(n + 1.0L) - std::lgamma(y + 1.0L) - std::lgamma(n - y + 1.0L) + y * eta - n * softplus;
  }
  return y * eta - std::exp(eta) - std::lgamma(y + 1.0L);
}

// For every stage k, the exact joint distribution under the tilted rows k+2..K of their total R
// and of T = sum (x_K - x_j) y_j, by convolution over the rows (keyed by (R, T)); every state
// (s, t) of the stage with such R and T has that probability as its backward weight. The bound
// must lie above it for every state, and the Chernoff bound alone above it too; somewhere it must
// also lie below both exact marginals (the joint bound is in effect).
template <class Variant>
void CheckReachBound(const Case& c, bool binomial, int P, const std::string& label, int& tighter) {
  const int K = c.K();
  const long long skk0 = P > 0 ? SumsOf(c, c.y)[static_cast<std::size_t>(P)] : 0;
  Channels ch;
  auto engine = Make<Variant>::Build(c, ch, binomial, P, skk0);
  ReferenceRecursion<Variant> ref(engine);
  ref.FitReachBounds();
  long long total = 0;
  for (int k = 1; k <= K; ++k) total += c.y[k];
  const std::vector<long long> S = SumsOf(c, c.y);
  std::map<std::pair<long long, long long>, long double> joint{{{0, 0}, 1.0L}};
  for (int k = K - 1; k >= 1; --k) {
    const int r = k + 2;
    if (r <= K) {  // add row r
      std::map<std::pair<long long, long long>, long double> next;
      const long double eta = static_cast<long double>(ref.NaturalParameter(r));
      const long long cr = c.x[K] - c.x[r];
      for (const auto& [rt, pr] : joint) {
        const long long top = binomial ? std::min<long long>(c.n[r], total - rt.first) : total - rt.first;
        for (int y = 0; y <= top; ++y)
          next[{rt.first + y, rt.second + cr * y}] += pr * std::exp(LogRowProbability(binomial, eta, c.n[r], y));
      }
      joint.swap(next);
    }
    std::map<long long, long double> mR, mT;
    for (const auto& [rt, pr] : joint) mR[rt.first] += pr, mT[rt.second] += pr;
    for (const auto& [rt, pr] : joint) {
      const long long Y = total - rt.first;
      const long long t = S[K - 1] - rt.second - (k + 2 <= K ? c.x[K] - c.x[k + 2] : -1) * Y;
      const long long s = t - ((k + 2 <= K ? c.x[k + 2] : c.x[K] + 1) - c.x[k + 1]) * Y;
      if (s < 0 || t < 0) continue;  // no state of the stage
      const long double exact = std::log(pr);
      // the reference's own rounding (long double), far below the slack the bounds add for theirs
      const long double tol = 1e-15L * (1 + std::fabs(exact));
      const long double bound = static_cast<long double>(ref.LogReachBound(k, s, t));
      EXPECT_GE(bound, exact - tol) << label << " stage " << k << " R " << rt.first << " T " << rt.second;
      if (r <= K) {
        const long double alone = ref.LogJointBound(r, rt.first, rt.second);
        EXPECT_GE(alone, exact - tol) << label << " joint, stage " << k << " R " << rt.first << " T " << rt.second;
        if (bound < std::min(std::log(mR[rt.first]), std::log(mT[rt.second])) - 0.5L) ++tighter;
      }
    }
  }
  EXPECT_EQ(ch.counter, 0) << label;
}

// The bound on the backward weight of every state of every stage lies above the exact backward
// weight (both models, gaps, offsets, positions far apart, pinned sums), and the joint bound
// makes it tighter than either marginal.
TEST(Lattice, ReachBoundLiesAboveTheExactBackwardWeight) {
  std::mt19937 rng(20261216);
  int tighter = 0;
  for (int i = 0; i < 40; ++i) {
    const bool unit = i % 2 == 0;
    const int stretch = i % 5 == 4 ? 1000003 : 1;
    const std::string tag = "case " + std::to_string(i);
    std::uniform_int_distribution<int> Kd(5, 8);
    Case b = RandomCase(rng, unit, true, stretch), p = RandomCase(rng, unit, false, stretch);
    for (Case* c : {&b, &p}) {
      // more rows and counts than the enumeration's cases
      while (c->K() < Kd(rng)) {
        c->x.push_back(c->x.back() + (unit ? 1 : 1 + static_cast<int>(rng() % 3)) * stretch);
        c->n.push_back(1 + static_cast<int>(rng() % 6));
        c->y.push_back(static_cast<int>(rng() % (c == &b ? c->n.back() + 1 : 5)));
      }
    }
    CheckReachBound<StepABinomialVariant<DoublePrecision>>(b, true, 0, tag + " stepA-bin", tighter);
    CheckReachBound<MaxAccT2BinomialVariant>(b, true, 0, tag + " t2-bin", tighter);
    CheckReachBound<StepAPoissonVariant<DoublePrecision>>(p, false, 0, tag + " stepA-poi", tighter);
    CheckReachBound<MaxAccT2PoissonVariant>(p, false, 0, tag + " t2-poi", tighter);
    if (stretch == 1) {
      for (int P = 1; P <= b.K() - 2; P += 2)
        CheckReachBound<ConfidenceSetVariant>(b, true, P, tag + " cs-bin P=" + std::to_string(P), tighter);
      for (int P = 1; P <= p.K() - 2; P += 2)
        CheckReachBound<ConfidenceSetVariant>(p, false, P, tag + " cs-poi P=" + std::to_string(P), tighter);
    }
  }
  EXPECT_GT(tighter, 0);
}

// The grid index of a whitened coordinate is std::lround's nearest integer (halves away from
// zero) shifted by the half width, clamped to the grid.
TEST(Lattice, GridIndexRoundsAsLround) {
  const double below_half = std::nextafter(0.5, 0.0);
  const std::vector<double> us = {0.0, -0.0, 0.5, -0.5, below_half, -below_half, 1.5, -1.5, 2.5, -2.5,
                                  std::nextafter(2.5, 3.0), std::nextafter(-2.5, -3.0), 15.4, 15.5,
                                  -15.5, std::nextafter(16.0, 0.0), -std::nextafter(16.0, 0.0), 7.25, -7.75};
  for (const double u : us) EXPECT_EQ(detail::GridIndex(u, 16), std::lround(u) + 16) << u;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const double u : {-16.0, -17.5, -inf, nan}) EXPECT_EQ(detail::GridIndex(u, 16), 0) << u;
  for (const double u : {16.0, 16.5, inf}) EXPECT_EQ(detail::GridIndex(u, 16), 32) << u;
}

// The descent that defines the joint bound, written out: from the nearest grid point, up to
// eight moves to the first of the smallest of the four neighbours (i-1, i+1, j-1, j+1) while it
// is smaller.
double DescentOfGrid(const detail::ChernoffGrid& g, long long R, long long T) {
  const double dR = static_cast<double>(R), dT = static_cast<double>(T);
  const double w1 = (dR - g.mean_R) * g.inv_l11;
  const double w2 = (dT - g.mean_T - g.l21 * w1) * g.inv_l22;
  auto index = [&g](double u) {
    if (!(u > -g.half)) return 0;
    if (!(u < g.half)) return 2 * g.half;
    return static_cast<int>(std::lround(u)) + g.half;
  };
  const int rows = 2 * g.half + 1, cols = g.width_j;
  auto f = [&](int a, int b) {
    const detail::ChernoffPoint& p = g.points[static_cast<std::size_t>(a * cols + b)];
    return p.log_mgf - p.l1 * dR - p.l2 * dT;
  };
  int i = index(w1 * g.inv_step), j = cols > 1 ? index(w2 * g.inv_step) : 0;
  double best = f(i, j);
  for (int move = 0; move < 8; ++move) {
    const int di[4] = {-1, 1, 0, 0}, dj[4] = {0, 0, -1, 1};
    int bi = i, bj = j;
    double b = best;
    for (int q = 0; q < 4; ++q) {
      const int a = i + di[q], c = j + dj[q];
      if (a < 0 || a >= rows || c < 0 || c >= cols) continue;
      if (f(a, c) < b) b = f(a, c), bi = a, bj = c;
    }
    if (bi == i && bj == j) break;
    i = bi, j = bj, best = b;
  }
  return best;
}

// Compares the joint bound of every stage of case c with the descent, at remaining totals and
// weighted sums near and far from the grid's centre (whitened offsets up to 30: the descent then
// runs out of moves or stops at the grid's edge).
template <class Variant>
void CompareJointBounds(const Case& c, bool binomial, std::mt19937& rng, const std::string& label,
                        std::size_t& compared, std::size_t& far) {
  Channels ch;
  auto engine = Make<Variant>::Build(c, ch, binomial, 0, 0);
  ReferenceRecursion<Variant> ref(engine);
  ref.FitReachBounds();
  std::uniform_real_distribution<double> offset(-30, 30);
  for (int r = 3; r <= c.K(); ++r) {
    const detail::ChernoffGrid& g = ref.JointGrid(r);
    if (g.points.empty()) continue;
    for (int q = 0; q < 400; ++q) {
      const double u1 = offset(rng), u2 = offset(rng);
      const long long R = std::llround(g.mean_R + u1 / g.inv_l11);
      const long long T =
          std::llround(g.mean_T + (g.inv_l22 > 0 ? (g.l21 * u1 + u2 / g.inv_l22) : g.l21 * u1));
      const double want = DescentOfGrid(g, R, T), got = ref.LogJointBound(r, R, T);
      EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << label << " r " << r << " R " << R << " T " << T;
      ++compared;
      if (std::fabs(u1) > 20 || std::fabs(u2) > 20) ++far;
    }
  }
}

// The joint bound is the descent's value bit for bit (both models, gaps, positions far apart).
TEST(Lattice, JointBoundIsTheDescentFromTheNearestGridPoint) {
  std::mt19937 rng(20261217);
  std::size_t compared = 0, moved_far = 0;
  for (int i = 0; i < 12; ++i) {
    const bool binomial = i % 2 == 0;
    Case c = RandomCase(rng, i % 3 != 0, binomial, i % 4 == 3 ? 1000003 : 1);
    while (c.K() < 9) {
      c.x.push_back(c.x.back() + (1 + static_cast<int>(rng() % 2)) * (i % 4 == 3 ? 1000003 : 1));
      c.n.push_back(binomial ? 2 + static_cast<int>(rng() % 8) : 0);
      c.y.push_back(static_cast<int>(rng() % (binomial ? c.n.back() + 1 : 6)));
    }
    const std::string label = "case " + std::to_string(i);
    if (binomial) {
      CompareJointBounds<StepABinomialVariant<DoublePrecision>>(c, true, rng, label, compared, moved_far);
    } else {
      CompareJointBounds<StepAPoissonVariant<DoublePrecision>>(c, false, rng, label, compared, moved_far);
    }
  }
  EXPECT_GT(compared, 10000u);
  EXPECT_GT(moved_far, 100u);
}

}  // namespace
}  // namespace console::lattice
