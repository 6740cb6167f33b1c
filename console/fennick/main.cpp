// fennick (Poisson sequences: position, count per line) and istrel (binomial sequences: position,
// successes, trials per line): the conditional p-values of the max acc. t2 test per position that
// form the confidence set of the change position, up to 100 rows. One source; the build chooses
// the model with MAXACCT2_BINOMIAL.
#include <iostream>

#include "console/common/frame.h"
#include "console/maxacct2/confidence_set.h"

#ifndef MAXACCT2_BINOMIAL
#error "MAXACCT2_BINOMIAL must be defined by the build"
#endif

int main(int argc, char** argv) {
  console::UseUserLocaleForDates();
  console::Console con(std::cin, std::cout);
  return con.Finish(maxacct2::MaxAccT2ConfidenceSetMain(MAXACCT2_BINOMIAL != 0, argc, argv, con));
}
