// The policies a Variant of the lattice engine gathers (model, precision, guarded exponential,
// lattice and count tests, pinned sum, messages, summation) and the programs' variants.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/common/frame.h"
#include "console/common/lattice/rules.h"
#include "platform/exponential.h"

namespace console::lattice {
// ---------------------------------------------------------------- policies

// Model.
struct Binomial {
  static constexpr bool IsBinomial() { return true; }
};
struct Poisson {
  static constexpr bool IsBinomial() { return false; }
};
struct ModelFlag {  // chosen at run time (true: binomial)
  bool binomial = false;
  bool IsBinomial() const { return binomial; }
};

// Precision: the type the tables store and the type every intermediate is computed in.
struct DoublePrecision {  // everything in double (64-bit builds)
  using Store = double;
  using Compute = double;
};
struct DoubleStoredExtendedPrecision {  // stored as double, evaluated in 80-bit (32-bit builds)
  using Store = double;
  using Compute = long double;
};
struct ExtendedPrecision {
  using Store = long double;
  using Compute = long double;
};

// Guarded exponentials, bound to the program's counter and channels.
// `Real` is the precision the guarded exponential computes in; the relative terms of an
// advance are exponentiated in the same precision.
struct GuardDbl {
  using Real = double;
  std::int32_t* counter;
  Console* console;
  long double operator()(long double x) const {
    return ExpGuardedDbl(static_cast<double>(x), *counter, *console);
  }
  // A transition probability is at most 1 (its exponent is not positive but for rounding); one
  // below the range of a double is 0, as in exact arithmetic to the precision of a double. A
  // substitute of 1e-10 would make probabilities above 1, and such a transition is no range event.
  long double Transition(long double x) const { return platform::Exp(static_cast<double>(x)); }
};
struct GuardExt {
  using Real = long double;
  std::int32_t* counter;
  Console* console;
  ResultsFile* file;
  long double operator()(long double x) const { return ExpGuardedExt(x, *counter, *console, *file); }
  // A transition probability below the guard's lower threshold is 0, as in exact arithmetic to
  // this precision, and no range event; above the upper threshold the guard still reports.
  long double Transition(long double x) const { return x < -11355.0L ? 0.0L : (*this)(x); }
};
struct GuardFpe {
  using Real = long double;
  std::int32_t* counter;
  Console* console;
  ResultsFile* file;
  long double operator()(long double x) const { return ExpGuardedFpe(x, *counter, *console, *file); }
  // As GuardExt::Transition, below this guard's lower threshold.
  long double Transition(long double x) const { return x < -11397.0L ? 0.0L : (*this)(x); }
};

// Lattice test of one step (a, b: positions; c, d: the sums there).
struct PlainLattice {
  static constexpr bool kNonDecreasing = false;
  static bool Test(Sum a, Sum b, Sum c, Sum d) { return IsOnLattice(a, b, c, d); }
};
struct NonDecreasingLattice {
  static constexpr bool kNonDecreasing = true;
  static bool Test(Sum a, Sum b, Sum c, Sum d) { return IsOnLatticeNonDecreasing(a, b, c, d); }
};

// Count test of a predecessor s of the state (s2, t); BoundedByTrials tells whether it bounds
// the implied count by the row's trials.
struct CountInRange {
  template <class M>
  static bool Test(const M&, Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s) {
    return SecondDifferenceInRange(xa, xb, xc, n, t, s2, s);
  }
  template <class M>
  static bool BoundedByTrials(const M&) { return true; }
};
struct CountNonNegative {
  template <class M>
  static bool Test(const M&, Sum xa, Sum xb, Sum xc, Sum, Sum t, Sum s2, Sum s) {
    return SecondDifferenceNonNegative(xa, xb, xc, t, s2, s);
  }
  template <class M>
  static bool BoundedByTrials(const M&) { return false; }
};
struct CountInModelRange {
  template <class M>
  static bool Test(const M& m, Sum xa, Sum xb, Sum xc, Sum n, Sum t, Sum s2, Sum s) {
    return SecondDifferenceInModelRange(xa, xb, xc, n, t, s2, s, m.IsBinomial());
  }
  template <class M>
  static bool BoundedByTrials(const M& m) { return m.IsBinomial(); }
};

// The pinned sum S[P] = SKK0 of the confidence-set programs (P = 0: nothing pinned). Their form
// also checks the order s <= s2 <= t of every transition, reports pins outside a computed range,
// and waives the boundary conditions on S[P].
struct NoPin {
  static constexpr bool kPinForm = false;
  int P() const { return 0; }
  Sum SKK0() const { return 0; }
};
struct PinnedSum {
  static constexpr bool kPinForm = true;
  int p = 0;
  Sum skk0 = 0;
  int P() const { return p; }
  Sum SKK0() const { return skk0; }
};

// Messages for a first-stage state with a negative implied count (empty: none).
struct NoMessages {
  static std::string_view NegativeCount(FirstStageForm) { return {}; }
};
struct PlainMessages {
  static std::string_view NegativeCount(FirstStageForm) { return "Negative y1/y2?"; }
};
struct FormMessages {
  static std::string_view NegativeCount(FirstStageForm form) {
    switch (form) {
      case FirstStageForm::Plain: return "Negative y1/y2 (C1)?";
      case FirstStageForm::Concave: return "Negative y1/y2 (concave)?";
      case FirstStageForm::Convex: return "Negative y1/y2 (convex)?";
      case FirstStageForm::TwoSided: return "Negative y1/y2 (C1B)?";
    }
    return {};
  }
};

// How a state's probability is summed from its predecessors'. LogSums: relative to the largest
// term, through the exponential of every term (the step-A programs, whose hand-over file carries
// their results to 15 digits, keep the rounding of this order). LinearSums: each predecessor's
// probability relative to the largest of its column times the count's weight relative to the
// row's largest, a multiply-add per predecessor, where the sum stays inside the range of the
// exponential; the states whose sums do not are summed as LogSums does.
struct LogSums {
  static constexpr bool kLinear = false;
};
struct LinearSums {
  static constexpr bool kLinear = true;
};

template <class ModelT, class PrecisionT, class GuardT, class LatticeT, class CountT, class PinT,
          class MessagesT, class SumsT = LogSums>
struct Variant {
  using Model = ModelT;
  using Precision = PrecisionT;
  using Guard = GuardT;
  using LatticeTest = LatticeT;
  using CountTest = CountT;
  using Pin = PinT;
  using Messages = MessagesT;
  using Sums = SumsT;
};

// The programs' variants. Step A: binomial or Poisson, stored as double; the precision is
// DoubleStoredExtendedPrecision in the 32-bit builds and DoublePrecision in the 64-bit builds.
template <class Precision = DoubleStoredExtendedPrecision>
using StepABinomialVariant =
    Variant<Binomial, Precision, GuardDbl, PlainLattice, CountInRange, NoPin, PlainMessages>;
template <class Precision = DoubleStoredExtendedPrecision>
using StepAPoissonVariant =
    Variant<Poisson, Precision, GuardDbl, PlainLattice, CountNonNegative, NoPin, NoMessages>;
// Max acc. t2 p-values.
using MaxAccT2BinomialVariant =
    Variant<Binomial, ExtendedPrecision, GuardFpe, PlainLattice, CountInRange, NoPin, PlainMessages, LinearSums>;
using MaxAccT2PoissonVariant =
    Variant<Poisson, ExtendedPrecision, GuardFpe, PlainLattice, CountNonNegative, NoPin, NoMessages, LinearSums>;
// Max acc. t2 confidence set (model chosen at run time, one sum pinned).
using ConfidenceSetVariant = Variant<ModelFlag, ExtendedPrecision, GuardExt, NonDecreasingLattice,
                                     CountInModelRange, PinnedSum, FormMessages, LinearSums>;

}  // namespace console::lattice
