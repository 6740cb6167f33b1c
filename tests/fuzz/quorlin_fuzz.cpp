// quorlin: the rows of a data file made of the input bytes, through the reader and the checks of
// the sigmoid test; the whole program runs on them when the checks refuse them (a short run) or
// when they are small enough for the enumeration to take well under a second.
#include <cstdint>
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
    const int R = static_cast<int>(rows.x.size());
    platform::Vector<std::int32_t> x(R), y(R), n(R);
    std::int64_t trials = 0;
    for (int i = 1; i <= R; ++i) {
      x(i) = rows.x[i - 1], y(i) = rows.y[i - 1], n(i) = rows.n[i - 1];
      trials += rows.n[i - 1];
    }
    if (quorlin::CheckSigmoidData(R, x, y, n)) return true;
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
  fuzz::WriteFile("d", file);
  std::istringstream answers;  // every wait reads the end of input
  std::ostringstream out;
  console::Console con(answers, out);
  const char* argv[] = {"quorlin", "d", nullptr};
  try {
    quorlin::SigmoidTestMain(2, argv, con);
  } catch (const fuzz::FatalEnd&) {
  }
  fuzz::ExpectFileHolds("d", file);
  return 0;
}
