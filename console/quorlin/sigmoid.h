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
  std::int64_t counting_states = 1000000;    // the needs the count of the solutions keeps
  std::int64_t counting_steps = 50000000;    // the values the count tries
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

// What remains of the three observed sums (total, second-order sum, third-order row sum) for the
// counts still to be assigned.
struct Need {
  std::int64_t v[3] = {0, 0, 0};
};

// The number of count vectors within the bounds that meet the three observed sums, by a dynamic
// programme over the positions whose bound is above 0 (the variables, in position order but the
// widest ranges last) and the
// parts of the sums still needed: the number of ways the variables j.. can meet a need is the sum,
// over the values of variable j, of the number of ways the variables after it can meet the rest.
// Each need is counted once and kept; a need that the bounds cannot meet (each sum apart, with the
// total spread on the largest or the smallest coefficients first) counts 0 without being kept. The
// last two or three variables are not searched: the sums fix them, by a linear solution that must
// be whole and within the bounds. The count stops as soon as it passes `limit`, or when it would
// keep more than `max_states` needs or try more than `max_steps` values.
class SolutionCounter {
 public:
  enum class End { Counted, MoreThanLimit, TooManyStates };
  SolutionCounter(const SigmoidData& d, const ObservedSums& obs, std::int64_t limit, std::int64_t max_states,
                  std::int64_t max_steps);
  ~SolutionCounter();
  SolutionCounter(const SolutionCounter&) = delete;
  SolutionCounter& operator=(const SolutionCounter&) = delete;

  End Count();
  std::int64_t solutions() const { return solutions_; }   // after End::Counted
  std::int64_t states() const;                            // the needs kept
  std::int64_t steps() const { return steps_; }           // the values tried
  int variables() const { return V_; }
  int position(int j) const { return pos_[static_cast<std::size_t>(j)]; }  // of variable j (0-based)
  std::int64_t coef(int f, int j) const { return coef_[f][static_cast<std::size_t>(j)]; }
  const Need& target() const { return target_; }
  // The need after variable j takes the value v.
  Need After(const Need& n, int j, std::int64_t v) const;
  // The values of variable j that keep every sum within reach of the variables after it.
  void ValueRange(int j, const Need& n, std::int64_t& lo, std::int64_t& hi) const;
  // The number of ways the variables j.. meet `n` (at most limit + 1 while counting).
  std::int64_t Completions(int j, const Need& n);
  // The variables that the sums fix: from `solved()` variables left on, Solve gives their values.
  int solved() const { return solved_; }
  bool Solve(int j, const Need& n, std::int64_t values[3]) const;

 private:
  class Table;
  bool Reachable(int j, const Need& n) const;
  // The numerators of Cramer's rule for the variables j.. (at most three) with the right-hand
  // side `rhs` of the first sums; returns the determinant.
  std::int64_t Cramer(int j, const std::int64_t rhs[3], std::int64_t num[3]) const;
  // With one variable before the fixed ones: narrows [lo, hi] of variable j to the values that
  // leave the fixed ones within their bounds.
  void FixedRange(int j, const Need& n, std::int64_t& lo, std::int64_t& hi) const;

  int V_ = 0, solved_ = 0;
  std::int64_t limit_, max_steps_, steps_ = 0;
  std::vector<int> pos_;
  std::vector<std::int64_t> ub_, observed_, coef_[3], rest_[3];  // rest_[f][j]: sum over the variables >= j of coef x bound
  std::vector<std::vector<int>> order_[3];  // per j, the variables >= j by decreasing coefficient
  Need target_;
  std::int64_t solutions_ = 0;
  End end_ = End::Counted;
  Table* table_;
};

enum class EnumerationEnd { Complete, TooManySolutions, TooManyStates };

// The enumeration of every count vector within the bounds that meets the observed sums, in
// lexicographic order of the counts by position (the order of a depth-first search with the
// values in increasing order at each position). The solutions are counted first
// (SolutionCounter); the search then steps only into values from which the count says a solution
// is reached, in the count's order of the variables, and the solutions found are sorted.
class SolutionEnumerator {
 public:
  // `accept` receives each solution (counts by position 1..K, index 0 unused) with its row sums;
  // returning false stops the enumeration. `first_value` is called before each value of the count
  // at position 1 (the progress line of the console), ahead of the solutions that begin with it.
  using Accept = std::function<bool(const std::vector<std::int32_t>& counts, const RowSums& rows)>;
  SolutionEnumerator(const SigmoidData& d, const ObservedSums& obs, Accept accept,
                     std::function<void()> first_value = {}, const Capacities& caps = {});

  // Counts the solutions; when there are no more than the solution capacity, finds them and hands
  // them on.
  EnumerationEnd Run();
  // With the variables before j (in the count's order) assigned and `n` still needed, finds the
  // solutions of the variables j...
  void EnumerateSolutions(int j, const Need& n);
  // The row sums of the complete vector meet the three observed row sums.
  bool MatchesObservedStats(RowSums& rows) const;
  const SolutionCounter& counter() const { return counter_; }

 private:
  const SigmoidData& d_;
  const ObservedSums& obs_;
  Accept accept_;
  std::function<void()> first_value_;
  SolutionCounter counter_;
  std::vector<std::int32_t> yp_;  // the candidate vector by position
  std::vector<std::vector<std::int32_t>> found_;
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
