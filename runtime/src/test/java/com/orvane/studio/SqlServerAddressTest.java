package com.orvane.studio;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.sql.DriverPropertyInfo;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;

import com.microsoft.sqlserver.jdbc.SQLServerDriver;
import org.junit.jupiter.api.Test;

// The SQL Server JDBC addresses that the designer writes for previews read, in the JDBC driver
// itself, the same encryption and certificate trust as the designer's native connection. The
// cases are shared with the native side's test (the C++ provider checks the same table).
class SqlServerAddressTest {
  @Test
  void driverReadsTheSameEncryptionAndTrust() throws Exception {
    Path base = Path.of(System.getProperty("basedir", System.getProperty("user.dir")));
    Path cases = base.resolve("../src/provider/sqlserver/testdata/tls_settings.tsv").normalize();
    List<String> lines = Files.readAllLines(cases, StandardCharsets.UTF_8);
    int checked = 0;
    for (String line : lines) {
      if (line.isEmpty() || line.startsWith("#")) continue;
      String[] f = line.split("\t");
      assertEquals(5, f.length, line);
      String url = f[2];
      Map<String, String> props = new HashMap<>();
      for (DriverPropertyInfo p : new SQLServerDriver().getPropertyInfo(url, new Properties())) {
        props.put(p.name.toLowerCase(), p.value);
      }
      assertEquals(f[3], props.get("encrypt").toLowerCase(), url);
      assertEquals(f[4], props.get("trustservercertificate").toLowerCase(), url);
      assertEquals("db.example.test", props.get("servername"), url);
      assertEquals("1433", props.get("portnumber"), url);
      checked++;
    }
    assertFalse(checked == 0, "no cases in " + cases);
  }
}
