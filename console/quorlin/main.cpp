// quorlin: the exact sigmoid test for binomial counts at ordered positions.
#include <iostream>

#include "console/common/frame.h"
#include "console/quorlin/sigmoid.h"

int main(int argc, char** argv) {
  console::UseUserLocaleForDates();
  console::Console con(std::cin, std::cout);
  return con.Finish(quorlin::SigmoidTestMain(argc, argv, con));
}
