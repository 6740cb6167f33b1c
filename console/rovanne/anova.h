// The unbalanced two-way analysis of variance by unweighted means: the imbalance measures of the
// reciprocal cell sizes, the analysis itself (cell means, sums of squares scaled by the harmonic
// mean cell size, F ratios with plain and adjusted numerator degrees of freedom and their
// p-values; a sum of squares at the rounding level of the responses counts as 0), the printing
// of its blocks, and the program rovanne that reads a design and reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "platform/fortran_array.h"

namespace rovanne {

inline constexpr int kMaxLevels = 100;    // levels of each factor: 1..100
inline constexpr int kMaxRecords = 2000;  // observations in a data file

// One observation: the levels i (factor A) and j (factor B) and the response y.
struct AnovaRecord {
  std::int32_t i = 0, j = 0;
  long double y = 0.0L;
};

// ((n − 2)/n)·(x_1² + … + x_n²); x holds at least n values (1-based).
long double ScaledSumOfSquares(std::int32_t n, const platform::Vector<long double>& x);

// ((a−2)(b−2)/(ab))·Σ_ij D_ij² + ((a−2)/a)·Σ_i R_i²/b² + ((b−2)/b)·Σ_j C_j²/a², with the row
// sums R_i and the column sums C_j of D[1..a, 1..b].
long double InteractionImbalanceSum(std::int32_t a, std::int32_t b, const platform::Matrix<long double>& D);

// The reciprocal cell sizes and their deviations from 1/m, m the harmonic mean cell size: the
// row averages h_i of 1/n_ij and d_i = h_i − 1/m, the column averages g_j and e_j = g_j − 1/m,
// and per cell E_ij = 1/n_ij and D_ij = 1/n_ij − 1/m. Every n_ij (i <= a, j <= b) must be >= 1.
struct ReciprocalCellSizes {
  long double m = 0.0L;
  platform::Vector<long double> h, d, g, e;  // 1..100
  platform::Matrix<long double> E, D;        // 100 × 100
};
ReciprocalCellSizes ComputeReciprocalCellSizes(const platform::Matrix<std::int32_t>& n, std::int32_t a,
                                               std::int32_t b);

// The measures the program prints before the analysis.
struct ImbalanceMeasures {
  long double m = 0.0L, lambda_a = 0.0L, lambda_b = 0.0L, lambda_ab = 0.0L;
};
// Needs a, b >= 2 and no empty cell.
ImbalanceMeasures ComputeImbalanceMeasures(const platform::Matrix<std::int32_t>& n, std::int32_t a,
                                           std::int32_t b);

// One row of the analysis-of-variance table.
struct AnovaSource {
  long double ss = 0.0L, ms = 0.0L, f = 0.0L;
  long double df = 0.0L, df_adjusted = 0.0L;
  long double p = 0.0L, p_adjusted = 0.0L;  // 1 − P(F <= f) with the plain and the adjusted df
};

// What the analysis found. When dfe <= 0 only the cell tables are filled (dfe_positive false):
// the mean squares, F ratios and p-values are not formed.
struct AnovaTable {
  std::int32_t a = 0, b = 0, N = 0;
  platform::Matrix<std::int32_t> count;   // n_ij, 100 × 100
  platform::Matrix<long double> mean;     // cell means, 100 × 100
  platform::Vector<long double> row_mean, column_mean;  // r_i, c_j (1..100)
  long double mean_all = 0.0L;   // G/N, the mean of all observations
  long double grand_mean = 0.0L; // the mean of the cell means
  long double m = 0.0L;          // harmonic mean cell size
  AnovaSource model, A, B, AB;
  long double sse = 0.0L, mse = 0.0L;
  long double largest_response = 0.0L;  // the largest |y|
  std::int32_t dfe = 0;
  bool dfe_positive = false;
};

// The responses' refusal of a computed analysis, or nothing: sums of squares that overflow, or an
// error sum of squares of 0 (the responses do not vary within the cells), which leaves no F test.
// The analysis then forms no mean square, F ratio or p-value.
std::optional<std::string> CheckAnovaResponses(const AnovaTable& t);

// The unweighted-means analysis of records[0..N−1] with a and b levels (UnweightedMeansAnova).
// Needs 2 <= a, b <= 100, every level inside 1..a and 1..b and no empty cell (checked: throws
// std::invalid_argument otherwise, before anything is indexed).
AnovaTable UnweightedMeansAnova(const std::vector<AnovaRecord>& records, std::int32_t N, std::int32_t a,
                                std::int32_t b);

// ---------------------------------------------------------------- the program

// The data of one AnovaDataFile, or the reason it was refused.
struct AnovaData {
  std::vector<AnovaRecord> records;  // in file order
  std::int32_t N = 0, a = 0, b = 0;  // a, b: the largest levels read
  platform::Matrix<std::int32_t> count;  // n_ij, 100 × 100
  std::optional<std::string> refusal;    // one line naming the record or the reason
};

// Reads records until the end of the data, checking each record's levels (1..100) and the
// number of records (at most 2000) as they are read, then the design: two levels of each factor
// at least, no empty cell, error degrees of freedom N − a·b at least 1. Reading stops at the
// first refusal.
AnovaData ReadAnovaDataFile(console::TokenReader& reader);

// The design checks of a complete data set (levels of each factor, empty cells); nothing when
// the design can be analysed (the error degrees of freedom aside).
std::optional<std::string> CheckAnovaDesign(const platform::Matrix<std::int32_t>& count, std::int32_t a,
                                            std::int32_t b);

// An empty console line, "Error?," and the message on one line, then a wait for the Enter key.
void ReportErrorAnova(console::Console& con, std::string_view message);

// Console: the four labelled measures and an empty line. Results file: its first seven lines.
void WriteImbalanceMeasures(console::Console& con, console::ResultsFile& csv, const ImbalanceMeasures& im);
// Results file: the cell counts and the cell means.
void WriteCellTables(console::ResultsFile& csv, const AnovaTable& t);
// The analysis-of-variance table on the console and in the results file.
void WriteAnovaTable(console::Console& con, const AnovaTable& t);
void WriteAnovaTable(console::ResultsFile& csv, const AnovaTable& t);
// The analysis's report: "dfe <=0 ??" through ReportErrorAnova when dfe <= 0 (and nothing else),
// otherwise the cell tables (file), the table (console), the table (file).
void WriteAnovaReport(console::Console& con, console::ResultsFile& csv, const AnovaTable& t);

// The program: prompt for the data file, read and check it, report the imbalance measures and the
// analysis on the console and in "<name>.csv", closing wait. Returns the exit status.
int TwoWayAnovaMain(console::Console& con);

}  // namespace rovanne
