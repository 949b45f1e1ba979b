// ODBC on Windows: its own interface takes texts in UTF-16 through the wide calls, and under
// Wine those are also the road into unixODBC.
#pragma once

#include <windows.h>  // before sql.h, which needs its types here
#include <sql.h>
#include <sqlext.h>

namespace qvu {

using OdbcChar = SQLWCHAR;

}  // namespace qvu
