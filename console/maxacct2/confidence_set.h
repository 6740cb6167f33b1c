// The confidence set of the change position of the max acc. t2 test: for every inner sum S[P]
// (P = 1 .. K-2) the concave, convex and two-tailed p-values of the test conditional also on S[P]
// having its observed value. One source, built twice: fennick (Poisson sequences) and istrel
// (binomial sequences).
#pragma once

#include <cstdint>
#include <vector>

#include "console/common/frame.h"
#include "console/maxacct2/maxacct2.h"
#include "platform/fortran_array.h"

namespace maxacct2 {

// What the call for P = 0 (no pin: the ordinary test) fixes for every later call.
struct ConfidenceSetState {
  Moments moments;  // E[1..K], V[1..K]; E[K-1] = S[K-1], E[K] = S[K], V[K-1] = V[K] = 0
  Maximum concave, convex, two_tailed;
  Band concave_band, convex_band, two_tailed_band;
  bool completed = false;  // the P = 0 computation reached its boundaries
  std::vector<PValues> pinned;  // by P = 0 .. K-2: the p-values of each pin, found with P = 0
};

struct AtKResult {
  PValues p;
  bool refused = false;  // the tables would not fit into memory
};

// MaxAccT2PValuesAtK: the three p-values conditional also on S[P] having its observed value
// (P = 0: no pin). The call for P = 0 must come first: it computes the moments, maxima and
// boundaries into `state`, writes them to the results file, and finds the p-values of every pin
// from the same lattice; every later call reads its own.
AtKResult MaxAccT2PValuesAtK(bool binomial, const platform::Vector<std::int32_t>& x,
                             const platform::Vector<std::int32_t>& y, const platform::Vector<std::int32_t>& n, int K,
                             int P, ConfidenceSetState& state, console::Console& con, console::ResultsFile& csv,
                             console::RangeEventCounters& counters);

// MaxAccT2ConfidenceSetMain with the model flag (false: fennick, true: istrel). Returns the exit
// status.
int MaxAccT2ConfidenceSetMain(bool binomial, int argc, const char* const* argv, console::Console& con);

}  // namespace maxacct2
