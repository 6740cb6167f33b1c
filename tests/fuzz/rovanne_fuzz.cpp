// rovanne: the two-factor records of a data file made of the input bytes, through the design
// checks and, when they pass, the analysis (at most 2000 records and 100 levels by the reader).
#include <cstdint>
#include <sstream>

#include "console/common/frame.h"
#include "console/rovanne/anova.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  fuzz::RunOnDataFile("d", fuzz::Bytes(data, size), "d\n",
                      [](console::Console& con) { rovanne::TwoWayAnovaMain(con); });
  return 0;
}
