#include "console/rovanne/anova.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/common/frame.h"
#include "console/common/reader.h"

namespace rovanne {
namespace {

// |got − want| <= tol in 80-bit precision (EXPECT_NEAR compares doubles).
#define EXPECT_NEAR_L(got, want, tol) EXPECT_LE(std::fabs((got) - (want)), (tol)) << "got " << static_cast<double>(got)

// The reference analyses of tools/oracles/rovanne_anova.py (numpy/scipy in double precision).
struct RefSource {
  long double ss, df, df_adjusted, f, p, p_adjusted;
};
struct RefSet {
  const char* name;
  int a, b;
  std::vector<AnovaRecord> records;
  long double m;
  long double lambda[3];
  long double type3[3];  // A, B, A×B with sum-to-zero contrasts
  long double sse;
  int dfe;
  RefSource model, A, B, AB;
};
const std::vector<RefSet>& RefSets() {
  static const std::vector<RefSet> sets = {
#include "console/rovanne/testdata/anova_reference.inc"
  };
  return sets;
}
const RefSet& Ref(const std::string& name) {
  for (const RefSet& s : RefSets())
    if (name == s.name) return s;
  throw std::invalid_argument(name);
}

// R's own analyses of the same data (tools/oracles/rovanne_aov.R): aov for a balanced design,
// type III (drop1 with sum contrasts) otherwise.
struct RSet {
  const char* name;
  int kind;  // 0 aov, 1 type III
  long double ss[3];
  long double sse;
  int dfe;
  long double p[3];
};
const RSet kRSets[] = {
#include "console/rovanne/testdata/aov_reference.inc"
};

long double Rel(long double v) { return 1e-9L * std::fabs(v) + 1e-12L; }

AnovaTable Analyse(const RefSet& s) {
  return UnweightedMeansAnova(s.records, static_cast<std::int32_t>(s.records.size()), s.a, s.b);
}

platform::Matrix<std::int32_t> Counts(const std::vector<AnovaRecord>& recs) {
  platform::Matrix<std::int32_t> n(kMaxLevels, kMaxLevels, 0);
  for (const AnovaRecord& r : recs) n(r.i, r.j) += 1;
  return n;
}

TEST(ImbalanceSums, HandValues) {
  platform::Vector<long double> x(kMaxLevels, 0.0L);
  for (int k = 1; k <= 4; ++k) x(k) = k;
  EXPECT_EQ(ScaledSumOfSquares(4, x), 15.0L);  // 0.5 · 30
  EXPECT_EQ(ScaledSumOfSquares(2, x), 0.0L);
  EXPECT_NEAR_L(ScaledSumOfSquares(3, x), 14.0L / 3.0L, 1e-18L);

  platform::Matrix<long double> D(kMaxLevels, kMaxLevels, 0.0L);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) D(i, j) = 1.0L;
  // (1/9)·9 + (1/3)·27/9 + (1/3)·27/9 = 3
  EXPECT_NEAR_L(InteractionImbalanceSum(3, 3, D), 3.0L, 1e-18L);
  D(1, 2) = 7.5L;
  D(2, 1) = -3.0L;
  EXPECT_EQ(InteractionImbalanceSum(2, 2, D), 0.0L);  // every coefficient vanishes
  // 2 × 3: only the column term remains, ((3−2)/3)·Σ_j C_j²/4 with C = (−2, 8.5, 2).
  EXPECT_NEAR_L(InteractionImbalanceSum(2, 3, D), (4.0L + 72.25L + 4.0L) / 12.0L, 1e-17L);
}

TEST(UnweightedMeansAnova, AgreesWithTheReferenceAnalyses) {
  for (const RefSet& s : RefSets()) {
    SCOPED_TRACE(s.name);
    const AnovaTable t = Analyse(s);
    ASSERT_TRUE(t.dfe_positive);
    EXPECT_EQ(t.dfe, s.dfe);
    EXPECT_NEAR_L(t.m, s.m, Rel(s.m));
    EXPECT_NEAR_L(t.sse, s.sse, Rel(s.sse));
    const ImbalanceMeasures im = ComputeImbalanceMeasures(Counts(s.records), s.a, s.b);
    EXPECT_NEAR_L(im.m, s.m, Rel(s.m));
    EXPECT_NEAR_L(im.lambda_a, s.lambda[0], Rel(s.lambda[0]));
    EXPECT_NEAR_L(im.lambda_b, s.lambda[1], Rel(s.lambda[1]));
    EXPECT_NEAR_L(im.lambda_ab, s.lambda[2], Rel(s.lambda[2]));
    const std::pair<const AnovaSource*, const RefSource*> rows[] = {
        {&t.model, &s.model}, {&t.A, &s.A}, {&t.B, &s.B}, {&t.AB, &s.AB}};
    for (const auto& [got, want] : rows) {
      EXPECT_NEAR_L(got->ss, want->ss, Rel(want->ss));
      EXPECT_EQ(got->df, want->df);
      EXPECT_NEAR_L(got->df_adjusted, want->df_adjusted, Rel(want->df_adjusted));
      EXPECT_NEAR_L(got->f, want->f, Rel(want->f));
      // scipy's tails keep about ten digits.
      EXPECT_NEAR_L(got->p, want->p, 1e-9L * want->p + 1e-15L);
      EXPECT_NEAR_L(got->p_adjusted, want->p_adjusted, 1e-9L * want->p_adjusted + 1e-15L);
    }
  }
}

TEST(UnweightedMeansAnova, TwoLevelTermsEqualTypeIIIAndBalancedEqualsAov) {
  int checked = 0;
  for (const RSet& r : kRSets) {
    SCOPED_TRACE(r.name);
    const RefSet& s = Ref(r.name);
    const AnovaTable t = Analyse(s);
    EXPECT_EQ(t.dfe, r.dfe);
    EXPECT_NEAR_L(t.sse, r.sse, Rel(r.sse));
    const AnovaSource* src[3] = {&t.A, &t.B, &t.AB};
    const bool one_df[3] = {s.a == 2, s.b == 2, s.a == 2 && s.b == 2};
    for (int k = 0; k < 3; ++k) {
      if (r.kind == 1 && !one_df[k]) continue;  // a type III test with several df is another test
      ++checked;
      EXPECT_NEAR_L(src[k]->ss, r.ss[k], Rel(r.ss[k])) << "term " << k;
      EXPECT_NEAR_L(src[k]->ss, s.type3[k], Rel(s.type3[k])) << "term " << k;  // numpy's fit
      EXPECT_NEAR_L(src[k]->p_adjusted, r.p[k], 1e-9L * r.p[k] + 1e-15L) << "term " << k;
      EXPECT_EQ(src[k]->df_adjusted, src[k]->df) << "term " << k;  // no adjustment of one df
    }
  }
  EXPECT_EQ(checked, 8);  // bal3x2: 3, unb2x2: 3, unb2x3 and large2x3: A
}

TEST(UnweightedMeansAnova, BalancedDesignHasNoImbalance) {
  const RefSet& s = Ref("bal3x2");
  const ImbalanceMeasures im = ComputeImbalanceMeasures(Counts(s.records), s.a, s.b);
  EXPECT_EQ(im.m, 3.0L);
  EXPECT_EQ(im.lambda_a, 0.0L);
  EXPECT_EQ(im.lambda_b, 0.0L);
  EXPECT_EQ(im.lambda_ab, 0.0L);
  const AnovaTable t = Analyse(s);
  EXPECT_EQ(t.model.df_adjusted, t.model.df);
  EXPECT_EQ(t.model.df, 5.0L);
  EXPECT_EQ(t.model.p_adjusted, t.model.p);
}

TEST(UnweightedMeansAnova, NoErrorDegreesOfFreedom) {
  // One record per cell: dfe = 0. The cell tables are formed, nothing is divided by the error.
  const std::vector<AnovaRecord> recs = {{1, 1, 1.0L}, {1, 2, 2.0L}, {2, 1, 4.0L}, {2, 2, 3.5L}};
  const AnovaTable t = UnweightedMeansAnova(recs, 4, 2, 2);
  EXPECT_FALSE(t.dfe_positive);
  EXPECT_EQ(t.dfe, 0);
  EXPECT_EQ(t.mean(2, 2), 3.5L);
  std::istringstream in("\nleft over\n");
  std::ostringstream out, file;
  console::Console con(in, out);
  console::ResultsFile csv(file, "x.csv");
  WriteAnovaReport(con, csv, t);
  EXPECT_EQ(out.str(), "\nError?,dfe <=0 ??\n");
  EXPECT_EQ(file.str(), "");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "left over");  // exactly one line read by the wait
}

TEST(UnweightedMeansAnova, RefusesWhatItCannotIndexOrDivide) {
  const std::vector<AnovaRecord> recs = {{1, 1, 1.0L}, {1, 2, 2.0L}, {2, 1, 4.0L}, {1, 1, 3.5L}, {3, 2, 1.0L}};
  EXPECT_THROW(UnweightedMeansAnova(recs, 4, 2, 2), std::invalid_argument);  // cell (2, 2) empty
  EXPECT_THROW(UnweightedMeansAnova(recs, 5, 2, 2), std::invalid_argument);  // level 3 of A
  EXPECT_THROW(UnweightedMeansAnova(recs, 6, 3, 2), std::invalid_argument);  // more records than given
  EXPECT_THROW(UnweightedMeansAnova(recs, 4, 1, 2), std::invalid_argument);
  EXPECT_THROW(UnweightedMeansAnova(recs, 4, 2, 101), std::invalid_argument);
}

// The 3 × 2 design with the cell counts 3, 2 / 7, 1 / 1, 5 (19 records); y(i, j, k) gives the
// k-th response (0-based) of cell (i, j). Its harmonic mean cell size is 6 / (667/210) = 1260/667.
std::vector<AnovaRecord> ThreeByTwo(long double (*y)(int i, int j, int k)) {
  const int n[3][2] = {{3, 2}, {7, 1}, {1, 5}};
  std::vector<AnovaRecord> recs;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int k = 0; k < n[i - 1][j - 1]; ++k) recs.push_back({i, j, y(i, j, k)});
  return recs;
}
constexpr long double kThreeByTwoM = 1260.0L / 667.0L;

const std::string kNoVariation = "Error : the responses do not vary within the cells; no F test is possible.";
const std::string kOverflow = "Error : the responses are too large: their sums of squares overflow.";

// Sums of squares that only rounding leaves count as 0: responses equal within every cell are
// refused (no F test), before any mean square or F ratio is formed; a real variation far below
// the responses' size is kept.
TEST(UnweightedMeansAnova, ResponsesThatDoNotVaryWithinTheCells) {
  struct Case {
    const char* what;
    long double (*y)(int, int, int);
    long double ss_a, ss_b, ss_ab, sse;  // by hand
    std::string refusal;
  } cases[] = {
      {"every response 0.1", [](int, int, int) { return 0.1L; }, 0, 0, 0, 0, kNoVariation},
      {"every response 3", [](int, int, int) { return 3.0L; }, 0, 0, 0, 0, kNoVariation},
      {"every response 1e-300", [](int, int, int) { return 1e-300L; }, 0, 0, 0, 0, kNoVariation},
      {"every response -12345.678", [](int, int, int) { return -12345.678L; }, 0, 0, 0, 0, kNoVariation},
      // Row means 0.1, 0.2, 0.3 about 0.2: S_A = 0.02, SS_A = m · 2 · 0.02.
      {"0.1 i in row i", [](int i, int, int) { return 0.1L * i; }, kThreeByTwoM * 0.04L, 0, 0, 0, kNoVariation},
      // k-th response 1 + 1e-12 k in every cell: SSE = 1e-24 · sum over the cells of
      // sum_k (k - (n - 1)/2)^2 = 40.5e-24 (the 80-bit steps of 1 are 1.1e-19).
      {"1 + 1e-12 k", [](int, int, int k) { return 1.0L + 1e-12L * k; }, 0, 0, 0, 40.5e-24L, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<AnovaRecord> recs = ThreeByTwo(c.y);
    ASSERT_EQ(recs.size(), 19u);
    const AnovaTable t = UnweightedMeansAnova(recs, 19, 3, 2);
    EXPECT_NEAR_L(t.m, kThreeByTwoM, 1e-18L);
    EXPECT_NEAR_L(t.A.ss, c.ss_a, 1e-17L);
    if (c.refusal.empty()) {
      EXPECT_NEAR_L(t.sse, c.sse, 1e-6L * c.sse);
      EXPECT_FALSE(CheckAnovaResponses(t));
      EXPECT_GT(t.mse, 0.0L);
      continue;
    }
    // exactly 0, not a residue of rounding
    EXPECT_EQ(t.B.ss, c.ss_b);
    EXPECT_EQ(t.AB.ss, c.ss_ab);
    EXPECT_EQ(t.sse, c.sse);
    if (c.ss_a == 0) {
      EXPECT_EQ(t.A.ss, 0.0L);
    }
    EXPECT_EQ(CheckAnovaResponses(t).value_or(""), c.refusal);
    for (const AnovaSource* s : {&t.model, &t.A, &t.B, &t.AB}) {
      EXPECT_EQ(s->f, 0.0L);
      EXPECT_EQ(s->p_adjusted, 0.0L);
    }
    EXPECT_EQ(t.mse, 0.0L);
  }
}

// Additive responses with variation inside the cells: the interaction's sum of squares is 0 by
// construction and counts as 0, so its F ratio is exactly 0 and its p-value exactly 1.
TEST(UnweightedMeansAnova, AnInteractionAtTheRoundingLevelIsZero) {
  // y = alpha_i + beta_j + e_k, with e_k spread symmetrically about 0 in steps of 0.5.
  const std::vector<AnovaRecord> recs = ThreeByTwo([](int i, int j, int k) {
    const long double alpha[3] = {0.1L, 0.7L, 0.3L}, beta[2] = {0.2L, 0.9L};
    const int n[3][2] = {{3, 2}, {7, 1}, {1, 5}};
    return alpha[i - 1] + beta[j - 1] + 0.5L * k - 0.25L * (n[i - 1][j - 1] - 1);
  });
  const AnovaTable t = UnweightedMeansAnova(recs, 19, 3, 2);
  ASSERT_FALSE(CheckAnovaResponses(t));
  EXPECT_EQ(t.AB.ss, 0.0L);
  EXPECT_EQ(t.AB.f, 0.0L);
  EXPECT_EQ(t.AB.p_adjusted, 1.0L);
  EXPECT_EQ(t.AB.p, 1.0L);
  // SSE: 2·0.25 + 2·0.0625 + 2·(2.25 + 1 + 0.25) + 2·(1 + 0.25) = 10.125 over 13 df.
  EXPECT_NEAR_L(t.sse, 10.125L, 1e-15L);
  EXPECT_NEAR_L(t.mse, 10.125L / 13, 1e-15L);
  // S_A = sum (alpha_i - 1.1/3)^2 = 0.56/3, S_B = 2 · 0.35^2.
  EXPECT_NEAR_L(t.A.ss, kThreeByTwoM * 2 * 0.56L / 3, 1e-15L);
  EXPECT_NEAR_L(t.B.ss, kThreeByTwoM * 3 * 0.245L, 1e-15L);
}

// Responses whose squares or sums of squares leave the 80-bit range are refused, whether they vary
// or not; huge responses whose squares fit and that do not vary are refused as such, and huge ones
// that vary are analysed.
TEST(UnweightedMeansAnova, HugeResponses) {
  struct Case {
    const char* what;
    long double (*y)(int, int, int);
    std::string refusal;
  } cases[] = {
      {"+-1e3000", [](int i, int j, int k) { return (i + j + k) % 2 ? 1e3000L : -1e3000L; }, kOverflow},
      {"1e4900 and 1e4932", [](int, int j, int k) { return j == 2 && k == 0 ? 1.1e4932L : 1e4900L; }, kOverflow},
      {"every response 1e4932: the cell sums overflow", [](int, int, int) { return 1e4932L; }, kOverflow},
      {"every response 1e3000", [](int, int, int) { return 1e3000L; }, kOverflow},
      // exact cell means: every deviation is 0, but the squares of the responses overflow
      {"every response 2^10000", [](int, int, int) { return std::ldexp(1.0L, 10000); }, kOverflow},
      {"every response 1e2400", [](int, int, int) { return 1e2400L; }, kNoVariation},
      {"1e2000 k", [](int, int, int k) { return 1e2000L * k; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AnovaTable t = UnweightedMeansAnova(ThreeByTwo(c.y), 19, 3, 2);
    EXPECT_EQ(CheckAnovaResponses(t).value_or(""), c.refusal);
    if (c.refusal.empty()) {
      // SSE = 1e4000 · sum over the cells of sum_k (k - (n - 1)/2)^2 = (2 + 0.5 + 28 + 10) · 1e4000
      EXPECT_NEAR_L(t.sse / 1e4000L, 40.5L, 1e-15L);
      EXPECT_TRUE(std::isfinite(t.model.f));
    } else {
      EXPECT_EQ(t.model.f, 0.0L);
    }
  }
}

// ---------------------------------------------------------------- reading and checking

AnovaData Read(const std::string& text) {
  std::istringstream in(text);
  console::TokenReader reader(in, "data.txt");
  return ReadAnovaDataFile(reader);
}

std::string Repeat(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line;
  return s;
}

TEST(ReadAnovaDataFile, ChecksRecordsAndDesign) {
  const std::string ok = "1 1 2.5\n1 2 3\n2 1 4.25\n2 2 1e1\n2 2 -0.5\n";
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // empty: accepted
    int N, a, b;
  } cases[] = {
      {"plain", ok, "", 5, 2, 2},
      {"blank lines after the last record", ok + "\n\n  \n", "", 5, 2, 2},
      {"a record over two lines", "1 1\n2.5 rest ignored\n1 2 3\n2 1 4\n2 2 1\n2 2 0 x\n", "", 5, 2, 2},
      {"level 0 of A", "1 1 2\n1 2 3\n0 1 4\n2 2 1\n", "Error : record 3: level 0 of factor A is outside 1..100.", 3,
       1, 2},
      {"level 101 of B", "1 1 2\n1 101 3\n", "Error : record 2: level 101 of factor B is outside 1..100.", 2, 1, 1},
      {"negative level", "-4 1 2\n", "Error : record 1: level -4 of factor A is outside 1..100.", 1, 0, 0},
      {"one level of A", "1 1 2\n1 2 3\n1 2 4\n", "Error : factor A needs at least two levels (a = 1).", 3, 1, 2},
      {"one level of B", "1 1 2\n2 1 3\n2 1 4\n", "Error : factor B needs at least two levels (b = 1).", 3, 2, 1},
      {"empty file", "", "Error : factor A needs at least two levels (a = 0).", 0, 0, 0},
      {"a skipped level", "1 1 2\n1 2 3\n3 1 4\n3 2 1\n3 2 5\n", "Error : cell (2, 1) holds no observation.", 5, 3,
       2},
      {"one record per cell", "1 1 2\n1 2 3\n2 1 4\n2 2 1\n",
       "Error : no degrees of freedom for error (4 observations in 4 cells).", 4, 2, 2},
      {"2000 records", Repeat("1 1 1\n1 2 2\n2 1 3\n2 2 4\n", 500), "", 2000, 2, 2},
      {"2001 records", Repeat("1 1 1\n1 2 2\n2 1 3\n2 2 4\n", 500) + "1 1 5\n",
       "Error : more than 2000 records in the data file.", 2000, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AnovaData d = Read(c.text);
    EXPECT_EQ(d.refusal.value_or(""), c.refusal);
    EXPECT_EQ(d.N, c.N);
    EXPECT_EQ(d.a, c.a);
    EXPECT_EQ(d.b, c.b);
  }
  // Level 100 is the last one accepted, for either factor: 100 × 2 and 2 × 100 designs with
  // one record per cell and a second one in the last cell read and analyse without indexing
  // outside the tables. The harmonic mean cell size is 200/(199 + 1/2).
  for (const bool a_wide : {true, false}) {
    SCOPED_TRACE(a_wide ? "100 levels of A" : "100 levels of B");
    std::string text;
    for (int u = 1; u <= 100; ++u)
      for (int v = 1; v <= 2; ++v) {
        const int i = a_wide ? u : v, j = a_wide ? v : u;
        text += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(u % 7 + v) + "\n";
      }
    text += a_wide ? "100 2 1.5\n" : "2 100 1.5\n";
    const AnovaData big = Read(text);
    EXPECT_EQ(big.refusal.value_or(""), "");
    EXPECT_EQ(big.N, 201);
    EXPECT_EQ(big.a, a_wide ? 100 : 2);
    EXPECT_EQ(big.b, a_wide ? 2 : 100);
    const AnovaTable t = UnweightedMeansAnova(big.records, big.N, big.a, big.b);
    EXPECT_EQ(t.dfe, 1);
    EXPECT_EQ(t.count(big.a, big.b), 2);
    EXPECT_NEAR_L(t.m, 200.0L / 199.5L, 1e-18L);
    EXPECT_NEAR_L(ComputeImbalanceMeasures(big.count, big.a, big.b).m, 200.0L / 199.5L, 1e-18L);
  }

  const AnovaData d = Read(ok);
  ASSERT_EQ(d.records.size(), 5u);
  EXPECT_EQ(d.records[3].y, 10.0L);
  EXPECT_EQ(d.records[4].y, -0.5L);
  EXPECT_EQ(d.count(2, 2), 2);
}

}  // namespace
}  // namespace rovanne
