// tessaly: row-wise multiple comparisons for a two-way contingency table.
#include "tessaly/MainProc/MainProc.h"

int main() { return MAINPROC::MAIN(); }
