// The exact sigmoid test for binomial counts at positions 1..50: every count vector with the
// observed total, second-order end sum and third-order end sum of the row sums, the exact
// conditional probability of each (a forward recursion over stages whose states are three
// consecutive triple-accumulated position sums), the exact conditional mean and variance of each
// third-order row sum, and four exact p-values (concave, convex, two-tailed, cumulative).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "platform/fortran_array.h"

namespace quorlin {

inline constexpr int kMaxPosition = 50;
// 1754! is the largest factorial that an 80-bit real holds.
inline constexpr int kMaxTrials = 1754;

// The capacities of the solution store and of the stage tables.
struct Capacities {
  std::int64_t solutions = 100000;
  std::int64_t triples = 100000;      // per stage
  std::int64_t quadruples = 1000000;  // per stage
};

// The rows as read (1..R) and the same counts by position (1..50; 0 where no row is).
struct SigmoidData {
  int R = 0;
  int K = 0;  // the position of the last row
  platform::Vector<std::int32_t> x, y, n;
  platform::Vector<std::int32_t> yp, np;
  platform::Vector<std::uint8_t> present;  // 1 where a row has the position
};

// Rows (x[i], y[i], n[i]), i = 1..R, given as three equal-length lists; fills the arrays by
// position. The rows must already have passed CheckSigmoidData.
SigmoidData MakeSigmoidData(const std::vector<std::int32_t>& x, const std::vector<std::int32_t>& y,
                            const std::vector<std::int32_t>& n);

// The one line that refuses the rows, or nothing: positions in 1..50 and increasing strictly,
// counts not negative and not above their trials, trials not above 1754, at least two rows.
// The vectors hold rows 1..R.
std::optional<std::string> CheckSigmoidData(int R, const platform::Vector<std::int32_t>& x,
                                            const platform::Vector<std::int32_t>& y,
                                            const platform::Vector<std::int32_t>& n);

// The row sums with the real spacing of one count vector (counts by position, 1..K):
// Yr[1..R], US[1..R-1], UW[1..R-2], index 0 holding 0.
struct RowSums {
  std::vector<std::int64_t> Yr, US, UW;
};
RowSums ComputeRowSums(const SigmoidData& d, const std::vector<std::int32_t>& counts_by_position);

// The observed sufficient statistics and the bounds of the counts.
struct ObservedSums {
  std::int32_t Tn = 0, Sn_1 = 0, Sn = 0;               // C1[K], C2[K-1], C2[K]
  std::int32_t UE_Tn = 0, UE_Sn_1 = 0, UE_Wn_2 = 0;    // Yr[R], US[R-1], UW[R-2]
  std::vector<std::int32_t> UW;                        // observed UW[1..R-2] (index 0 unused)
  std::vector<std::int32_t> ub;                        // upper bound of the count at 1..K (index 0 unused)
};
ObservedSums ComputeObservedSums(const SigmoidData& d);

// The solutions in the order of acceptance: for solution s (1-based) its triple-accumulated
// position sums C3_s[1..K] and its row sums UW_s[1..R-2].
class SolutionStore {
 public:
  SolutionStore(int K, int R) : K_(K), W_(R > 2 ? R - 2 : 0) {}
  std::int64_t size() const { return static_cast<std::int64_t>(c3_.size()) / K_; }
  int K() const { return K_; }
  int uw_count() const { return W_; }
  // Pointers to C3_s[1..K] and UW_s[1..R-2]: element [0] is position 1 / row 1.
  const std::int32_t* C3(std::int64_t s) const { return c3_.data() + (s - 1) * K_; }
  const std::int32_t* UW(std::int64_t s) const { return uw_.data() + (s - 1) * W_; }
  void Add(const std::vector<std::int32_t>& counts_by_position, const RowSums& rows);

 private:
  int K_, W_;
  std::vector<std::int32_t> c3_, uw_;
};

enum class EnumerationEnd { Complete, TooManySolutions };

// The depth-first enumeration of every count vector within the bounds that meets the observed
// sums, values in increasing order at each position (so the solutions come out in lexicographic
// order). A branch is abandoned as soon as the remaining bounds can no longer meet the total, the
// second-order or the third-order sum.
class SolutionEnumerator {
 public:
  // `accept` receives each solution (counts by position 1..K, index 0 unused) with its row sums;
  // returning false stops the enumeration. `first_value` is called before each value of the count
  // at position 1 (the progress line of the console).
  using Accept = std::function<bool(const std::vector<std::int32_t>& counts, const RowSums& rows)>;
  SolutionEnumerator(const SigmoidData& d, const ObservedSums& obs, Accept accept,
                     std::function<void()> first_value = {});

  // Tries every value of position 1 (in increasing order) and enumerates the rest.
  EnumerationEnd Run();
  // With the counts at positions 1..i assigned, enumerates positions i+1..K.
  bool EnumerateSolutions(int i);
  // With positions 1..p-1 assigned: the partial total or the partial weighted sum exceeds its
  // observed value when v is the count at p.
  bool PartialSumsExceed(int p, std::int32_t v) const;
  // The row sums of the complete vector meet the three observed row sums.
  bool MatchesObservedStats(RowSums& rows) const;

 private:
  // The values of position p that keep all three sums within reach: [lo, hi] (empty when lo > hi).
  void ValueRange(int p, std::int64_t& lo, std::int64_t& hi) const;
  // With positions 1..p assigned: the remaining total can still be spread over the positions
  // after p (within their bounds) so that the second- and the third-order sums are met.
  bool RemainingSumsReachable(int p) const;
  void Assign(int p, std::int32_t v);
  void Unassign(int p);

  const SigmoidData& d_;
  const ObservedSums& obs_;
  Accept accept_;
  std::function<void()> first_value_;
  int K_;
  std::vector<std::int32_t> yp_;  // the candidate vector by position
  // The three sums as linear forms of the counts by position: coefficient and the largest value
  // the positions after p can still add (suffix sums of coefficient x bound).
  std::vector<std::int64_t> coef_[3], rest_[3];
  // For each p, the positions after p by decreasing coefficient of the second- and third-order sums.
  std::vector<std::vector<int>> order_[3];
  std::int64_t target_[3] = {0, 0, 0};
  std::int64_t partial_[3] = {0, 0, 0};
  RowSums rows_;
};

// The solution probabilities by the stage recursion, or the capacity message of the table that
// would overflow ("Too large C1!", "Too large Ck!", "Too large f!").
struct StageResult {
  std::vector<long double> prob;  // prob[1..Ns] (index 0 unused)
  std::optional<std::string> too_large;
};
StageResult SolutionProbabilities(const SolutionStore& store, const SigmoidData& d, const Capacities& caps = {});

// The four p-values and the moments behind them.
struct PValues {
  long double p[4] = {1, 1, 1, 1};     // concave, convex, two-tailed, cumulative chi-2
  long double T[4] = {0, 0, 0, 0};     // the observed statistics
  std::vector<long double> E, V;       // E[1..R-3], V[1..R-3] (index 0 unused)
};
PValues SigmoidPValues(const SolutionStore& store, const std::vector<long double>& prob,
                       const std::vector<std::int32_t>& observed_UW);

// The four statistics of one vector of row sums W[1..R-3] against the moments E, V.
void SigmoidStatistics(const std::vector<long double>& E, const std::vector<long double>& V, int rows,
                       const std::int32_t* W, long double T[4]);

// What one run found (for tests and benchmarks; the listings go to the console and the file).
struct SigmoidRun {
  std::optional<std::string> refused;  // the refusal or capacity line
  std::int64_t Ns = 0;
  PValues pv;
  std::vector<long double> prob;  // prob[1..Ns]
};

// The computation from the observed sums to the p-values, writing the progress lines, the
// number of solutions and the p-values to the console and `csv`.
SigmoidRun SigmoidTest(const SigmoidData& d, console::Console& con, console::ResultsFile& csv,
                       const Capacities& caps = {});

// The rows of a data file (position, successes, trials per line) up to the first one at position
// 50 or beyond; a position that is not positive or does not increase ends the reading too (the
// data are then refused by CheckSigmoidData). `on_row` sees each row as it is read (1-based i).
struct SigmoidRows {
  std::vector<std::int32_t> x, y, n;
};
SigmoidRows ReadSigmoidRows(console::TokenReader& reader,
                            const std::function<void(int i, std::int32_t x, std::int32_t y, std::int32_t n)>& on_row = {});
// CheckSigmoidData on the rows as read.
std::optional<std::string> CheckSigmoidRows(const SigmoidRows& rows);

// The main block of quorlin. Returns the exit status.
int SigmoidTestMain(int argc, const char* const* argv, console::Console& con);

}  // namespace quorlin
