// The main blocks of the max acc. t1 programs and what they share: reading a SequenceCountFile,
// the checks before any computation, and the answers at the prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/common/frame.h"
#include "console/common/reader.h"
#include "console/maxacct1/engine.h"

namespace maxacct1 {

// The records of a SequenceCountFile: y (and n) per line, at most 100 records.
struct SequenceData {
  int K = 0;
  Counts y{}, n{};
  bool too_long = false;  // the file goes on after the 100th record
};
SequenceData ReadSequenceCountFile(console::TokenReader& reader, Model model);

// The one console line that stops a program before it computes: the two warnings of the
// programs' capacity, or data for which the statistics are undefined or the tables do not reach.
struct DataStop {
  bool warning;      // a capacity warning (brevant then waits for one extra line)
  std::string line;
};
std::optional<DataStop> CheckSequenceData(const SequenceData& d, Model model);

// The mark of a confidence-set line: "**" for p >= 0.1, "*" for 0.05 <= p < 0.1, else none; a p
// equal to a level in exact arithmetic gets its mark (CompareToBound).
std::string_view ConfidenceSetMark(long double p);

// An answer at a prompt: a number, the rest of its line discarded; not a number of the kind is a
// fatal input/output error; nothing when the input has ended before a number.
std::optional<std::int32_t> ReadAnswerInt(console::Console& con);
std::optional<long double> ReadAnswerReal(console::Console& con);

int MaxAccT1TestBinomialMain(console::Console& con);             // hollin
int MaxAccT1TestPoissonMain(console::Console& con);              // caldrix
int MaxAccT1TestPoissonGivenCriticalMain(console::Console& con); // elvaso
int MaxAccT1CriticalPointMain(console::Console& con);            // brevant

}  // namespace maxacct1
