// The console programs' token reader. The first byte picks what is read: the rows of a binomial
// or Poisson PositionCountFile with the checks that follow, or a run of integer, real and 80-bit
// real fields in the order the following bytes give.
#include <cstdint>
#include <sstream>

#include "console/common/reader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  if (size < 2) return 0;
  const int mode = data[0] % 3;
  const std::uint8_t kinds = data[1];
  std::istringstream in{std::string(fuzz::Bytes(data + 2, size - 2))};
  console::TokenReader reader(in, "d");
  try {
    if (mode < 2) {
      const bool binomial = mode == 0;
      const console::PositionCountData rows = console::ReadPositionCountFile(reader, binomial, 51);
      (void)console::CheckPositionCountData(rows.K, rows.x, rows.y, rows.n, binomial);
    } else {
      for (int field = 0; field < 4096 && !reader.AtEnd(); ++field) {
        switch ((kinds >> (field % 4 * 2)) & 3) {
          case 0: (void)reader.ReadInt(); break;
          case 1: (void)reader.ReadDouble(); break;
          case 2: (void)reader.ReadExtended(); break;
          default: reader.EndLine(); break;
        }
      }
    }
  } catch (const fuzz::FatalEnd&) {
  }
  return 0;
}
