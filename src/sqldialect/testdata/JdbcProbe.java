import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.Properties;

// Reads a driver class, a JDBC address, a user, a password and a query (one per line) from
// standard input, connects, runs the query (SELECT 1 when there is none) and prints "ok " and its
// first value. The password never appears on the command line.
public final class JdbcProbe {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    String driver = in.readLine();
    String url = in.readLine();
    Properties props = new Properties();
    props.setProperty("user", in.readLine());
    props.setProperty("password", in.readLine());
    String query = in.readLine();
    if (query == null || query.isEmpty()) query = "SELECT 1";
    Class.forName(driver);
    DriverManager.setLoginTimeout(20);
    try (Connection c = DriverManager.getConnection(url, props);
        Statement s = c.createStatement();
        ResultSet r = s.executeQuery(query)) {
      r.next();
      System.out.println("ok " + r.getString(1));
    }
  }
}
