// The fixed window and report texts of the run driver.
#pragma once

namespace MAINPROC {

// MAIN appends the data folder's path when it holds no *.DAT table.
inline constexpr char kNotFound[] = " DATA file [*.DAT] is not found in ";
inline constexpr char kDataList[] = " DATA List:";
inline constexpr char kEnterDataNo[] = " ENTER DATA No. > ";
// Written to both the report and the window before the first pass.
inline constexpr char kBanner[] =
    " ### Row-wise multiple comparisons for a two-way contingency table ###";
// Refusal of MODE 1 with contrast type 1.
inline constexpr char kSorryNotImplemented[] = " Sorry! Still, we do not implement this case.";
// Refusal of MODE 1, contrast type 0, with fewer than 3 or more than 5 rows.
inline constexpr char kSorrySamples[] =
    " Sorry! Now, we only suport that the samples is from 3 to 5 in this case.";

// Refusals of tables that the analysis cannot handle (each shown after one blank, like the two
// above).
inline constexpr char kSorryOneRow[] = " Sorry! The table must have two rows or more.";
inline constexpr char kSorryOneColumn[] = " Sorry! The table must have two columns or more.";
inline constexpr char kSorryContrastType[] = " Sorry! The contrast type must be 0 or 1.";
inline constexpr char kSorryTooLarge[] = " Sorry! The table is too large for this program.";
// Joined with the numbers between them: row 2, column 3 gives " Sorry! The count in row 2, column
// 3 is negative or not a finite number."
inline constexpr char kSorryCount1[] = " Sorry! The count in row ";
inline constexpr char kSorryCount2[] = ", column ";
inline constexpr char kSorryCount3[] = " is negative or not a finite number.";
// Followed by the row or column number, then kSorryTotal2 or kSorryTotalTooSmall2.
inline constexpr char kSorryRowTotal1[] = " Sorry! The total of row ";
inline constexpr char kSorryColumnTotal1[] = " Sorry! The total of column ";
inline constexpr char kSorryTotal2[] = " is 0.";
inline constexpr char kSorryTotalTooLarge[] =
    " Sorry! The total of the table is too large to be a finite number.";
inline constexpr char kSorryTotalTooSmall2[] = " is too small for this program (below 1E-100).";
inline constexpr char kSorryTotalAboveRange[] =
    " Sorry! The total of the table is too large for this program (above 1E+100).";
// RefuseReportOverTable puts the report's file name between these two parts.
inline constexpr char kSorryReportIsTable1[] = " Sorry! The report ";
inline constexpr char kSorryReportIsTable2[] =
    " would replace a data table of the same name.";

}  // namespace MAINPROC
