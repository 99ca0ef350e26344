package com.orvane.studio;

import java.io.ByteArrayInputStream;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Proxy;
import java.sql.CallableStatement;
import java.sql.Connection;
import java.sql.PreparedStatement;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.Statement;
import java.sql.Types;
import java.util.Set;

import javax.sql.rowset.serial.SerialBlob;

/**
 * A preview's connection as the report sees it: SQL holding more than one statement is refused
 * before it reaches the driver (some drivers split it and would run a COMMIT and a write after
 * it), and every statement gets the time that is left of the run. A binary column's bytes are
 * read as a BLOB or a stream by the report engine; a driver that offers neither (SQLite's has no
 * BLOB objects) hands them as its plain bytes.
 */
final class GuardedConnection {
  static final String MULTIPLE_STATEMENTS = "The report query holds more than one statement; a preview runs a single query";

  private static final Set<String> SQL_METHODS = Set.of("prepareStatement", "prepareCall", "execute",
      "executeQuery", "executeUpdate", "executeLargeUpdate", "addBatch", "nativeSQL");

  private GuardedConnection() {}

  static Connection wrap(Connection c, SqlStatements.Dialect dialect) {
    return (Connection) Proxy.newProxyInstance(GuardedConnection.class.getClassLoader(),
        new Class<?>[] {Connection.class}, new Handler(c, dialect));
  }

  /** The refusal for an SQL text, or null when it is one statement. */
  static SQLException check(String sql, SqlStatements.Dialect dialect) {
    if (sql != null && SqlStatements.isMultiple(sql, dialect)) {
      return new SQLException(MULTIPLE_STATEMENTS, "42601");
    }
    return null;
  }

  /** A result's rows, whose binary columns can always be read as a BLOB and as a stream. */
  private static final class Rows implements InvocationHandler {
    private final ResultSet target;

    Rows(ResultSet target) {
      this.target = target;
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
      String name = method.getName();
      try {
        return method.invoke(target, args);
      } catch (InvocationTargetException e) {
        Throwable cause = e.getCause();
        boolean bytes = (name.equals("getBlob") || name.equals("getBinaryStream")) && args != null
            && args.length == 1 && cause instanceof SQLException;
        if (!bytes) {
          throw cause;
        }
        byte[] data = args[0] instanceof Integer i ? target.getBytes(i)
            : target.getBytes((String) args[0]);
        if (data == null) {
          return null;
        }
        return name.equals("getBlob") ? new SerialBlob(data) : new ByteArrayInputStream(data);
      }
    }
  }

  /**
   * Whether a result may have a binary column: every call on a wrapped result goes through
   * reflection, which a fill of a million rows feels, so only those results are wrapped. SQLite
   * types a column by its values, so its results always are.
   */
  static boolean mayHoldBytes(ResultSet rs) {
    if (rs.getClass().getName().startsWith("org.sqlite.")) {
      return true;
    }
    try {
      ResultSetMetaData md = rs.getMetaData();
      for (int i = 1, n = md.getColumnCount(); i <= n; i++) {
        switch (md.getColumnType(i)) {
          case Types.BINARY, Types.VARBINARY, Types.LONGVARBINARY, Types.BLOB, Types.OTHER, Types.JAVA_OBJECT:
            return true;
          default:
            break;
        }
      }
      return false;
    } catch (SQLException | RuntimeException e) {
      return true;
    }
  }

  private static final class Handler implements InvocationHandler {
    private final Object target;
    private final SqlStatements.Dialect dialect;

    Handler(Object target, SqlStatements.Dialect dialect) {
      this.target = target;
      this.dialect = dialect;
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
      String name = method.getName();
      if (SQL_METHODS.contains(name) && args != null && args.length > 0 && args[0] instanceof String sql) {
        SQLException refused = check(sql, dialect);
        if (refused != null) {
          throw refused;
        }
      }
      if (name.equals("unwrap") || name.equals("isWrapperFor")) {
        // The raw connection or statement stays out of reach.
        if (name.equals("isWrapperFor")) {
          return false;
        }
        throw new SQLException("not a wrapper");
      }
      Object result;
      try {
        result = method.invoke(target, args);
      } catch (InvocationTargetException e) {
        throw e.getCause();
      }
      if (result instanceof Connection c && !(proxy instanceof Connection)) {
        return wrap(c, dialect);
      }
      if (result instanceof ResultSet rs && !(target instanceof ResultSet) && mayHoldBytes(rs)) {
        return Proxy.newProxyInstance(GuardedConnection.class.getClassLoader(),
            new Class<?>[] {ResultSet.class}, new Rows(rs));
      }
      if (result instanceof Statement st) {
        int seconds = Deadline.statementSeconds();
        if (seconds > 0) {
          try {
            st.setQueryTimeout(seconds);
          } catch (SQLException | RuntimeException e) {
            // a driver without statement limits still ends with the run
          }
        }
        Class<?> type = st instanceof CallableStatement ? CallableStatement.class
            : st instanceof PreparedStatement ? PreparedStatement.class : Statement.class;
        return Proxy.newProxyInstance(GuardedConnection.class.getClassLoader(), new Class<?>[] {type},
            new Handler(st, dialect));
      }
      return result;
    }
  }
}
