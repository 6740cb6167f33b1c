// Step A of the cumulative chi-squared test for an ordered binomial or Poisson sequence: the exact
// conditional moments of the second cumulative sums, the maximal standardized statistic with its
// exact p-value p(max-t), the moments of the squared statistics and the constants of the scaled
// chi-squared approximation that step B evaluates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/common/frame.h"
#include "platform/fortran_array.h"

namespace stepa {

enum class Model { Binomial, Poisson };
enum class Arithmetic { Extended, Double };  // 80-bit evaluation stored as doubles, or double throughout

// One build of the step-A sources.
struct Build {
  Model model;
  Arithmetic arithmetic;
  int capacity;                 // rows read at most: 26 or 51
  bool stop_at_capacity;        // Poisson builds: a row at the capacity stops before computing
  bool warn_large_total;        // lumbrel: the warning for totals above 170
};

// How a computation ended.
enum class Outcome {
  Refused,           // data the lattice cannot work on (`refusal` holds the line)
  TooLarge,          // the tables would not fit into memory
  OnlyOneSolution,   // no sum is free (fewer than three rows, or every variance 0)
  NegativeVariance,  // a variance below 0 (at `negative_at`)
  Computed,          // reached the cumulants
};

// What one computation found. Sums, means, variances and bands are in the units of the data's
// positions; vectors are indexed 1..K (index 0 unused).
struct StepAResult {
  Outcome outcome = Outcome::OnlyOneSolution;
  std::string refusal;
  int negative_at = 0;
  double p_max_t = 1.0;
  bool only_one_solution = false;
  bool negative_variance = false;
  bool computed = false;  // reached the cumulants
  int position_of_max = 0;
  double zm = 0, chi2 = 0;
  std::vector<double> E, V, z, lower, upper;        // 1..K (index 0 unused)
  std::vector<double> m1, m2, m4, m6;               // 1..K-2
  double sum4 = 0, sum6 = 0, sum22 = 0, sum24 = 0, sum42 = 0, sum222 = 0;
  double eta1 = 0, eta2 = 0, eta3 = 0, kappa1 = 0, kappa2 = 0, kappa3 = 0;
  double d = 0, df = 0, delta2 = 0, cd1 = 0, cd2 = 0;
  bool handed_over = false;  // df > 0: the hand-over line is due
  std::size_t table_bytes_peak = 0;  // the most memory the lattice and work tables held at once
  bool too_large = false;            // refused: the tables would not fit into memory
};

// Where a computation reports as it goes: the stage-1 messages of the binomial model, its
// progress, and the moment the maximum is known (the listings of the maximum and the bands come
// before the probability of staying inside is computed).
struct StepAEvents {
  std::function<void(std::string_view)> message;
  std::function<void(int t)> first_step;      // the moments of position t are on their way
  std::function<void(const StepAResult&)> maximum;  // E, V, z, zm, the position and the bands
  std::function<void(int k)> second_step;     // stage k of the probability of staying inside
  std::function<void()> third_pass;           // the moments of the squared statistics begin
  std::function<void(int t)> last_step;       // position t enters them
};

// The refusal of data whose lattice tables would not fit into this machine's memory.
inline constexpr const char kTablesTooLarge[] =
    "Error : the ranges of the sums are too wide for the memory of this machine.";

// The computation of both models: x[1..K], y, n (binomial) 1-based. Writes nothing.
StepAResult ComputeStepA(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         const StepAEvents& events = {});

// The computation with its listings: the data listing, the progress and results to the console
// and to `csv`, the hand-over line (when df > 0) into `tmp`; counts a df that is not positive.
// CumChi2StepABinomial and CumChi2StepAPoisson are this computation for the build's model.
StepAResult CumChi2StepA(const Build& build, const platform::Vector<std::int32_t>& x,
                         const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                         console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                         console::RangeEventCounters& counters);

StepAResult CumChi2StepABinomial(const Build& build, const platform::Vector<std::int32_t>& x,
                                 const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n,
                                 int K, console::Console& con, console::ResultsFile& csv, console::ResultsFile& tmp,
                                 console::RangeEventCounters& counters);
StepAResult CumChi2StepAPoisson(const Build& build, const platform::Vector<std::int32_t>& x,
                                const platform::Vector<std::int32_t>& y, int K, console::Console& con,
                                console::ResultsFile& csv, console::ResultsFile& tmp,
                                console::RangeEventCounters& counters);

// The main block of both models. Returns the exit status.
int StepAMain(const Build& build, int argc, const char* const* argv, console::Console& con);

// The main blocks of the programs: gorvath and gorvath64 (binomial: at the row capacity a warning,
// then the computation), lumbrel and kelvry (Poisson: the row capacity stops before computing;
// lumbrel warns of totals above 170).
int StepABinomialMain(Arithmetic arithmetic, int capacity, int argc, const char* const* argv, console::Console& con);
int StepAPoissonMain(Arithmetic arithmetic, int capacity, bool warn_large_total, int argc, const char* const* argv,
                     console::Console& con);

// The hand-over line: p(max-t), the position of the maximum, cd1, cd2, df, delta2. A value whose
// text begins with a minus sign is preceded by one blank, so that step B can read it as a token.
std::string HandOverLine(double p_max_t, int position, double cd1, double cd2, double df, double delta2);

}  // namespace stepa
