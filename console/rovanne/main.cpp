// rovanne: unbalanced two-way analysis of variance by unweighted means.
#include <iostream>

#include "console/common/frame.h"
#include "console/rovanne/anova.h"

int main() {
  console::Console con(std::cin, std::cout);
  return con.Finish(rovanne::TwoWayAnovaMain(con));
}
