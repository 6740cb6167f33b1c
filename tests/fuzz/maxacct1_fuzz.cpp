// The max acc. t1 programs on a data file made of the input bytes. The first byte picks the
// program (hollin, caldrix, elvaso, brevant: its value mod 4) and, below 128, the option (1, 2 or
// 3); the bytes up to the first NUL byte are the data file. Below 128 the bytes after the NUL are
// the answers to the prompts that follow the file name (change point, alpha or critical point;
// "2", "0.05" without a NUL); from 128 on they are every answer, the option and the file name
// included (the data file is "d"; answers naming a path with a '/' are not run, so that every
// name stays inside the scratch folder). The whole program runs when the reading ends in a fatal
// error or the checks stop it (short runs), or when the tables are small enough for well under a
// second.
#include <cstdint>
#include <sstream>
#include <string>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/maxacct1/programs.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The tables hold about K x (Y+1) x (N+1) cells (Poisson: Y in place of N), and the searches of
// caldrix and brevant and the power curve make some tens to hundreds of passes over them.
constexpr std::int64_t kSmallCells = 100000;

bool QuickToRun(std::string_view file, maxacct1::Model model) {
  try {
    std::istringstream in{std::string(file)};
    console::TokenReader reader(in, "d");
    const maxacct1::SequenceData d = maxacct1::ReadSequenceCountFile(reader, model);
    if (maxacct1::CheckSequenceData(d, model)) return true;
    std::int64_t y = 0, n = 0;
    for (int k = 1; k <= d.K; ++k) y += d.y[static_cast<std::size_t>(k)], n += d.n[static_cast<std::size_t>(k)];
    const std::int64_t m = model == maxacct1::Model::Binomial ? n : y;
    return d.K * (y + 1) * (m + 1) <= kSmallCells;
  } catch (const fuzz::FatalEnd&) {
    return true;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratch scratch;
  if (size < 1) return 0;
  const int program = data[0] % 4;  // 0 hollin, 1 caldrix, 2 elvaso, 3 brevant
  const bool every_answer = data[0] >= 128;
  const int option = data[0] / 4 % 3 + 1;
  const std::string_view rest = fuzz::Bytes(data + 1, size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view file = rest.substr(0, nul);
  const std::string later = nul == std::string_view::npos ? "2\n0.05\n" : std::string(rest.substr(nul + 1));
  if (every_answer && later.find('/') != std::string::npos) return 0;
  const maxacct1::Model model = program == 0 ? maxacct1::Model::Binomial : maxacct1::Model::Poisson;
  if (!QuickToRun(file, model)) return 0;
  // brevant asks for the file name first and then for alpha; the others ask for an option first.
  const std::string first = program == 3 ? "d\n" : std::to_string(option) + "\nd\n";
  fuzz::RunOnDataFile("d", file, every_answer ? later : first + later, [&](console::Console& con) {
    switch (program) {
      case 0: maxacct1::MaxAccT1TestBinomialMain(con); break;
      case 1: maxacct1::MaxAccT1TestPoissonMain(con); break;
      case 2: maxacct1::MaxAccT1TestPoissonGivenCriticalMain(con); break;
      default: maxacct1::MaxAccT1CriticalPointMain(con); break;
    }
  });
  return 0;
}
