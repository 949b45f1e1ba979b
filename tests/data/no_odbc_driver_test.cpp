// The ODBC engine where no Access driver is installed: the provider is missing. A program of
// its own, which ctest starts with an ODBC set-up that knows no driver: under Wine the driver
// manager is a Linux library that reads its set-up from the environment the process started
// with.
#include <gtest/gtest.h>

#include "data/JetConnection.h"
#include "data/JetErrors.h"
#include "tests/data/data_fixtures.h"

namespace qvu {
namespace {

TEST(JetConnection, AMissingOdbcDriverIsAMissingProvider) {
  TJetConnection connection;
  connection.ConnectionString = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source = " +
                                test::RealDatabase("empty-access2000.mdb") + ";Jet OLEDB:Database Password = ";
  try {
    connection.Open();
    ADD_FAILURE() << "opened";
  } catch (const EJetOleError& e) {
    EXPECT_EQ(e.hresult, static_cast<int32_t>(0x800A0E7A));
    EXPECT_STREQ(e.what(), "Provider cannot be found. It may not be properly installed.");
  }
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
}  // namespace qvu
