// ODBC on Linux: with unixODBC the narrow calls take UTF-8 straight to mdbtools' driver,
// which is narrow. unixODBC's wide calls would hand it the connection string cut to bytes,
// and mdbtools' wide build garbles the column type names.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace qvu {

using OdbcChar = SQLCHAR;

}  // namespace qvu
