// The max acc. t1 engine shared by hollin, caldrix, elvaso and brevant: the sequence of counts
// with its cumulative sums, the log-factorial table, the statistics t_k and their table, and the
// exact probability, conditional on the total count, that every tested t_k stays below a
// threshold, with an optional pin of the cumulative count at one position and an optional
// exponential tilt at one position.
//
// The probability is the ratio of two sums over the count vectors with the observed total: the
// sum restricted to the vectors whose statistics stay below the threshold, over the sum of all
// (binomial: weights prod C(n_k, y_k), multivariate hypergeometric; Poisson: prod 1/y_k!,
// multinomial). Both sums are formed as convolutions over the positions, forward from position 1
// and backward from position K, in rows scaled to their largest value; a pin or a tilt is then
// one combination of a forward and a backward row, so that every pin of a confidence set and every
// point of a power curve comes from the same two passes. literal.h holds the position-by-position
// recursion of transition weights that these passes must equal.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "console/common/frame.h"

namespace maxacct1 {

inline constexpr int kMaxRecords = 100;   // records of a SequenceCountFile
inline constexpr int kMaxTotal = 1754;    // largest k with k! below the largest 80-bit value
inline constexpr int kCells = kMaxTotal + 1;
// The statistic of an untested state, and the start of the running maximum.
inline constexpr long double kMinusHuge = -1.797693134862e308L;
// A threshold taken from the data or from a critical point is lowered by this much.
inline constexpr long double kThresholdOffset = 1e-7L;

using Counts = std::array<std::int32_t, kMaxRecords + 1>;  // cells 1..K carry the records

// ln k! for k = 0..1754, built as running sums of ln k in 80-bit precision.
class LogFactorialTable {
 public:
  LogFactorialTable();
  long double operator[](int k) const { return l_[static_cast<std::size_t>(k)]; }

 private:
  std::array<long double, kCells> l_;
};
// The program-wide table (built on the first call; the programs call it before their first prompt).
const LogFactorialTable& LogFactorials();

enum class Model { Binomial, Poisson };

// A sequence of K counts with its cumulative sums (64-bit). Poisson sequences have no trials.
struct Sequence {
  Model model = Model::Poisson;
  int K = 0;
  Counts y{}, n{};
  std::array<std::int64_t, kMaxRecords + 1> Yc{}, Nc{};  // Yc[k] = y_1 + ... + y_k

  static Sequence Binomial(int K, const Counts& y, const Counts& n);
  static Sequence Poisson(int K, const Counts& y);
  std::int64_t Y() const { return Yc[static_cast<std::size_t>(K)]; }
  std::int64_t N() const { return Nc[static_cast<std::size_t>(K)]; }
};

struct Statistic {
  long double E, V, t;
};
// The statistic of cut k (1..K-1) with the cumulative count s in place of Y_k, as the table
// shows it.
Statistic StatisticAt(const Sequence& seq, int k, std::int64_t s);
// The same t_k(s) for the tests against a threshold and for the maximum: E and V each formed as
// one quotient of exact integer products, so that t is within about one unit of 80-bit rounding of
// its exact value (p - s/k loses the digits that cancel, up to some hundred units of t).
long double TestStatistic(const Sequence& seq, int k, std::int64_t s);

// Whether the statistic t reaches the threshold c: t >= c, where a t equal to c in exact
// arithmetic counts as reaching it although its computed value may lie a few units of 80-bit
// rounding below c (the margin is 8 units relative to c, far below the 1e-7 by which thresholds
// from the data are lowered). Of two statistics equal in exact arithmetic, neither exceeds the
// other: a later t_k is a new maximum only when the maximum so far does not reach it.
bool Reaches(long double t, long double c);

// A probability p against a bound (an alpha, or a level of the confidence-set marks): -1 below,
// 0 equal, 1 above, where p counts as equal to the bound within a relative 1e-12: the computed
// probabilities carry rounding errors far below that, and a probability that equals the bound in
// exact arithmetic must compare equal.
int CompareToBound(long double p, long double bound);

// ---------------------------------------------------------------- the statistics table

enum class Field { k, y, n, Yk, Nk, E, V, t };

struct Column {
  Field field;
  int file_width, file_decimals;        // decimals < 0: an integer
  int console_width, console_decimals;
};

// One program's output of the statistics table and the maximum lines.
struct TableLayout {
  std::string_view file_head;
  std::string_view console_head;
  std::string_view console_rule;
  std::vector<Column> columns;
  std::string_view max_file_label;       // before c*
  int max_file_width, max_file_decimals;
  std::string_view max_file_at;          // between c* and the position
};

extern const TableLayout kLayoutBinomial;  // hollin
extern const TableLayout kLayoutPoisson;   // caldrix
extern const TableLayout kLayoutElvaso;    // elvaso: narrower numbers in the results file

struct TableOutput {
  console::Console& console;
  console::ResultsFile& file;
  const TableLayout& layout;
};

struct ObservedMaximum {
  long double threshold;  // the largest t_k minus 1e-7
  int position;           // its first position (0 when there is none)
};

// The statistics of the data and their largest value; with `out`, writes the table block (heads,
// one row per cut, maximum lines), each piece first to the results file, then to the console.
ObservedMaximum ObserveMaximum(const Sequence& seq, const TableOutput* out);

// ---------------------------------------------------------------- the engine

// The engine for one sequence. Its calls keep the passes that do not depend on their arguments:
// the weight passes (all calls without a pin or with the same pin) and the last threshold's
// passes (every point of a power curve).
class Engine {
 public:
  explicit Engine(const Sequence& seq);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const Sequence& sequence() const { return seq_; }

  // One engine call. K0 >= 1 pins the cumulative count at K0 to its observed value and exempts K0
  // from the test. kc <= 0: observed mode (threshold: the largest t_k of the data); kc > 0: the
  // threshold is c, with the tilt exp(-delta * Y_kc) on the step from kc to kc + 1. Both thresholds
  // are lowered by 1e-7. The table is written to `out` when kc == 0 and K0 <= 1.
  long double Call(int K0, int kc, long double c, long double delta, const TableOutput* out);

  // Q of the observed-mode call for every pin K0 = 1..K-1 (cell K0 - 1), writing the table as the
  // call for K0 = 1 does.
  std::vector<long double> ConfidenceSet(const TableOutput* out);

  // The null probability that every t_k, k = 1..K-1, stays below c (c used unchanged).
  long double NullProb(long double c);

  // The size of the test at the critical point cp: the null probability that some t_k reaches
  // cp - 1e-7, the call of a power curve at delta = 0 (any change point from 1 on).
  long double SizeAtCriticalPoint(long double cp);

 private:
  struct Passes;
  Passes& PassesFor(int K0, long double threshold);

  Sequence seq_;
  std::vector<long double> kernel_;  // the step weights of every position (built on first use)
  std::unique_ptr<Passes> unpinned_, pinned_;
};

// The engines with the arguments of the programs' calls (a fresh engine per call).
long double MaxAccT1EngineBinomial(int K, int K0, int kc, long double c, long double delta, Counts y, Counts n,
                                   const TableOutput* out);
long double MaxAccT1EnginePoisson(int K, int K0, int kc, long double c, long double delta, Counts y,
                                  const TableOutput* out);
long double MaxAccT1NullProbPoisson(int K, Counts y, long double c);

}  // namespace maxacct1
