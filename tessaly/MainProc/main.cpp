// MAIN: finds the data folder, reads the print switches, lets the user choose a table, names and
// creates the report, reads and checks the table and runs the analysis passes.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fatal.h"
#include "tessaly/FileLIB/FileLIB.h"
#include "tessaly/MainProc/MainProc.h"
#include "tessaly/MainProc/halgo.h"
#include "tessaly/MainProc/hcden.h"
#include "tessaly/MainProc/hclst.h"
#include "tessaly/MainProc/list_input.h"
#include "tessaly/MainProc/run_io.h"
#include "tessaly/MainProc/texts.h"
#include "tessaly/StringLIB/StringLIB.h"


namespace MAINPROC {

namespace {

// Trailing blanks only: a name that begins with a blank keeps it.
std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The whole of a file that must exist; failures are the run-time's fatal errors.
std::string ReadWholeFile(const std::string& path, int unit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) platform::FatalError("file not found", path, unit);
  std::ifstream in(path, std::ios::binary);
  if (!in) platform::FatalError(std::string("cannot open file: ") + std::strerror(errno), path, unit);
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) platform::FatalError("read error", path, unit);
  return s.str();
}

// PRINT.PAR: the first character of each of the first five lines is a one-digit switch
// (a blank, or an empty line, reads 0; 0 switches off).
void ReadPrintSwitches(const std::string& folder) {
  std::string path = folder + "PRINT.PAR";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    // Names in the data folder are matched without regard to letter case.
    std::vector<std::string> names;
    int n = 0;
    FILELIB::GET_FILE_LIST(folder, "PRINT.PAR", names, n);
    if (n > 0) path = folder + names[0];
  }
  const std::string text = ReadWholeFile(path, kPrintParUnit);
  std::size_t pos = 0;
  for (int i = 1; i <= 5; ++i) {
    if (pos >= text.size()) platform::FatalError("end of file", path, kPrintParUnit);
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const char c = end > pos ? text[pos] : ' ';
    int digit = 0;
    if (c == ' ' || c == '\r') {
      digit = 0;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else {
      platform::FatalError(std::string("bad integer in item 1 of formatted input: ") + c, path,
                           kPrintParUnit);
    }
    MY_COMMON.OUTF[static_cast<std::size_t>(i)] = digit != 0;
    pos = end + 1;
  }
}

// The answer at the prompt, read as one integer; blank (or the end of input) reads 0.
int ReadChoice() {
  const std::string answer = WindowOfRun().ReadAnswer();
  std::size_t i = 0;
  while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t')) ++i;
  std::size_t j = i;
  while (j < answer.size() && answer[j] != ' ' && answer[j] != '\t' && answer[j] != ',' &&
         answer[j] != '/')
    ++j;
  const std::string item = answer.substr(i, j - i);
  if (item.empty()) return 0;
  if (!IsIntegerText(item))
    platform::FatalError("bad integer in list input: " + item, "standard input", kWindowUnit);
  errno = 0;
  const long long v = std::strtoll(item.c_str(), nullptr, 10);
  if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    platform::FatalError("integer overflow in list input: " + item, "standard input", kWindowUnit);
  return static_cast<int>(v);
}

// The sizes the run can hold: every count and index of the run's arrays fits in 32 bits, and
// the arrays of a pass fit in the machine's memory (the N x N member lists, the row-pair
// distances, the dendrogram picture and the largest-root test's N x N product dominate), so that
// a table too large is refused instead of exhausting memory part way through the run.
bool TableFits(int N, int M) {
  const long long n = N, m = M;
  const long long lim = std::numeric_limits<std::int32_t>::max();
  if (!(n * (n - 1) / 2 <= lim && n * n <= lim && n * m <= lim && (m - 1) * m <= lim &&
        4 * (m - 1) + n + 64 * (m - 1 + n) <= lim))
    return false;
  const double need = 48.0 * static_cast<double>(n) * static_cast<double>(n) +
                      48.0 * static_cast<double>(n) * static_cast<double>(m) +
                      24.0 * static_cast<double>(m) * static_cast<double>(m);
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0 && need > static_cast<double>(pages) * static_cast<double>(page))
    return false;
  return true;
}

int RunMain() {
  // The data folder and its tables.
  MY_COMMON.DATA_FOLDER = FILELIB::GET_APPPATH("tessaly") + "DAT/";
  std::vector<std::string> LIST;
  int count = 0;
  FILELIB::GET_FILE_LIST(MY_COMMON.DATA_FOLDER, "*.DAT", LIST, count);
  if (count <= 0) {
    WriteWindowOnly(std::string(kNotFound) + MY_COMMON.DATA_FOLDER);
    return kRefusedStatus;
  }
  // The print switches of PRINT.PAR.
  ReadPrintSwitches(MY_COMMON.DATA_FOLDER);
  // The list of tables and the user's choice.
  WriteWindowOnly(kDataList);
  WriteWindowOnly("");
  for (int i = 1; i <= count; ++i)
    WriteWindowOnly(" " + STRINGLIB::ITOC(i) + ".  " + LIST[static_cast<std::size_t>(i - 1)]);
  WriteWindowOnly("");
  WindowOfRun().Prompt(kEnterDataNo);
  const int choice = ReadChoice();
  if (choice < 1 || choice > count) return kRefusedStatus;

  // Names: the table is opened by its listed name; the report is named after it in capitals
  // with its first ".DAT" replaced by ".TXT".
  const std::string listed = LIST[static_cast<std::size_t>(choice - 1)];
  const std::string upper = STRINGLIB::UCASE(listed);
  std::string report_name(upper.size(), ' ');
  STRINGLIB::REPLACE(upper, ".DAT", ".TXT", report_name, 1);
  report_name = TrimRight(report_name);
  MY_COMMON.DATA_PATH = MY_COMMON.DATA_FOLDER + listed;
  MY_COMMON.REPORT_PATH = MY_COMMON.DATA_FOLDER + report_name;
  for (const std::string& table : LIST)
    if (EqualsNoCase(table, report_name)) RefuseReportOverTable();

  // Read the table, then create the report: its temporary file now, so that a folder that takes
  // no file ends the run before the analysis. A report name that is the table itself (a link to
  // the report's name as the table, or a second name of the table's file) is refused.
  ListInput input(ReadWholeFile(MY_COMMON.DATA_PATH, kTableUnit), MY_COMMON.DATA_PATH, kTableUnit);
  if (!Report().Create(MY_COMMON.REPORT_PATH, kReportUnit))
    platform::FatalError(std::string("cannot create file: ") + std::strerror(errno),
                         MY_COMMON.REPORT_PATH, kReportUnit);
  if (Report().WouldReplace(MY_COMMON.DATA_PATH)) RefuseReportOverTable();

  // The header: sizes, mode, contrast type and significance level.
  const std::vector<std::string> h = input.Read(5);
  int N = input.Integer(h[0]);
  int M = input.Integer(h[1]);
  const int MODE = input.Integer(h[2]);
  const int CONTRAST_TYPE = input.Integer(h[3]);
  MY_COMMON.ALPHA = input.Real(h[4]);
  MY_COMMON.CONTRAST_TYPE = CONTRAST_TYPE;
  // An empty table is refused like a single row or column (an empty report with no word of why
  // would pass for a finished run).
  if (N < 1) Refuse(kSorryOneRow);
  if (M < 1) Refuse(kSorryOneColumn);
  if (MODE == 1 && CONTRAST_TYPE == 1) Refuse(kSorryNotImplemented);
  if (MODE == 1 && CONTRAST_TYPE == 0 && (N < 3 || N > 5)) Refuse(kSorrySamples);
  // Tables the analysis cannot handle.
  if (N < 2) Refuse(kSorryOneRow);
  if (M < 2) Refuse(kSorryOneColumn);
  if (CONTRAST_TYPE != 0 && CONTRAST_TYPE != 1) Refuse(kSorryContrastType);
  if (!TableFits(N, M)) Refuse(kSorryTooLarge);

  // The rows of counts, and the totals the analysis needs.
  int NP = static_cast<int>(static_cast<long long>(N) * (N - 1) / 2);
  platform::Matrix<double> DAT(N, M);
  for (int i = 1; i <= N; ++i) {
    const std::vector<std::string> row = input.Read(M);
    for (int j = 1; j <= M; ++j) DAT(i, j) = input.Real(row[static_cast<std::size_t>(j - 1)]);
  }
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= M; ++j)
      if (!std::isfinite(DAT(i, j)) || DAT(i, j) < 0.0)
        Refuse(std::string(kSorryCount1) + STRINGLIB::ITOC(i) + kSorryCount2 + STRINGLIB::ITOC(j) +
               kSorryCount3);
  {
    // The standardized table divides by sqrt(R(i) * C(j) / T): with totals below 1E-100 that
    // product underflows (every distance NaN), with a grand total above 1E+100 it overflows
    // (every distance 0). Tables in between keep every product of the run in range.
    constexpr double kSmallestTotal = 1e-100, kLargestTotal = 1e100;
    double T = 0.0;
    for (int i = 1; i <= N; ++i) {
      double s = 0.0;
      for (int j = 1; j <= M; ++j) s = s + DAT(i, j);
      if (!(s > 0.0)) Refuse(std::string(kSorryRowTotal1) + STRINGLIB::ITOC(i) + kSorryTotal2);
      if (s < kSmallestTotal)
        Refuse(std::string(kSorryRowTotal1) + STRINGLIB::ITOC(i) + kSorryTotalTooSmall2);
      T = T + s;
    }
    for (int j = 1; j <= M; ++j) {
      double s = 0.0;
      for (int i = 1; i <= N; ++i) s = s + DAT(i, j);
      if (!(s > 0.0)) Refuse(std::string(kSorryColumnTotal1) + STRINGLIB::ITOC(j) + kSorryTotal2);
      if (s < kSmallestTotal)
        Refuse(std::string(kSorryColumnTotal1) + STRINGLIB::ITOC(j) + kSorryTotalTooSmall2);
    }
    if (!std::isfinite(T)) Refuse(kSorryTotalTooLarge);
    if (T > kLargestTotal) Refuse(kSorryTotalAboveRange);
  }

  // The arrays that live for the whole run: the table as read, row and column numbers, the
  // final classification.
  MY_COMMON.N0 = N;
  MY_COMMON.M0 = M;
  DAT0 = DAT;
  NO.assign(N);
  MO.assign(M);
  for (int i = 1; i <= N; ++i) NO(i) = i;
  for (int j = 1; j <= M; ++j) MO(j) = j;
  NGS.assign(N, 0);
  IGS.assign(N, N, 0);

  // Opening banner.
  WriteLine(kBanner);
  WriteLine("");

  // The analysis passes; the run ends inside them (END_OF_RUN throws RunEnded).
  for (int PASS = 1;; ++PASS) {
    PassArrays a;
    a.Allocate(N, M);
    HDISS(N, M, NP, PASS, CONTRAST_TYPE, DAT, a.R, a.C, a.Z, a.HCC, a.DISS);
    HCLST(N, M, NP, a.R, a.Z, a.HCC, a.IA, a.IB, a.CRIT, a.NN, a.DISNN, a.DISS);
    const int LEV = N;
    HCDEN(N, LEV, a.IA, a.IB, a.CRIT, a.NORDER, a.HEIGHT, a.CRITVAL);
    HALGO(N, M, NP, CONTRAST_TYPE, DAT, a.IA, a.IB);
    NP = static_cast<int>(static_cast<long long>(N) * (N - 1) / 2);
  }
}

}  // namespace

int MAIN() {
  int status = 0;
  try {
    status = RunMain();
  } catch (const RunEnded& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    Report().Abandon();
    platform::FatalError("insufficient virtual memory");
  } catch (...) {
    // A fatal error that a test harness turns into an exception.
    Report().Abandon();
    throw;
  }
  // A report that END_OF_RUN did not complete is removed; an earlier one stays as it was.
  Report().Abandon();
  // The window shows everything; a write error there ends the run as one (a complete report
  // stays).
  WindowOfRun().Flush();
  return status;
}

}  // namespace MAINPROC
