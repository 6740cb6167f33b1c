#!/usr/bin/Rscript
# Reference analyses for rovanne from R itself (stats only):
#  - balanced designs: the ordinary two-way analysis of variance aov(y ~ A * B), whose sums of
#    squares the unweighted-means analysis reproduces when every cell has the same size;
#  - unbalanced designs: type III sums of squares with sum-to-zero contrasts, each term dropped
#    on its own from the full model by drop1() with an explicit scope (the model-matrix columns
#    of the term removed), for the terms with one numerator degree of freedom per level pair.
# Writes console/rovanne/testdata/aov_reference.inc. Run from the repository root:
#   /usr/bin/Rscript tools/oracles/rovanne_aov.R
out <- "console/rovanne/testdata/aov_reference.inc"
num <- function(v) sprintf("%.17gL", v)
lines <- c("// Written by tools/oracles/rovanne_aov.R: sums of squares and p-values from R.",
           "// name, kind (0 aov, 1 type III), SS A, B, AB, SSE, dfe, p A, B, AB")
for (name in c("bal3x2", "unb2x2", "unb2x3", "unb3x4", "large2x3")) {
  d <- read.table(file.path("tests/e2e/rovanne/data", paste0(name, ".txt")), col.names = c("A", "B", "y"))
  d$A <- factor(d$A)
  d$B <- factor(d$B)
  balanced <- length(unique(as.vector(table(d$A, d$B)))) == 1
  if (balanced) {
    t <- summary(aov(y ~ A * B, data = d))[[1]]
    ss <- t[["Sum Sq"]]
    p <- t[["Pr(>F)"]]
    lines <- c(lines, sprintf("{\"%s\", 0, {%s, %s, %s}, %s, %d, {%s, %s, %s}},", name, num(ss[1]), num(ss[2]),
                              num(ss[3]), num(ss[4]), as.integer(t[["Df"]][4]), num(p[1]), num(p[2]), num(p[3])))
  } else {
    fit <- lm(y ~ A * B, data = d, contrasts = list(A = "contr.sum", B = "contr.sum"))
    t <- drop1(fit, scope = ~ A + B + A:B, test = "F")
    ss <- t[["Sum of Sq"]]
    p <- t[["Pr(>F)"]]
    lines <- c(lines, sprintf("{\"%s\", 1, {%s, %s, %s}, %s, %d, {%s, %s, %s}},", name, num(ss[2]), num(ss[3]),
                              num(ss[4]), num(t[["RSS"]][1]), as.integer(fit$df.residual), num(p[2]), num(p[3]),
                              num(p[4])))
  }
}
writeLines(lines, out)
