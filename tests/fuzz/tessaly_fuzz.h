// tessaly run in the scratch folder on DAT/T.DAT and DAT/PRINT.PAR, choosing the table at the
// prompt; report and window lines are kept in memory. Tables are read by the program's own
// reader first: one whose header asks for more rows or columns than the bound is read no further
// (its rows would only cost time).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/list_input.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline constexpr int kTessalyRows = 12, kTessalyColumns = 12;

inline void RunTessaly(std::string_view table, std::string_view print_par) {
  const InScratch scratch;
  try {
    MAINPROC::ListInput input{std::string(table), "T.DAT", 10};
    const std::vector<std::string> h = input.Read(5);
    const int N = input.Integer(h[0]), M = input.Integer(h[1]);
    (void)input.Integer(h[2]);
    (void)input.Integer(h[3]);
    (void)input.Real(h[4]);
    if (N > kTessalyRows || M > kTessalyColumns) {
      for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> row = input.Read(M > 0 && M <= 64 ? M : 64);
        for (const std::string& item : row) (void)input.Real(item);
      }
      return;
    }
  } catch (const FatalEnd&) {
    // The program ends the same way; it still runs, for the lines before the header.
  }
  mkdir("DAT", 0755);
  WriteFile("DAT/T.DAT", table);
  WriteFile("DAT/PRINT.PAR", print_par);
  MAINPROC::ResetRunState();
  StdinFrom answer("1\n");
  MAINPROC::OutputCapture capture;
  try {
    (void)MAINPROC::MAIN();
  } catch (const FatalEnd&) {
  }
  ExpectFileHolds("DAT/T.DAT", table);
  ExpectFileHolds("DAT/PRINT.PAR", print_par);
}

}  // namespace fuzz
