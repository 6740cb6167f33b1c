// The F distribution in 80-bit extended precision: the reciprocal gamma function from its power
// series, the complete beta function, the regularized incomplete beta function by its power
// series, the distribution function of F, and a generator of approximately normal deviates.
#pragma once

namespace rovanne {

// 1/Γ(x) from the 30-term Taylor series of 1/Γ at 0 on the fractional part and the recurrence
// over the integer part. 0 at x = 0 (the series gives 0 there); +∞ at a negative integer.
long double RecipGammaExt(long double x);

// B(a, b) = Γ(a)·Γ(b)/Γ(a + b), from three reciprocal gamma values.
long double BetaFunction(long double a, long double b);

// The regularized incomplete beta function I_x(p, q), 0 <= x <= 1, by the power series
//   x^p (1−x)^q / (p·B(p, q)) · Σ_{m>=0} t_m,  t_0 = 1,  t_m = t_{m−1}·x·(p+q+m−1)/(p+m),
// summed until the terms fall below the working precision of the sum. Meant for x <= 1/2, where
// the terms end by falling geometrically.
long double IncompleteBetaSeries(long double p, long double q, long double x);

// P(X <= F) for X distributed as F with df1 and df2 (real, > 0) degrees of freedom; the series
// argument is kept at or below 1/2 by taking the upper tail of the mirrored beta from F >= df2/df1.
long double FDistributionCdf(long double df1, long double df2, long double F);

// σ·(sum of 12 uniform deviates on [0, 1) of the C run-time's generator − 6).
long double NormalDeviate(long double sigma);

}  // namespace rovanne
