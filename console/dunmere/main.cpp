/*
 * Runs step B on a console bound to standard input and output.
 */
#include <iostream>

#include "console/common/frame.h"
#include "console/cumchi/stepb.h"

int main(int argc, char** argv) {
  console::Console con(std::cin, std::cout);
  return con.Finish(dunmere::StepBPoissonMain(argc, argv, con));
}
