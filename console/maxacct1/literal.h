// The max acc. t1 recursion position by position, with transition weights: the probability, given
// Y_{k+1} = s, that every tested statistic up to k + 1 stays below the threshold is the sum over
// the states r of position k of the conditional probability of Y_k = r given Y_{k+1} = s times
// that of r. Its cost is a few exponentials per pair of states; the engine (engine.h) forms the
// same numbers by convolutions, and its tests hold it to this recursion.
//
// The weight rows are kept as logarithms, so that long sequences do not underflow; transition
// weights depend only on ratios of weights.
#pragma once

#include <array>
#include <cstdint>

#include "console/maxacct1/engine.h"

namespace maxacct1::literal {

bool IsFeasibleStepBinomial(std::int32_t a, std::int32_t b, std::int32_t n);  // 0 <= b - a <= n
bool IsFeasibleStepPoisson(std::int32_t a, std::int32_t b);                   // b - a >= 0

// The rows of one step: ln of the weight rows of the previous and the current position with their
// reached flags.
struct WeightRows {
  std::array<long double, kCells> prev{}, cur{};
  std::array<bool, kCells> prev_reached{}, cur_reached{};
};

// The conditional probability of Y_k = a given Y_{k+1} = b, times exp(-delta * a) when k == kc;
// 0 when the step is not feasible or a state is not reached. `n` holds the trials.
long double TransitionWeightBinomial(const WeightRows& w, const Counts& n, int k, int a, int b, int kc,
                                     long double delta);
long double TransitionWeightPoisson(const WeightRows& w, int k, int a, int b, int kc, long double delta);
long double TransitionWeightPoissonNull(const WeightRows& w, int a, int b);

// The recursion for threshold `cstar` (used as given): pin at K0 (>= 1), tilt exp(-delta * Y_kc)
// on the step from kc to kc + 1. `null_weights`: the Poisson null weights without a tilt.
long double Recursion(const Sequence& seq, int K0, int kc, long double cstar, long double delta,
                      bool null_weights = false);

// The engine call of engine.h by this recursion (kc <= 0: observed threshold; no output).
long double Call(const Sequence& seq, int K0, int kc, long double c, long double delta);

}  // namespace maxacct1::literal
