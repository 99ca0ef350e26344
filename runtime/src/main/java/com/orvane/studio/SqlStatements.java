package com.orvane.studio;

import java.util.Locale;

/**
 * Tells whether an SQL text holds more than one statement: a semicolon outside literals, quoted
 * names and comments with more code after it. The reading follows the database of the address;
 * where it is unsure it errs towards "more than one".
 */
final class SqlStatements {
  enum Dialect { POSTGRES, MYSQL, SQLSERVER, OTHER }

  private SqlStatements() {}

  static Dialect dialectOf(String jdbcUrl) {
    String u = jdbcUrl == null ? "" : jdbcUrl.strip().toLowerCase(Locale.ROOT);
    if (u.startsWith("jdbc:postgresql:") || u.startsWith("jdbc:pgsql:")) {
      return Dialect.POSTGRES;
    }
    if (u.startsWith("jdbc:mysql:") || u.startsWith("jdbc:mariadb:")) {
      return Dialect.MYSQL;
    }
    if (u.startsWith("jdbc:sqlserver:") || u.startsWith("jdbc:jtds:")) {
      return Dialect.SQLSERVER;
    }
    return Dialect.OTHER;
  }

  static boolean isMultiple(String sql, Dialect d) {
    int n = sql.length();
    boolean sawEnd = false;
    int i = 0;
    while (i < n) {
      char c = sql.charAt(i);
      char next = i + 1 < n ? sql.charAt(i + 1) : '\0';
      if ((c == '-' && next == '-') || (c == '#' && d == Dialect.MYSQL)) {
        int nl = sql.indexOf('\n', i);
        i = nl < 0 ? n : nl + 1;
        continue;
      }
      if (c == '/' && next == '*') {
        int close = sql.indexOf("*/", i + 2);
        i = close < 0 ? n : close + 2;
        continue;
      }
      if (Character.isWhitespace(c)) {
        i++;
        continue;
      }
      if (sawEnd && c != ';') {
        return true;
      }
      if (c == ';') {
        sawEnd = true;
        i++;
        continue;
      }
      if (c == '\'') {
        // Backslashes escape in MySQL strings and in PostgreSQL's E'' strings only.
        boolean backslash = d == Dialect.MYSQL
            || (d == Dialect.POSTGRES && i > 0 && (sql.charAt(i - 1) == 'E' || sql.charAt(i - 1) == 'e')
                && (i < 2 || !isIdent(sql.charAt(i - 2))));
        i = afterQuoted(sql, i, '\'', backslash);
      } else if (c == '"') {
        i = afterQuoted(sql, i, '"', d == Dialect.MYSQL);
      } else if (c == '`' && d == Dialect.MYSQL) {
        i = afterQuoted(sql, i, '`', false);
      } else if (c == '[' && d == Dialect.SQLSERVER) {
        int close = sql.indexOf(']', i + 1);
        i = close < 0 ? n : close + 1;
      } else if (c == '$' && d == Dialect.POSTGRES && (i == 0 || !isIdent(sql.charAt(i - 1)))) {
        i = afterDollarQuote(sql, i);
      } else {
        i++;
      }
    }
    return false;
  }

  private static boolean isIdent(char c) {
    return Character.isLetterOrDigit(c) || c == '_' || c == '$';
  }

  private static int afterQuoted(String s, int start, char quote, boolean backslash) {
    for (int i = start + 1; i < s.length(); i++) {
      char c = s.charAt(i);
      if (backslash && c == '\\') {
        i++;
        continue;
      }
      if (c == quote) {
        if (i + 1 < s.length() && s.charAt(i + 1) == quote) {
          i++;
          continue;
        }
        return i + 1;
      }
    }
    return s.length();
  }

  private static int afterDollarQuote(String s, int start) {
    int i = start + 1;
    while (i < s.length() && (Character.isLetterOrDigit(s.charAt(i)) || s.charAt(i) == '_')) {
      i++;
    }
    if (i >= s.length() || s.charAt(i) != '$' || (i > start + 1 && Character.isDigit(s.charAt(start + 1)))) {
      // $1 and the like are parameters, not quotes.
      return start + 1;
    }
    String delim = s.substring(start, i + 1);
    int close = s.indexOf(delim, i + 1);
    return close < 0 ? s.length() : close + delim.length();
  }
}
