// Step A on a data file made of the input bytes. The first byte picks the build (the 26-row
// 80-bit one or the 51-row double one); the rest is the data file. The file always goes through
// the reader and the checks; the whole program runs on it when the data pass the checks and are
// small enough for one input to take well under a second.
#pragma once

#include <cstdint>
#include <sstream>

#include "console/common/frame.h"
#include "console/common/lattice.h"
#include "console/common/reader.h"
#include "console/cumchi/stepa.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline constexpr std::int64_t kStepASpan = 60;    // reduced positions x[1] .. x[K] + 1
inline constexpr std::int64_t kStepATotal = 30;   // the sum of the counts, and of the trials

inline int RunStepA(stepa::Model model, bool warn_large_total, const std::uint8_t* data, std::size_t size) {
  const InScratch scratch;
  if (size < 1) return 0;
  const bool extended = data[0] % 2 == 0;
  const bool binomial = model == stepa::Model::Binomial;
  const stepa::Arithmetic arithmetic = extended ? stepa::Arithmetic::Extended : stepa::Arithmetic::Double;
  const int capacity = extended ? 26 : 51;
  const std::string_view file = Bytes(data + 1, size - 1);
  bool small = false;
  try {
    std::istringstream in{std::string(file)};
    console::TokenReader reader(in, "d");
    const console::PositionCountData rows = console::ReadPositionCountFile(reader, binomial, capacity);
    if (!console::CheckPositionCountData(rows.K, rows.x, rows.y, rows.n, binomial)) {
      std::int64_t y = 0, n = 0;
      for (int k = 1; k <= rows.K; ++k) y += rows.y(k), n += rows.n(k);
      // the span of the positions the lattice works on: reduced by the gcd of their gaps
      const console::lattice::Reduction reduced = console::lattice::ReducePositions(rows.x, rows.K);
      small = rows.K == 0 ||
              (static_cast<std::int64_t>(reduced.x(rows.K)) + 1 - reduced.x(1) <= kStepASpan && y <= kStepATotal &&
               n <= kStepATotal);
    }
  } catch (const FatalEnd&) {
  }
  if (!small) return 0;
  const char* argv[] = {"stepa", "d", nullptr};
  RunOnDataFile("d", file, "", [&](console::Console& con) {
    if (binomial)
      stepa::StepABinomialMain(arithmetic, capacity, 2, argv, con);
    else
      stepa::StepAPoissonMain(arithmetic, capacity, warn_large_total && extended, 2, argv, con);
  });
  return 0;
}

}  // namespace fuzz
