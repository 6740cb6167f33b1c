// hollin: the max acc. t1 test, binomial sequences (console/maxacct1).
#include <iostream>

#include "console/common/frame.h"
#include "console/maxacct1/programs.h"

int main() {
  console::Console con(std::cin, std::cout);
  return con.Finish(maxacct1::MaxAccT1TestBinomialMain(con));
}
