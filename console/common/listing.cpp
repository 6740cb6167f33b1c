/*
 * Formats data rows and count lines twice, once for the console and once for the results file,
 * each with its own widths and separators. WriteNegativeVarianceLines reuses WriteCountsLine, so
 * the counts follow the error message in both outputs.
 */
#include "console/common/listing.h"

#include <string>

namespace console {

void WriteRowListing(const RowListingTexts& texts, const std::vector<std::vector<std::int64_t>>& rows,
                     std::string_view calculating, Console& con, ResultsFile& file) {
  file.Line(texts.file_header);
  con.Line();
  con.Line(texts.console_header);
  con.Line(texts.rule_before);
  for (const std::vector<std::int64_t>& cells : rows) {
    // Both lines are built from the same cells in one pass, so the file and the console always
    // show the same values in the same order.
    std::string f, c;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) f += ",";
      f += FormatInt(cells[i], 6);
      c += FormatInt(cells[i], 8);
    }
    file.Line(f);
    con.Line(c);
  }
  con.Line(texts.rule_after);
  con.Line();
  con.Line(calculating);
  con.Line();
}

void WriteCountsLine(const platform::Vector<std::int32_t>& y, int K, Console& con, ResultsFile& file) {
  std::string c, f;
  for (int k = 1; k <= K; ++k) {
    c += FormatInt(y(k), 4);
    // Every file count is preceded by a comma, the first included, so the file line starts with
    // ','.
    f += "," + FormatInt(y(k), 4);
  }
  con.Line(c);
  file.Line(f);
}

void WriteNegativeVarianceLines(int j, const platform::Vector<std::int32_t>& y, int K, Console& con,
                                ResultsFile& file) {
  const std::string msg = "Error : V[" + FormatInt(j, 2) + "] < 0 ?";
  con.Line();
  con.Line(msg);
  file.Line();
  file.Line(msg);
  WriteCountsLine(y, K, con, file);
  file.Line();
}

}  // namespace console
