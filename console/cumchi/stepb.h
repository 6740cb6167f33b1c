// Step B of the cumulative chi-squared test: the tail probabilities p(d1) and p(d2) of the scaled
// chi-squared approximation whose constants a step-A run handed over.
#pragma once

#include <functional>
#include <string>

namespace dunmere {

// n! as a double, each product held as a double (1 for n = 0 and n = 1).
double FactorialDbl(int n);

// 1/Γ(x) from the 30-term power series of 1/Γ on (0, 1) and the recurrence; 1.797693134862e308
// at a negative integer, 0 at x = 0 (the pole of Γ).
double RecipGammaDbl(double x);

// Where the incomplete gamma and the chi-squared tail send their notices: a console line, and
// the wait for the Enter key.
struct Notices {
  std::function<void(const std::string&)> line;
  std::function<void()> wait;
};

// The lower incomplete gamma function γ(a, x) = ∫₀ˣ t^(a−1) e^(−t) dt (not regularized), a > 0,
// x >= 0, by its power series in 416-bit big floats, run to convergence. 0 at x = 0.
double Igamma(double a, double x, const Notices& notices);

// The regularized incomplete gamma functions in 80-bit precision, a > 0, x > 0: the upper one
// Γ(a, x)/Γ(a) by its continued fraction (for x above the mean a), the lower one γ(a, x)/Γ(a) by
// its series of positive terms (for x below it).
double UpperGammaRatio(double a, double x);
double LowerGammaRatio(double a, double x);

// Upper tail probability of the chi-squared distribution with a degrees of freedom at x: the
// continued fraction above the mean (x/2 > a/2 + 1), else 1 − RecipGammaDbl(a/2)·Igamma(a/2, x/2),
// or 1 − LowerGammaRatio where Γ(a/2) is no double.
double chi_cdf(double a, double x, const Notices& notices);

}  // namespace dunmere

namespace console {
class Console;
}

namespace dunmere {

// The console line for a hand-over that cannot be evaluated (see UsableHandOver).
inline constexpr const char* kNoStepAResult = "No result of step A to evaluate : nothing appended.";

// The values of one hand-over line: p(max-t), the position of the maximum, cd1, cd2, df, delta2.
struct HandOver {
  double p_max_t = 0;
  int x = 0;
  double cd1 = 0, cd2 = 0, df = 0, delta2 = 0;
};

struct StepBResult {
  double term2 = 0, term3 = 0, p_d1 = 0, p_d2 = 0;
};

// A hand-over step B can evaluate: df a normal positive number, cd1 and cd2 normal positive
// numbers (or both 0), delta2 and p(max-t) finite. Anything else (no line, df <= 0, a subnormal or
// overflowing value, a negative constant) is no result of step A.
bool UsableHandOver(const HandOver& h);

// p(max-t) as step B reads it: clamped to [0, 1] (NaN stays NaN, and is no result of step A).
double ClampedProbability(double p);

// p(d1) and p(d2) of a usable hand-over, both in [0, 1].
StepBResult EvaluateStepB(const HandOver& h, const Notices& notices);

// The main block of dunmere: argv[1] (or the prompt) names the data set; reads <name>.tmp,
// appends its block to <name>.csv, ends with the closing wait. Returns the exit status.
int StepBPoissonMain(int argc, const char* const* argv, console::Console& con);

}  // namespace dunmere
