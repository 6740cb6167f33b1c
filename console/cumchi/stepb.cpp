#include "console/cumchi/stepb.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "platform/atomic_file.h"
#include "platform/bigfloat.h"
#include "platform/fatal.h"
#include "platform/file_lock.h"

namespace dunmere {
namespace {

// Coefficients of 1/Γ(z) = c[1]·z + c[2]·z² + ... + c[30]·z³⁰.
constexpr double kRecipGammaCoef[31] = {
    0.0,
    1.0,
    0.577215664901533,
    -0.655878071520254,
    -0.0420026350340952,
    0.166538611382291,
    -0.0421977345555443,
    -0.00962197152787697,
    0.00721894324666309,
    -0.00116516759185906,
    -0.00021524167411495,
    0.000128050282388116,
    -2.01348547807882e-05,
    -1.25049348214267e-06,
    1.1330272319817e-06,
    -2.0563384169776e-07,
    6.11609510448142e-09,
    5.00200764446922e-09,
    -1.18127457048702e-09,
    1.0434267116911e-10,
    7.78226343990507e-12,
    -3.6968056186422e-12,
    5.10037028745448e-13,
    -2.0583260535665e-14,
    -5.34812253942302e-15,
    1.22677862823826e-15,
    -1.18125930169754e-16,
    1.186692254751e-18,
    1.412380655318e-18,
    -2.29874568443e-19,
    1.7144063219e-20,
};

constexpr double kHuge = 1.797693134862e308;
constexpr unsigned long kBigFloatBits = 416;
// Below its mean the series converges within some e·x terms; the cap only guards against
// arguments no caller passes (the continued fraction takes every x above the mean).
constexpr int kMaxTerms = 20000;
// Γ(x) is a double up to about 171.6.
constexpr double kLargestGammaArgument = 171.0;

std::string RealNoWidth(double v) { return console::FormatReal(v); }

}  // namespace

double FactorialDbl(int n) {
  if (n <= 1) return 1.0;
  return static_cast<double>(n) * FactorialDbl(n - 1);
}

double RecipGammaDbl(double x) {
  const double mt = std::trunc(x);
  double f = x - mt;
  if (mt < 0 && f != 0) f = f + 1.0;
  // x is finite here in every caller; the integer part is kept as a double so that no
  // out-of-range conversion can happen, and the products below run over at most |m| factors.
  double s = 0.0;
  for (int i = 1; i <= 30; ++i) s = s + kRecipGammaCoef[i] * std::pow(f, i);
  if (f == 0 && mt >= 1) {
    if (mt > 170) return 0.0;  // (m − 1)! overflows a double: 1/Γ is below the smallest normal
    return 1.0 / FactorialDbl(static_cast<int>(mt) - 1);
  }
  if (mt == 0) {
    if (f == 0) return 0.0;  // x = 0, the pole of Γ
    return s;
  }
  if (mt >= 1) {
    if (mt > 171) return 0.0;  // below the smallest double
    double prod = 1.0;
    for (double i = 1; i <= mt; i += 1) prod = prod * (x - i);
    return s / prod;
  }
  // mt < 0
  if (f == 0) return kHuge;
  double prod = 1.0;
  for (double i = 0; i <= -mt && std::isfinite(prod); i += 1) prod = prod * (x + i);
  return s * prod;
}

}  // namespace dunmere

namespace dunmere {

double Igamma(double a, double x, const Notices& notices) {
  using platform::gmpFloat;
  gmpFloat::SetDefaultPrecision(kBigFloatBits);
  const double g = 1.0 / RecipGammaDbl(a);
  // γ(a, 0) = 0; below 0 the integral has no real value and the caller has already said so.
  if (!(x > 0)) return 0.0;
  const gmpFloat tol = gmpFloat::FromDecimal("0.0000000000000001");
  const gmpFloat X(x);
  const gmpFloat A(a);
  gmpFloat sum(0L);
  gmpFloat factorial(1L);  // i!
  gmpFloat power(1L);      // X^i
  gmpFloat term;
  int i = 0;
  for (;;) {
    if (i > 0) {
      factorial = factorial * static_cast<long>(i);
      power = power * X;
    }
    const gmpFloat den = (A + static_cast<long>(i)) * factorial;
    if (den.Sign() == 0) return HUGE_VAL;  // a is 0 or a negative integer: γ has a pole there
    term = power / den;
    if (i % 2 == 1) term = -term;
    sum = sum + term;
    i = i + 1;
    if (term.Abs() < tol * sum || i == kMaxTerms) break;
  }
  if (i == kMaxTerms) {
    notices.line("Igamma not converged(df, x): " + RealNoWidth(a) + " " + RealNoWidth(x));
    return g;
  }
  return (platform::Pow(X, A) * sum).ToDouble();
}

double UpperGammaRatio(double a, double x) {
  // Γ(a, x)/Γ(a) = e^(−x) x^a / Γ(a) · 1/(x + 1 − a − 1·(1 − a)/(x + 3 − a − 2·(2 − a)/(x + 5 − a − ...))),
  // evaluated from the front by the modified Lentz method.
  const long double la = a, lx = x;
  constexpr long double tiny = 1e-4000L, eps = 1e-19L;
  long double b = lx + 1 - la, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i <= 100000; ++i) {
    const long double an = -i * (i - la);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const long double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < eps) break;
  }
  return static_cast<double>(std::exp(-lx + la * std::log(lx) - std::lgamma(la)) * h);
}

double LowerGammaRatio(double a, double x) {
  // γ(a, x)/Γ(a) = e^(−x) x^a / Γ(a + 1) · Σ_{i≥0} x^i / ((a + 1)···(a + i)), positive terms.
  const long double la = a, lx = x;
  long double term = 1, sum = 1;
  for (int i = 1; i <= 1000000 && term > 1e-21L * sum; ++i) {
    term *= lx / (la + i);
    sum += term;
  }
  return static_cast<double>(std::exp(-lx + la * std::log(lx) - std::lgamma(la + 1)) * sum);
}

double chi_cdf(double a, double x, const Notices& notices) {
  if (a < 0) {
    notices.line("chi_cdf : negative a : " + RealNoWidth(a));
    notices.wait();
  }
  if (x < 0) {
    notices.line("chi_cdf : negative x : " + RealNoWidth(x));
    notices.wait();
  }
  const double h = a / 2, y = x / 2;
  if (h > 0 && y > h + 1) return UpperGammaRatio(h, y);  // above the mean: the continued fraction
  if (h > kLargestGammaArgument && y > 0) return 1.0 - LowerGammaRatio(h, y);  // Γ(h) is no double
  return 1.0 - RecipGammaDbl(h) * Igamma(h, y, notices);
}

}  // namespace dunmere

namespace dunmere {

double ClampedProbability(double p) { return std::isnan(p) ? p : std::clamp(p, 0.0, 1.0); }

namespace {

// ln term3 = ln(cd2^a e^-cd2 / Γ(a + 1)) with a = df/2, cd2 > 0. For large a its terms, of the size
// a ln a, cancel where cd2 is near a; Stirling's series gives it as -a φ(u) - ln(2π a)/2 - 1/(12 a) with
// u = cd2/a - 1 and φ(u) = u - ln(1 + u), summed from its series where u is small.
long double LogTerm3(long double a, long double cd2) {
  if (a < 1e10L) return a * std::log(cd2) - std::lgamma(a + 1) - cd2;
  const long double u = (cd2 - a) / a;
  long double phi = 0;
  if (std::fabs(u) < 0.1L) {
    long double power = u;
    for (int k = 2; k < 40; ++k) {
      power *= -u;
      phi -= power / k;  // φ(u) = u^2/2 - u^3/3 + u^4/4 - ...
    }
  } else {
    phi = u - (u > -0.5L ? std::log1p(u) : std::log(cd2) - std::log(a));  // 1 + u rounds to 0 for cd2 << a
  }
  return -a * phi - std::log(2 * std::numbers::pi_v<long double> * a) / 2 - 1 / (12 * a);
}

// delta2 term2 term3 where df or cd2 is so large (above about 1e154) that term2 leaves the doubles,
// and term3 mostly vanishes with it (an infinite times a zero factor): the same product in extended
// precision, from logarithms, with term2 = (cd2 - (df + 4)/2)^2 - (df + 4)/2, the same polynomial
// without the cancellation of its large terms.
double FarCorrection(double delta2, double cd2, double df) {
  const long double a = static_cast<long double>(df) / 2, centred = (cd2 - a) - 2;
  const long double term2 = centred * centred - (a + 2);
  if (delta2 == 0 || term2 == 0 || cd2 == 0) return 0;  // term3 = 0^(df/2) = 0 for df > 0
  const long double size = std::exp(std::log(std::fabs(static_cast<long double>(delta2))) +
                                    std::log(std::fabs(term2)) + LogTerm3(a, cd2));
  return static_cast<double>((delta2 < 0) != (term2 < 0) ? -size : size);
}

}  // namespace

bool UsableHandOver(const HandOver& h) {
  // cd1 = cd2 = 0 when every statistic of step A is 0.
  auto constant = [](double v) { return v == 0 || (std::isnormal(v) && v > 0); };
  return std::isnormal(h.df) && h.df > 0 && constant(h.cd1) && constant(h.cd2) && std::isfinite(h.delta2) &&
         std::isfinite(h.p_max_t);
}

StepBResult EvaluateStepB(const HandOver& h, const Notices& notices) {
  StepBResult r;
  const double cd2 = h.cd2, df = h.df;
  r.term2 = cd2 * cd2 - (df + 4) * cd2 + (df + 2) * (df + 4) / 4;
  // std::pow gives 0^y = 0 for y > 0 and 0^0 = 1. Where Γ((df + 2)/2) or the power leaves the
  // doubles (df above about 340), the same value from logarithms.
  r.term3 = std::pow(cd2, df / 2) * RecipGammaDbl((df + 2) / 2) * std::exp(-cd2);
  if (cd2 > 0 && ((df + 2) / 2 > kLargestGammaArgument || !std::isfinite(r.term3)))
    r.term3 = static_cast<double>(std::exp(LogTerm3(df / 2, cd2)));
  // Probabilities: the rounding of the series, and the second-order term, must not carry them
  // out of [0, 1].
  r.p_d1 = std::clamp(chi_cdf(df, h.cd1, notices), 0.0, 1.0);
  double correction = h.delta2 * r.term2 * r.term3;
  if (!std::isfinite(correction)) correction = FarCorrection(h.delta2, cd2, df);
  r.p_d2 = std::clamp(correction + r.p_d1, 0.0, 1.0);
  return r;
}

int StepBPoissonMain(int argc, const char* const* argv, console::Console& con) {
  using console::FormatFixed;
  using console::FormatInt;
  const console::DataSetName dn = console::ObtainDataSetName(argc, argv, con);
  if (!dn.found) {
    console::ClosingWait(con, console::kWaitStepB);
    return con.ExitStatus();
  }
  const std::string tmp_name = dn.name + ".tmp", csv_name = dn.name + ".csv";
  (void)console::OpenDataFile(tmp_name);  // a missing hand-over: the input/output error, at once
  // The new results file is started now, so that a name that cannot take it ends the run before
  // anything is read; it receives the old contents only when the block is ready.
  if (!platform::IsRegularFile(csv_name)) platform::FatalError("file not found", csv_name);
  if (console::RefuseDataFileAsResults(con, csv_name, tmp_name)) {
    console::ClosingWait(con, console::kWaitStepB);
    return con.ExitStatus();
  }
  console::ResultsFile csv = console::ResultsFile::Create(csv_name, tmp_name);

  auto nothing_to_evaluate = [&] {
    con.Line(kNoStepAResult);
    console::RefuseRun(con, csv);  // nothing appended: the file stays as it was
    console::ClosingWait(con, console::kWaitStepB);
    return con.ExitStatus();
  };
  const Notices notices{[&con](const std::string& s) { con.Line(s); }, [&con] { con.WaitForEnter(); }};

  // The hand-over is read, and the results file replaced, under the lock that step A holds for
  // its renames; the computation in between runs without it. When the hand-over is no longer the
  // file that was read (a step-A run on the name began or ended meanwhile), it is read again, so
  // that the block evaluates the hand-over of the results file it is appended to.
  for (;;) {
    std::unique_ptr<std::ifstream> tmp;
    platform::FileIdentity read_id;
    HandOver h;
    {
      const platform::FolderLock lock(csv_name);
      tmp = console::OpenDataFile(tmp_name);
      read_id = platform::IdentityOf(tmp_name);
      // One read of the first line: blank-separated tokens, so both the all-positive layout and
      // the one with a blank before a negative value are read.
      console::TokenReader reader(*tmp, tmp_name);
      // p(max-t) is a probability: a value that rounding carried just outside [0, 1] (written by
      // builds that did not clamp it) is read as the bound.
      h.p_max_t = ClampedProbability(reader.ReadDouble());
      h.x = reader.ReadInt();
      h.cd1 = reader.ReadDouble();
      h.cd2 = reader.ReadDouble();
      h.df = reader.ReadDouble();
      h.delta2 = reader.ReadDouble();
      reader.EndLine();
    }
    if (!UsableHandOver(h)) return nothing_to_evaluate();

    StepBResult r;
    try {
      r = EvaluateStepB(h, notices);
    } catch (const platform::gmpException& e) {
      con.Line(e.what());
      return nothing_to_evaluate();
    }

    platform::PausePoint("step B: after the computation");
    {
      // The open hand-over keeps its file, so a new file at the name is another identity.
      const platform::FolderLock lock(csv_name);
      if (!(platform::IdentityOf(tmp_name) == read_id)) continue;
      csv.CopyFrom(csv_name);
      csv.Line();
      csv.Line("Results, (Step B)");
      csv.Line();
      csv.Line("p(max-t), " + FormatFixed(h.p_max_t, 10, 6) + ",at x = ," + FormatInt(h.x, 2));
      csv.Line("p(d1) , " + FormatFixed(r.p_d1, 10, 6));
      csv.Line("p(d2) , " + FormatFixed(r.p_d2, 10, 6));
      csv.Line();
      csv.Flush();
      platform::PausePoint("step B: before the rename");
      csv.Close();
    }
    tmp->close();

    con.Line();
    con.Line("--- Results Step B ---");
    con.Line();
    con.Line("p(max-t)   : " + FormatFixed(h.p_max_t, 10, 6) + " at x = " + FormatInt(h.x, 2));
    con.Line("p(d1)      : " + FormatFixed(r.p_d1, 10, 6));
    con.Line("p(d2)      : " + FormatFixed(r.p_d2, 10, 6));
    con.Line();
    console::ClosingWait(con, console::kWaitStepB);
    return con.ExitStatus();
  }
}

}  // namespace dunmere
