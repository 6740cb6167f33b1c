// quorlin: the rows of a data file made of the input bytes, through the reader and the checks of
// the sigmoid test; the whole program runs on them when the checks refuse them (a short run) or
// when they are small enough for the enumeration to take well under a second.
#include <cstdint>
#include <numeric>
#include <sstream>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/quorlin/sigmoid.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t kSmallRows = 16;
constexpr std::int64_t kSmallTrials = 40;  // the sum of the trials

// The reading ends in a fatal error (the program ends the same way at once), the checks refuse the
// rows, or the rows are small.
bool QuickToRun(std::string_view file) {
  try {
    std::istringstream in{std::string(file)};
    console::TokenReader reader(in, "d");
    const quorlin::SigmoidRows rows = quorlin::ReadSigmoidRows(reader);
    if (quorlin::CheckSigmoidRows(rows)) return true;
    const std::int64_t trials = std::accumulate(rows.n.begin(), rows.n.end(), std::int64_t{0});
    return rows.x.size() <= kSmallRows && trials <= kSmallTrials;
  } catch (const fuzz::FatalEnd&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  const std::string_view file = fuzz::Bytes(data, size);
  if (!QuickToRun(file)) return 0;
  const char* argv[] = {"quorlin", "d", nullptr};
  fuzz::RunOnDataFile("d", file, "", [&](console::Console& con) { quorlin::SigmoidTestMain(2, argv, con); });
  return 0;
}
