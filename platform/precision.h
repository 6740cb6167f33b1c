// The widths the computations are written for.
#pragma once

#include <cfloat>

static_assert(DBL_MANT_DIG == 53, "double must be IEEE binary64");
static_assert(LDBL_MANT_DIG == 64, "long double must be the 80-bit x87 extended format");
