// gorvath: step A of the cumulative chi-squared test for binomial sequences. Built twice:
// STEPA_ROWS=26 with 80-bit evaluation (gorvath), STEPA_ROWS=51 in double (gorvath64).
#include <iostream>

#include "console/common/frame.h"
#include "console/cumchi/stepa.h"

#ifndef STEPA_ROWS
#error "STEPA_ROWS must be defined by the build"
#endif

int main(int argc, char** argv) {
  console::UseUserLocaleForDates();
  console::Console con(std::cin, std::cout);
  return con.Finish(stepa::StepABinomialMain(
#if STEPA_EXTENDED
      stepa::Arithmetic::Extended,
#else
      stepa::Arithmetic::Double,
#endif
      STEPA_ROWS, argc, argv, con));
}
