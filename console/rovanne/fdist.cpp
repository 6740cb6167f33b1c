#include "console/rovanne/fdist.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "console/common/frame.h"
#include "platform/precision.h"

namespace rovanne {

namespace {

// Taylor coefficients of 1/Γ(z) at 0: 1/Γ(z) = c[1]·z + c[2]·z² + … + c[30]·z³⁰.
constexpr long double kRecipGammaCoef[31] = {
    0.0L,
    1.0L,
    0.577215664901533L,
    -0.655878071520254L,
    -0.0420026350340952L,
    0.166538611382291L,
    -0.0421977345555443L,
    -0.00962197152787697L,
    0.00721894324666309L,
    -0.00116516759185906L,
    -0.00021524167411495L,
    0.000128050282388116L,
    -0.0000201348547807882L,
    -0.00000125049348214267L,
    0.0000011330272319817L,
    -0.00000020563384169776L,
    6.11609510448142e-9L,
    5.00200764446922e-9L,
    -1.18127457048702e-9L,
    1.0434267116911e-10L,
    7.78226343990507e-12L,
    -3.6968056186422e-12L,
    5.10037028745448e-13L,
    -2.0583260535665e-14L,
    -5.34812253942302e-15L,
    1.22677862823826e-15L,
    -1.18125930169754e-16L,
    1.186692254751e-18L,
    1.412380655318e-18L,
    -2.29874568443e-19L,
    1.7144063219e-20L,
};

// z^i by repeated multiplication.
long double IntPower(long double z, int i) {
  long double r = 1.0L;
  for (int k = 1; k <= i; ++k) r *= z;
  return r;
}

// Beyond these magnitudes 1/Γ is 0 (x large) in 80-bit precision, and the recurrence products
// would only run long; no caller comes near them.
constexpr long double kRecurrenceLimit = 1.0e5L;

// The series ends long before this many terms for every x <= 1/2 that a caller can pass (the
// terms peak near m = (x(p+q) − p)/(1 − x) and then fall at least by half per term).
constexpr std::int64_t kMaxSeriesTerms = 10000000;

}  // namespace

long double RecipGammaExt(long double x) {
  if (std::isnan(x)) return x;
  if (x > kRecurrenceLimit) return 0.0L;
  if (x < -kRecurrenceLimit) return std::numeric_limits<long double>::quiet_NaN();
  const long double whole = std::trunc(x);
  const std::int64_t n = static_cast<std::int64_t>(whole);  // in range: |x| <= 1e5
  const long double f = x - whole;
  const long double z = (n >= 0 || f == 0.0L) ? f : f + 1.0L;
  long double s = 0.0L;
  for (int i = 1; i <= 30; ++i) s = s + kRecipGammaCoef[i] * IntPower(z, i);

  if (z == 0.0L && n >= 1) return 1.0L / console::FactorialExt(static_cast<std::int32_t>(n - 1));
  if (n == 0) return s;  // −1 < x < 1 (x = 0 gives 0)
  if (n >= 1) {
    long double prod = 1.0L;
    for (std::int64_t k = 1; k <= n; ++k) prod = prod * (x - static_cast<long double>(k));
    return s / prod;
  }
  if (z == 0.0L) return std::numeric_limits<long double>::infinity();  // a pole of Γ
  long double prod = x;
  for (std::int64_t k = 1; k <= -n; ++k) prod = prod * (x + static_cast<long double>(k));
  return s * prod;
}

long double BetaFunction(long double a, long double b) {
  return RecipGammaExt(a + b) / (RecipGammaExt(a) * RecipGammaExt(b));
}

long double IncompleteBetaSeries(long double p, long double q, long double x) {
  constexpr long double kEps = std::numeric_limits<long double>::epsilon();
  long double sum = 1.0L, term = 1.0L;
  for (std::int64_t m = 1; m <= kMaxSeriesTerms; ++m) {
    const long double ml = static_cast<long double>(m);
    term = term * x * (p + q + ml - 1.0L) / (p + ml);
    sum = sum + term;
    // Stop once a term no longer changes the sum and the terms have begun to fall.
    if (!(term > sum * kEps) && (p + q + ml) * x <= p + ml + 1.0L) break;
    if (!std::isfinite(sum)) break;
  }
  return sum * std::pow(x, p) * std::pow(1.0L - x, q) / (p * BetaFunction(p, q));
}

long double FDistributionCdf(long double df1, long double df2, long double F) {
  if (F < df2 / df1) return IncompleteBetaSeries(df1 / 2.0L, df2 / 2.0L, df1 * F / (df1 * F + df2));
  return 1.0L - IncompleteBetaSeries(df2 / 2.0L, df1 / 2.0L, df2 / (df1 * F + df2));
}

long double NormalDeviate(long double sigma) {
  long double sum = 0.0L;
  for (int k = 0; k < 12; ++k)
    sum += static_cast<long double>(std::rand()) / (static_cast<long double>(RAND_MAX) + 1.0L);
  return sigma * (sum - 6.0L);
}

}  // namespace rovanne
