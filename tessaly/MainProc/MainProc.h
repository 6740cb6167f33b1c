// The row-wise multiple comparison program: the storage that MAIN shares with its procedures,
// the report-line helpers and the procedures of the run up to the goodness-of-fit test.
//
// MAIN owns every array of the analysis; its procedures read and write the run-wide arrays
// (NO, MO, NGS, IGS, DAT0) and the fields of MY_COMMON directly, as declared here.
// All 2-D arrays are 1-based and column-major (platform::Matrix); vectors are 1-based.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/fortran_array.h"

namespace MAINPROC {

// ---------------------------------------------------------------------------------------------
// MY_COMMON: one instance for the run.
struct MyCommon {
  double ROOT0 = 0.0;            // largest root of the goodness-of-fit test (pass 1, HDISS)
  std::string DATA_FOLDER;       // current directory + "DAT/" (trailing separator included)
  // Print switches OUTF[1..5] (OUTF[0] is unused); all on until PRINT.PAR is read.
  std::array<bool, 6> OUTF{{false, true, true, true, true, true}};
  std::string DATA_PATH;         // full path of the chosen table (opened by its listed name)
  std::string REPORT_PATH;       // full path of the report
  double ALPHA = 0.0;            // significance level: P <= ALPHA is significant (NaN never is)
  int N0 = 0, M0 = 0;            // rows and columns of the table as read
  int CONTRAST_TYPE = 0;         // 0 orthogonal, 1 change-point (checked by MAIN: only 0 or 1)
};
inline MyCommon MY_COMMON;

// Arrays that MAIN owns for the whole run (allocated after the table has been read).
inline platform::Matrix<double> DAT0;  // N0 x M0, the table as read
inline platform::Vector<int> NO;       // N0: number in the table as read of each current row
inline platform::Vector<int> MO;       // M0: number in the table as read of each current column
inline platform::Vector<int> NGS;      // N0: final classification, group sizes by row as read
inline platform::Matrix<int> IGS;      // N0 x N0: final classification, member lists

// Per-pass arrays (MAIN allocates them at the start of a pass for the current N and M,
// NP = N(N-1)/2 in 64 bits, LEV = N, and frees them after the pass).
struct PassArrays {
  platform::Vector<double> R;        // N    row totals
  platform::Vector<double> C;        // M    column totals
  platform::Vector<double> Z;        // N*M  standardized table, row by row: (i-1)*M + j
  platform::Matrix<double> HCC;      // (M-1) x M contrast matrix
  platform::Vector<double> DISS;     // NP   row-pair distances, PackedPairIndex layout
  platform::Vector<int> IA, IB;      // N    MergeList indices
  platform::Vector<double> CRIT;     // N    MergeList distances
  platform::Vector<int> NN;          // N    nearest-neighbour list
  platform::Vector<double> DISNN;    // N    nearest-neighbour distances
  platform::Vector<int> NORDER;      // LEV  dendrogram leaf order
  platform::Vector<int> HEIGHT;      // LEV  dendrogram levels
  platform::Vector<double> CRITVAL;  // LEV  dendrogram criterion values
  void Allocate(int N, int M);       // sizes every array for a pass (NP = N(N-1)/2)
};

// Resets MY_COMMON and the run-wide arrays to their start state (for tests).
void ResetRunState();

// ---------------------------------------------------------------------------------------------
// Report lines. WriteLine writes one line to the report and then, unchanged, to the window;
// an empty text is an empty line. WriteReportOnly is for the dendrogram picture and its leaf
// line; WriteWindowOnly for the table list, the not-found message and the "Sorry!" refusals.
// Every report line reaches the file when it is written.
void WriteLine(std::string_view line);
void WriteReportOnly(std::string_view line);
void WriteWindowOnly(std::string_view line);

// While an OutputCapture is alive, report and window lines are appended (each followed by
// '\n') to its two strings instead of the report file and the terminal, and END_OF_RUN starts
// no editor (for unit tests). Captures nest: the latest one alive receives the lines.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::string report;
  std::string window;

 private:
  OutputCapture* previous_;
};

// ---------------------------------------------------------------------------------------------
// End of run. Both throw RunEnded, which MAIN catches to end the program with its status;
// they never return to the caller.
struct RunEnded {
  int status = 0;
};
// The normal end (independence not rejected, or after the summary): the closing banner to the
// report and the window, the text editor started on the report and waited for, then the end.
[[noreturn]] void END_OF_RUN();
// An orderly end without the closing banner and without a report (silent ends and refusals).
[[noreturn]] void STOP_RUN(int status);

inline constexpr std::string_view kClosingBanner =
    " ### End of row-wise multiple comparisons for a two-way contingency table ###";

// A test is significant when P <= ALPHA; a P (or ALPHA) that is not a number never is.
inline bool Significant(double P) { return P <= MY_COMMON.ALPHA; }

// ---------------------------------------------------------------------------------------------
// Contrast matrices and standardized table.
void HCC_1(int M, const platform::Vector<double>& C, platform::Matrix<double>& HCC);
void HCC_2(int M, const platform::Vector<double>& C, platform::Matrix<double>& HCC);
void HZ(int N, int M, const platform::Matrix<double>& DAT, double T,
        const platform::Vector<double>& R, const platform::Vector<double>& C,
        platform::Vector<double>& Z);

// Row distances and packed pair index.
// Entry of the pair (I, J), 1 <= I < J <= N: (I-1)*N + J - I(I+1)/2.
int IOFFSET(int N, int I, int J);
// Generalized squared distance of the row-contrast vector A (N weights).
double SCALARX(int N, int M, const platform::Vector<double>& A, const platform::Vector<double>& Z,
               const platform::Matrix<double>& HCC);
// The same sum over the COUNT rows ROWS[0..COUNT-1] only, which must hold, in ascending order,
// every row whose weight in A is not zero: the sums then run in the same order as SCALARX's and
// give the same bits, at a cost in proportion to the rows that carry weight.
double SCALARX_ROWS(const int* ROWS, int COUNT, int M, const platform::Vector<double>& A,
                    const platform::Vector<double>& Z, const platform::Matrix<double>& HCC);
void HDIS(int N, int M, int NP, const platform::Vector<double>& R,
          const platform::Vector<double>& Z, const platform::Matrix<double>& HCC,
          platform::Vector<double>& DISS);

// Largest-root test of an NR x NC table (rows 1..NR, columns 1..NC of DAT are read; DAT may
// have more rows/columns). NC >= 2 and NR >= 1 are required of every caller. Writes its
// matrices (PRINT), eigenvalues, and, when OUTF[5] or PLOT, singular vectors and plotting
// coordinates; returns the largest root and its p-value. When EIGENVALUES is given it receives
// the cells of the eigenvalue line written, or an empty text when the decomposition did not
// converge and no eigenvalue line was written.
void WHTEST_GSD(int NR, int NC, int NREF, const platform::Matrix<double>& DAT, int CONTRAST_TYPE,
                bool PRINT, bool PLOT, double& ROOT, double& P, std::string* EIGENVALUES = nullptr);
// The eigenvalue block of a largest-root test: its title, the line of cells, an empty line.
void WriteEigenvalues(std::string_view cells);

// Test seam of the largest-root tests: the number of WHTEST_GSD calls made, and whether the
// search reuses a within test already made in its pass (on in the program).
struct LargestRootSeam {
  long long calls = 0;
  bool reuseWithin = true;
};
inline LargestRootSeam LARGEST_ROOT_SEAM;

// Pass data report, distances and (pass 1) the goodness-of-fit test, which ends the run
// (END_OF_RUN) when independence is not rejected.
void HDISS(int N, int M, int NP, int PASS, int CONTRAST_TYPE, const platform::Matrix<double>& DAT,
           platform::Vector<double>& R, platform::Vector<double>& C, platform::Vector<double>& Z,
           platform::Matrix<double>& HCC, platform::Vector<double>& DISS);

// The program: runs in the current directory; returns the exit status.
int MAIN();

}  // namespace MAINPROC
