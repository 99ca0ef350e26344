// The "jdbc" driver of the generic SQL interface: sources that only their vendors' JDBC drivers
// reach (Oracle, Db2). Connections are sessions of one long-lived JVM, the runner jar's
// com.orvane.studio.JdbcHelper, spoken to in JSON lines with request and session ids over its
// pipes. Logins travel only on that pipe: never on a command line, in the environment or a file.
//
// Params:
//   url           the JDBC address (no login in it)
//   driverClass   the JDBC driver class
//   user, password
//   loginTimeout  seconds (default 30; the context's deadline applies when earlier)
//   property.<k>  a driver property k
//   privateKey    an RSA private key as PKCS#8 DER, handed to the driver as its key object
//
// A context's deadline or cancellation cancels the running statement in the JVM (and the
// statement's own query time-out is what is left of the deadline). A helper that dies fails the
// calls in flight; the next connection starts a new helper. Server errors carry their SQLSTATE
// and vendor code (Error::sql). Exact numerics come back as decimal text, DATE and TIMESTAMP as
// DateTime (a zoned stamp in UTC), byte strings as Bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/sqldb/driver.h"

namespace orvane::platform::jdbc {

inline constexpr std::string_view kHelperClass = "com.orvane.studio.JdbcHelper";

std::shared_ptr<sqldb::Driver> NewDriver();

// Registers the driver under "oracle", "db2" and "snowflake" where no driver holds those names yet (a test's
// fake driver keeps its place). Safe to call often.
void RegisterDrivers();

// The running helper's process id, or 0.
int HelperPid();
// Ends the running helper at once (tests: a helper that dies mid-call).
void KillHelper();

}  // namespace orvane::platform::jdbc
