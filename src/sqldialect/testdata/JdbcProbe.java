import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.Properties;

// Reads a driver class, a JDBC address, a user and a password (one per line) from standard input,
// connects, runs SELECT 1 and prints "ok 1". The password never appears on the command line.
public final class JdbcProbe {
  public static void main(String[] args) throws Exception {
    BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
    String driver = in.readLine();
    String url = in.readLine();
    Properties props = new Properties();
    props.setProperty("user", in.readLine());
    props.setProperty("password", in.readLine());
    Class.forName(driver);
    DriverManager.setLoginTimeout(20);
    try (Connection c = DriverManager.getConnection(url, props);
        Statement s = c.createStatement();
        ResultSet r = s.executeQuery("SELECT 1")) {
      r.next();
      System.out.println("ok " + r.getInt(1));
    }
  }
}
