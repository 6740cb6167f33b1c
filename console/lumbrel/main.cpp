// lumbrel: step A of the cumulative chi-squared test for Poisson sequences, 26 rows read and 25
// analysed, 80-bit evaluation, with the warning for totals above 170. kelvry is the same source
// with STEPA_ROWS=51 in double, without that warning.
#include <iostream>

#include "console/common/frame.h"
#include "console/cumchi/stepa.h"

#ifndef STEPA_ROWS
#error "STEPA_ROWS must be defined by the build"
#endif

int main(int argc, char** argv) {
  console::UseUserLocaleForDates();
  console::Console con(std::cin, std::cout);
  return con.Finish(stepa::StepAPoissonMain(
#if STEPA_EXTENDED
      stepa::Arithmetic::Extended,
#else
      stepa::Arithmetic::Double,
#endif
      STEPA_ROWS, /*warn_large_total=*/STEPA_WARN_TOTAL != 0, argc, argv, con));
}
