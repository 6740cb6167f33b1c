// tessaly's PRINT.PAR reader: the print switches from the input bytes, with a small table whose
// rows form two clusters, so that every switch has something to print.
#include "tests/fuzz/tessaly_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RunTessaly("4 3 0 0 0.05\n20 5 5\n22 4 6\n5 5 20\n4 6 22\n", fuzz::Bytes(data, size));
  return 0;
}
