// nettary: exact concave, convex and two-tailed p-values of the max acc. t2 test for an ordered
// Poisson sequence (position, count per line), up to 100 rows.
#include <iostream>

#include "console/common/frame.h"
#include "console/maxacct2/maxacct2.h"

int main(int argc, char** argv) {
  console::UseUserLocaleForDates();
  console::Console con(std::cin, std::cout);
  return con.Finish(maxacct2::MaxAccT2PValuePoissonMain(argc, argv, con));
}
