# Data of the exact rank test benchmark and the time and p-values of R coin's exact tests on it:
#   table      a 2 x 8 table of ordered columns, n = 240            (wilcox_test on column scores)
#   twosample  samples of 100 and 500 values with ties              (wilcox_test)
#   paired100, paired500  100 and 500 pairs with tied differences and zeros (wilcoxsign_test,
#              zeros dropped)
# Writes tessaly/StatLIB/testdata/rank_benchmark.txt: per case a line "name p elapsed cpu" with
# coin's one-sided p-value of the tested tail and its median elapsed and processor (user + system)
# seconds over five runs, followed by the data lines. Run from the repository root:  /usr/bin/Rscript tools/oracles/statlib_rank_benchmark.R
suppressMessages(library(coin))
set.seed(15)
f17 <- function(v) sprintf("%.17g", v)
timed <- function(expr_fn) {
  wall <- numeric(5); cpu <- numeric(5)
  for (i in 1:5) {
    t <- system.time(p <- expr_fn())
    wall[i] <- t[["elapsed"]]; cpu[i] <- t[["user.self"]] + t[["sys.self"]]
  }
  list(p = p, t = median(wall), cpu = median(cpu))
}
two_sample <- function(a, b) {
  r <- rank(c(a, b))
  first <- sum(r[seq_along(a)]) * length(b) < sum(r[-seq_along(a)]) * length(a)
  x <- if (first) a else b
  y <- if (first) b else a
  d <- data.frame(v = c(x, y), g = factor(rep(c("t", "o"), c(length(x), length(y))), levels = c("t", "o")))
  function() pvalue(wilcox_test(v ~ g, data = d, distribution = "exact", alternative = "less"))
}
signed <- function(x, y) {
  d <- y - x
  nz <- d != 0
  r <- rank(abs(d[nz]))
  alt <- if (sum(r[d[nz] > 0]) < sum(r[d[nz] < 0])) "less" else "greater"
  function() pvalue(wilcoxsign_test(y ~ x, distribution = "exact", zero.method = "Wilcoxon", alternative = alt))
}

row1 <- c(20, 18, 16, 15, 14, 13, 10, 14)
row2 <- c(10, 12, 14, 15, 16, 17, 20, 16)
a <- round(rnorm(100, 0.2) * 2) / 2
b <- round(rnorm(500) * 2) / 2
x1 <- round(rnorm(100) * 2) / 2; y1 <- round(rnorm(100, 0.25) * 2) / 2
x5 <- round(rnorm(500) * 2) / 2; y5 <- round(rnorm(500, 0.1) * 2) / 2

res <- list(
  table = timed(two_sample(rep(1:8, row1), rep(1:8, row2))),
  twosample = timed(two_sample(a, b)),
  paired100 = timed(signed(x1, y1)),
  paired500 = timed(signed(x5, y5)))
lines <- sprintf("# coin %s, %s; name, coin's p-value, median elapsed and cpu seconds; then the data",
                 packageVersion("coin"), R.version.string)
for (n in names(res)) lines <- c(lines, sprintf("%s %s %.4f %.4f", n, f17(res[[n]]$p), res[[n]]$t, res[[n]]$cpu))
dl <- function(name, v) sprintf("%s %d %s", name, length(v), paste(f17(v), collapse = " "))
lines <- c(lines, dl("row1", row1), dl("row2", row2), dl("a", a), dl("b", b),
           dl("x100", x1), dl("y100", y1), dl("x500", x5), dl("y500", y5))
writeLines(lines, "tessaly/StatLIB/testdata/rank_benchmark.txt")
for (n in names(res)) cat(n, res[[n]]$p, res[[n]]$t, res[[n]]$cpu, "\n")
