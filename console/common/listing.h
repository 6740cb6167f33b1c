// The listing of the rows of a position-count file that the lattice programs write before they
// compute, and the line of the counts that their early stops write.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/common/frame.h"
#include "platform/fortran_array.h"

namespace console {

struct RowListingTexts {
  std::string_view file_header;     // "k,x[k],y[k],..."
  std::string_view console_header;  // "       k     x[k] ..."
  std::string_view rule_before;     // console rule above the rows
  std::string_view rule_after;      // console rule below the rows
};

// Results file: the header and one line per row, each cell with width 6, separated by commas.
// Console: an empty line, the header, the first rule, one line per row with each cell in width 8,
// the second rule, an empty line, `calculating` and an empty line.
void WriteRowListing(const RowListingTexts& texts, const std::vector<std::vector<std::int64_t>>& rows,
                     std::string_view calculating, Console& con, ResultsFile& file);

// Console: every count y[1..K] with width 4; results file: "," and every count with width 4.
void WriteCountsLine(const platform::Vector<std::int32_t>& y, int K, Console& con, ResultsFile& file);

// The stop at a negative variance at position j: console an empty line, "Error : V[" j "] < 0 ?"
// and the counts; results file the same with an empty line after the counts.
void WriteNegativeVarianceLines(int j, const platform::Vector<std::int32_t>& y, int K, Console& con,
                                ResultsFile& file);

}  // namespace console
