/*
 * Computes the unweighted-means two-way analysis of variance and the imbalance measures that go
 * with it. UnweightedMeansAnova checks its inputs, then makes two passes over the records: the
 * first builds cell counts and sums, the second finds the error sum of squares about the cell
 * means. The sums of squares of the cell means are scaled by the harmonic mean cell size m, which
 * comes from ComputeReciprocalCellSizes. That same table of reciprocal cell sizes, passed through
 * ScaledSumOfSquares and InteractionImbalanceSum, gives both the adjusted numerator df here and
 * the lambdas of ComputeImbalanceMeasures. All tables are 1-based and sized kMaxLevels, so any
 * level from 1 to 100 indexes inside them.
 */
#include "console/rovanne/anova.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

#include "console/rovanne/fdist.h"
#include "platform/precision.h"

namespace rovanne {

namespace {

// A sum of `terms` squared deviations that rounding alone can leave when the data do not vary:
// every deviation of a response from a mean of responses is then at most delta, a few units of
// the last place of the largest response (one for every record summed into the means). Such a
// sum counts as 0; the comparison takes the root so that huge responses cannot overflow it.
long double ZeroAtRoundingLevel(long double ss, int terms, long double delta) {
  // If every deviation is at most delta, then ss <= terms·delta², so sqrt(ss/terms) <= delta.
  // Comparing roots rather than ss with terms·delta² means delta² is never formed.
  return std::sqrt(ss / static_cast<long double>(terms)) <= delta ? 0.0L : ss;
}

}  // namespace

// The factor (n−2)/n is 0 for n = 2, so two levels always give 0. With x = 1..4 and n = 4 the
// result is 0.5·30 = 15.
long double ScaledSumOfSquares(std::int32_t n, const platform::Vector<long double>& x) {
  long double s = 0.0L;
  for (int k = 1; k <= n; ++k) s = s + x(k) * x(k);
  return (static_cast<long double>(n - 2) / static_cast<long double>(n)) * s;
}

// s sums D², sr sums the squared row sums and sc sums the squared column sums, all over [1..a,
// 1..b]. For a = b = 2 every coefficient is 0.
long double InteractionImbalanceSum(std::int32_t a, std::int32_t b, const platform::Matrix<long double>& D) {
  long double s = 0.0L, sr = 0.0L, sc = 0.0L;
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j) s = s + D(i, j) * D(i, j);
  for (int i = 1; i <= a; ++i) {
    long double r = 0.0L;
    for (int j = 1; j <= b; ++j) r = r + D(i, j);
    sr = sr + r * r;
  }
  for (int j = 1; j <= b; ++j) {
    long double c = 0.0L;
    for (int i = 1; i <= a; ++i) c = c + D(i, j);
    sc = sc + c * c;
  }
  // a, b <= 100: the integer products stay far inside 32 bits.
  const long double ab = static_cast<long double>((a - 2) * (b - 2)) / static_cast<long double>(a * b);
  const long double ca = static_cast<long double>(a - 2) / static_cast<long double>(a);
  const long double cb = static_cast<long double>(b - 2) / static_cast<long double>(b);
  // The row term is divided by b² and the column term by a². For a 3 × 3 D of ones: (1/9)·9 +
  // (1/3)·27/9 + (1/3)·27/9 = 3.
  return ab * s + ca * sr / static_cast<long double>(b * b) + cb * sc / static_cast<long double>(a * a);
}

// Precondition: every n(i, j) inside a × b is at least 1. Entries beyond a and b stay 0.
ReciprocalCellSizes ComputeReciprocalCellSizes(const platform::Matrix<std::int32_t>& n, std::int32_t a,
                                               std::int32_t b) {
  ReciprocalCellSizes r;
  r.h.assign(kMaxLevels, 0.0L);
  r.d.assign(kMaxLevels, 0.0L);
  r.g.assign(kMaxLevels, 0.0L);
  r.e.assign(kMaxLevels, 0.0L);
  r.E.assign(kMaxLevels, kMaxLevels, 0.0L);
  r.D.assign(kMaxLevels, kMaxLevels, 0.0L);
  long double total = 0.0L;
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j) {
      r.E(i, j) = 1.0L / static_cast<long double>(n(i, j));
      total = total + r.E(i, j);
    }
  // m = ab / Σ 1/n_ij. Counts 3, 2 / 7, 1 / 1, 5 give Σ = 667/210 and m = 1260/667.
  r.m = 1.0L / (total / static_cast<long double>(a * b));
  // 1/m is the mean of all E(i, j), so d, e and D each sum to 0 over their levels or cells.
  const long double inv_m = 1.0L / r.m;
  for (int i = 1; i <= a; ++i) {
    long double s = 0.0L;
    for (int j = 1; j <= b; ++j) s = s + r.E(i, j);
    r.h(i) = s / static_cast<long double>(b);
    r.d(i) = r.h(i) - inv_m;
  }
  for (int j = 1; j <= b; ++j) {
    long double s = 0.0L;
    for (int i = 1; i <= a; ++i) s = s + r.E(i, j);
    r.g(j) = s / static_cast<long double>(a);
    r.e(j) = r.g(j) - inv_m;
  }
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j) r.D(i, j) = r.E(i, j) - inv_m;
  return r;
}

// Each lambda is m² times an imbalance sum divided by the plain df. In a balanced design d, e and
// D are all 0, so every lambda is 0 and m equals the common cell size.
ImbalanceMeasures ComputeImbalanceMeasures(const platform::Matrix<std::int32_t>& n, std::int32_t a,
                                           std::int32_t b) {
  const ReciprocalCellSizes r = ComputeReciprocalCellSizes(n, a, b);
  ImbalanceMeasures im;
  im.m = r.m;
  const long double m2 = r.m * r.m;
  im.lambda_a = m2 * ScaledSumOfSquares(a, r.d) / static_cast<long double>(a - 1);
  im.lambda_b = m2 * ScaledSumOfSquares(b, r.e) / static_cast<long double>(b - 1);
  im.lambda_ab = m2 * InteractionImbalanceSum(a, b, r.D) / static_cast<long double>((a - 1) * (b - 1));
  return im;
}

// The checks run in order: levels of A, levels of B, the level limit, then the cells row by row.
// The first empty cell reported is therefore the one with the lowest i, then the lowest j.
std::optional<std::string> CheckAnovaDesign(const platform::Matrix<std::int32_t>& count, std::int32_t a,
                                            std::int32_t b) {
  if (a < 2) return "Error : factor A needs at least two levels (a = " + std::to_string(a) + ").";
  if (b < 2) return "Error : factor B needs at least two levels (b = " + std::to_string(b) + ").";
  if (a > kMaxLevels || b > kMaxLevels) return "Error : more than 100 levels of a factor.";
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j)
      if (count(i, j) < 1)
        return "Error : cell (" + std::to_string(i) + ", " + std::to_string(j) + ") holds no observation.";
  return std::nullopt;
}

// The squared largest response can overflow even when every deviation is exactly 0, for example
// every response 2^10000. sse is 0 here only after ZeroAtRoundingLevel has removed any rounding
// residue.
std::optional<std::string> CheckAnovaResponses(const AnovaTable& t) {
  if (!std::isfinite(t.largest_response * t.largest_response) || !std::isfinite(t.model.ss) ||
      !std::isfinite(t.sse))
    return std::string("Error : the responses are too large: their sums of squares overflow.");
  if (t.sse == 0.0L)
    return std::string("Error : the responses do not vary within the cells; no F test is possible.");
  return std::nullopt;
}

AnovaTable UnweightedMeansAnova(const std::vector<AnovaRecord>& records, std::int32_t N, std::int32_t a,
                                std::int32_t b) {
  // N is checked against records.size() before any record is read.
  if (N < 0 || N > kMaxRecords || static_cast<std::size_t>(N) > records.size())
    throw std::invalid_argument("UnweightedMeansAnova: record count out of range");
  if (a < 2 || b < 2 || a > kMaxLevels || b > kMaxLevels)
    throw std::invalid_argument("UnweightedMeansAnova: levels out of range");
  AnovaTable t;
  t.a = a;
  t.b = b;
  t.N = N;
  t.count.assign(kMaxLevels, kMaxLevels, 0);
  t.mean.assign(kMaxLevels, kMaxLevels, 0.0L);
  t.row_mean.assign(kMaxLevels, 0.0L);
  t.column_mean.assign(kMaxLevels, 0.0L);

  // Counts and sums per cell, and the mean of all observations.
  platform::Matrix<long double> sum(kMaxLevels, kMaxLevels, 0.0L);
  long double G = 0.0L;
  for (int t_ = 0; t_ < N; ++t_) {
    const AnovaRecord& r = records[static_cast<std::size_t>(t_)];
    // The level check comes before any table is indexed by the record.
    if (r.i < 1 || r.i > a || r.j < 1 || r.j > b)
      throw std::invalid_argument("UnweightedMeansAnova: record level outside the design");
    t.count(r.i, r.j) += 1;
    sum(r.i, r.j) = sum(r.i, r.j) + r.y;
    G = G + r.y;
  }
  // Every cell now holds at least one record, so N >= a·b >= 4 and none of the divisions below
  // divides by 0.
  if (CheckAnovaDesign(t.count, a, b)) throw std::invalid_argument("UnweightedMeansAnova: an empty cell");
  t.mean_all = G / static_cast<long double>(N);

  // Cell, row, column and grand means of the cell means.
  long double all = 0.0L;
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j) {
      t.mean(i, j) = sum(i, j) / static_cast<long double>(t.count(i, j));
      all = all + t.mean(i, j);
    }
  // This is the unweighted mean of the cell means. In an unbalanced design it generally differs
  // from mean_all.
  t.grand_mean = all / static_cast<long double>(a * b);
  for (int i = 1; i <= a; ++i) {
    long double s = 0.0L;
    for (int j = 1; j <= b; ++j) s = s + t.mean(i, j);
    t.row_mean(i) = s / static_cast<long double>(b);
  }
  for (int j = 1; j <= b; ++j) {
    long double s = 0.0L;
    for (int i = 1; i <= a; ++i) s = s + t.mean(i, j);
    t.column_mean(j) = s / static_cast<long double>(a);
  }

  // Sums of squares of the cell means.
  long double SA = 0.0L, SB = 0.0L, SAB = 0.0L;
  for (int i = 1; i <= a; ++i) SA = SA + (t.row_mean(i) - t.grand_mean) * (t.row_mean(i) - t.grand_mean);
  for (int j = 1; j <= b; ++j)
    SB = SB + (t.column_mean(j) - t.grand_mean) * (t.column_mean(j) - t.grand_mean);
  for (int i = 1; i <= a; ++i)
    for (int j = 1; j <= b; ++j) {
      // The interaction residual of cell (i, j) after removing its row and column effects.
      const long double r = t.mean(i, j) - t.row_mean(i) - t.column_mean(j) + t.grand_mean;
      SAB = SAB + r * r;
    }

  const ReciprocalCellSizes rc = ComputeReciprocalCellSizes(t.count, a, b);
  t.m = rc.m;

  // Error sum of squares about the cell means.
  long double sse = 0.0L, largest = 0.0L;
  // This second pass needs the cell means, so it cannot be merged into the first.
  for (int t_ = 0; t_ < N; ++t_) {
    const AnovaRecord& r = records[static_cast<std::size_t>(t_)];
    const long double dev = r.y - t.mean(r.i, r.j);
    sse = sse + dev * dev;
    largest = std::max(largest, std::fabs(r.y));
  }
  t.largest_response = largest;
  // delta is N·epsilon·largest. For 19 records of 3, with the 80-bit epsilon of about 1.1e-19,
  // delta is about 6.2e-18. For 19 responses 1 + 1e-12·k, sse = 40.5e-24 gives a root of about
  // 1.5e-12, which is above delta, so that variation is kept.
  const long double delta = static_cast<long double>(N) * LDBL_EPSILON * largest;
  SA = ZeroAtRoundingLevel(SA, a, delta);
  SB = ZeroAtRoundingLevel(SB, b, delta);
  SAB = ZeroAtRoundingLevel(SAB, a * b, delta);
  t.sse = ZeroAtRoundingLevel(sse, N, delta);

  // Plain and adjusted numerator degrees of freedom.
  t.A.df = static_cast<long double>(a - 1);
  t.B.df = static_cast<long double>(b - 1);
  t.AB.df = static_cast<long double>((a - 1) * (b - 1));
  t.model.df = t.A.df + t.B.df + t.AB.df;
  const long double inv_m2 = 1.0L / (rc.m * rc.m);
  // df·(1 − S(d)/(S(h) + 1/m²)). A balanced design has d = 0, so it gets no adjustment. With a = 2
  // the scaled sums are 0, so df_adjusted equals df exactly.
  t.A.df_adjusted = t.A.df * (1.0L - ScaledSumOfSquares(a, rc.d) / (ScaledSumOfSquares(a, rc.h) + inv_m2));
  t.B.df_adjusted = t.B.df * (1.0L - ScaledSumOfSquares(b, rc.e) / (ScaledSumOfSquares(b, rc.g) + inv_m2));
  // The same adjustment for A×B, using D and E. For a 2 × 2 design both sums vanish.
  t.AB.df_adjusted = t.AB.df * (1.0L - InteractionImbalanceSum(a, b, rc.D) /
                                           (InteractionImbalanceSum(a, b, rc.E) + inv_m2));

  // No cell is empty, so N >= a·b and dfe is at least 0; dfe_positive is false only when every
  // cell holds exactly one record.
  t.dfe = N - a * b;
  t.dfe_positive = t.dfe > 0;
  t.model.df_adjusted = t.A.df_adjusted + t.B.df_adjusted + t.AB.df_adjusted;

  // SS_A = m·b·S_A. Row means 0.1, 0.2, 0.3 with b = 2 give S_A = 0.02 and SS_A = m·2·0.02.
  t.A.ss = t.m * static_cast<long double>(b) * SA;
  t.B.ss = t.m * static_cast<long double>(a) * SB;
  t.AB.ss = t.m * SAB;
  t.model.ss = t.A.ss + t.B.ss + t.AB.ss;
  // No error mean square, or one of 0 or sums that overflow: nothing is divided by it.
  if (!t.dfe_positive || CheckAnovaResponses(t)) return t;

  const long double dfe = static_cast<long double>(t.dfe);
  // If the function returned early above, ms, f and the p-values keep their value of 0.
  t.A.ms = t.A.ss / t.A.df;
  t.B.ms = t.B.ss / t.B.df;
  t.AB.ms = t.AB.ss / t.AB.df;
  t.mse = t.sse / dfe;
  // A, B and A×B divide by their plain df, while the model's F is formed from this mean square.
  t.model.ms = t.model.ss / t.model.df_adjusted;  // the model's mean square uses the adjusted df
  for (AnovaSource* s : {&t.A, &t.B, &t.AB, &t.model}) s->f = s->ms / t.mse;
  // Both p-values use the same F ratio; only the numerator df differs.
  for (AnovaSource* s : {&t.A, &t.B, &t.AB, &t.model}) s->p = 1.0L - FDistributionCdf(s->df, dfe, s->f);
  for (AnovaSource* s : {&t.A, &t.B, &t.AB, &t.model})
    s->p_adjusted = 1.0L - FDistributionCdf(s->df_adjusted, dfe, s->f);
  return t;
}

}  // namespace rovanne
