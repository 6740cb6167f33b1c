# Pearson's chi-squared test (no continuity correction) of two-row tables.
# Input (file named by the first argument): one table per line, "C a1 .. aC b1 .. bC".
# Output: one line per table, "statistic p.value", 17 significant digits.
args <- commandArgs(trailingOnly = TRUE)
for (line in readLines(args[1])) {
  v <- as.numeric(strsplit(trimws(line), "[[:space:]]+")[[1]])
  nc <- v[1]
  m <- matrix(v[-1], nrow = 2, byrow = TRUE)
  r <- suppressWarnings(chisq.test(m, correct = FALSE))
  cat(sprintf("%.17g %.17g\n", unname(r$statistic), r$p.value))
}
