// dunmere: step B on a hand-over file made of the input bytes, appending to a results file.
#include <cstdint>
#include <sstream>

#include "console/common/frame.h"
#include "console/cumchi/stepb.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  fuzz::WriteFile("d.csv", "start , 01/01/26 00:00:00\r\n");
  const char* argv[] = {"dunmere", "d", nullptr};
  fuzz::RunOnDataFile("d.tmp", fuzz::Bytes(data, size), "",
                      [&](console::Console& con) { dunmere::StepBPoissonMain(2, argv, con); });
  return 0;
}
