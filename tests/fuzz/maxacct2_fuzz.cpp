// The max acc. t2 programs on a data file made of the input bytes. The first byte picks the
// program (jovane, nettary, fennick, istrel); the rest is the data file. The whole program runs
// when the reading ends in a fatal error or the checks refuse the rows (short runs), or when the
// lattice is small enough to take well under a second.
#include <cstdint>
#include <sstream>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/maxacct2/confidence_set.h"
#include "console/maxacct2/maxacct2.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The lattice of a p-value program holds about K x (Y+1) x (span Y + 1) states, where the span is
// that of the positions reduced by the gcd of their gaps (what the computation works on); the
// confidence-set programs make one pass more per inner position.
constexpr std::int64_t kSmallStates = 400000;

bool QuickToRun(std::string_view file, bool binomial, bool confidence_set) {
  try {
    std::istringstream in{std::string(file)};
    console::TokenReader reader(in, "d");
    const console::PositionCountData rows =
        console::ReadPositionCountFile(reader, binomial, maxacct2::kCapacity);
    if (rows.K < 1 || console::CheckPositionCountData(rows.K, rows.x, rows.y, rows.n, binomial)) return true;
    std::int64_t y = 0;
    for (int k = 1; k <= rows.K; ++k) y += rows.y(k);
    const maxacct2::Reduction r = maxacct2::ReducePositions(rows.x, rows.K);
    const std::int64_t span = static_cast<std::int64_t>(r.x(rows.K)) - r.x(1) + 1;
    const std::int64_t passes = confidence_set ? rows.K : 1;
    // factor by factor, each bounded before the next, so that no product leaves 64 bits
    if (span > kSmallStates || y > kSmallStates) return false;
    const std::int64_t per_cell = passes * rows.K * (y + 1);
    return per_cell <= kSmallStates && per_cell * (span * y + 1) <= kSmallStates;
  } catch (const fuzz::FatalEnd&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  if (size < 1) return 0;
  const int program = data[0] % 4;  // 0 jovane, 1 nettary, 2 fennick, 3 istrel
  const bool binomial = program == 0 || program == 3;
  const std::string_view file = fuzz::Bytes(data + 1, size - 1);
  if (!QuickToRun(file, binomial, program >= 2)) return 0;
  const char* argv[] = {"maxacct2", "d", nullptr};
  fuzz::RunOnDataFile("d", file, "", [&](console::Console& con) {
    if (program < 2)
      maxacct2::MaxAccT2PValueMain(binomial ? maxacct2::Model::Binomial : maxacct2::Model::Poisson, 2, argv, con);
    else
      maxacct2::MaxAccT2ConfidenceSetMain(binomial, 2, argv, con);
  });
  return 0;
}
