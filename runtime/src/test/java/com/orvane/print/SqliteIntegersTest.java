package com.orvane.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.sql.Connection;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.Statement;
import java.util.HashMap;
import java.util.List;

import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRPrintElement;
import net.sf.jasperreports.engine.JRPrintText;
import net.sf.jasperreports.engine.JasperCompileManager;
import net.sf.jasperreports.engine.JasperFillManager;
import net.sf.jasperreports.engine.JasperPrint;
import net.sf.jasperreports.engine.JasperReport;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class SqliteIntegersTest {
  /**
   * Every narrower getter reads the whole 64-bit value: in range as the driver would, past it
   * stopping with the column, the value and the class that holds it.
   */
  @Test
  void narrowGettersReadWholeValues(@TempDir Path dir) throws Exception {
    Path file = dir.resolve("n.db");
    try (Connection c = SqliteDates.of(DriverManager.getConnection("jdbc:sqlite:" + file));
         Statement st = c.createStatement()) {
      st.execute("CREATE TABLE t (n INTEGER)");
      st.execute("INSERT INTO t VALUES (2147483653), (-5), (40000), (200), (NULL)");
      try (ResultSet rs = st.executeQuery("SELECT n AS qty FROM t ORDER BY rowid")) {
        rs.next();
        SqliteIntegers.DoesNotFit wide = assertThrows(SqliteIntegers.DoesNotFit.class, () -> rs.getInt(1));
        assertEquals("Column \"qty\": 2147483653 does not fit java.lang.Integer; change the field's class to "
            + "java.lang.Long", wide.getMessage());
        assertEquals(2147483653L, rs.getLong(1));
        rs.next();
        assertEquals(-5, rs.getInt("qty"));
        assertEquals((short) -5, rs.getShort(1));
        assertEquals((byte) -5, rs.getByte(1));
        rs.next();
        assertEquals(40000, rs.getInt(1));
        assertEquals("Column \"qty\": 40000 does not fit java.lang.Short; change the field's class to "
            + "java.lang.Integer", assertThrows(SqliteIntegers.DoesNotFit.class, () -> rs.getShort("qty")).getMessage());
        rs.next();
        assertEquals(200, rs.getShort(1));
        assertTrue(assertThrows(SqliteIntegers.DoesNotFit.class, () -> rs.getByte(1)).getMessage()
            .endsWith("200 does not fit java.lang.Byte; change the field's class to java.lang.Short"));
        rs.next();
        assertEquals(0, rs.getInt(1));
        assertTrue(rs.wasNull());
      }
    }
  }

  /**
   * A report the designer wrote, filled by JasperReports alone with this jar on the class path
   * (as on a server): an Integer field over 2^31 + 5 stops the fill naming the field and the value;
   * a Long field prints it.
   */
  @Test
  void aServerFillStopsRatherThanWrap(@TempDir Path dir) throws Exception {
    Path file = dir.resolve("n.db");
    try (Connection c = DriverManager.getConnection("jdbc:sqlite:" + file); Statement st = c.createStatement()) {
      st.execute("CREATE TABLE t (n INTEGER)");
      st.execute("INSERT INTO t VALUES (7), (2147483653)");
    }
    for (String cls : List.of("java.lang.Integer", "java.lang.Long")) {
      String jrxml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          + "<jasperReport name=\"Wide\" language=\"java\" pageWidth=\"595\" pageHeight=\"842\" columnWidth=\"555\""
          + " leftMargin=\"20\" rightMargin=\"20\" topMargin=\"20\" bottomMargin=\"20\">\n"
          + "  <property name=\"" + PrintExtensions.DESIGNER_PROPERTY + "\" value=\"7.0.1\"/>\n"
          + "  <query language=\"SQL\"><![CDATA[SELECT n FROM t ORDER BY n]]></query>\n"
          + "  <field name=\"n\" class=\"" + cls + "\"/>\n"
          + "  <detail>\n    <band height=\"20\"><element kind=\"textField\" x=\"0\" y=\"0\" width=\"200\" height=\"20\">"
          + "<expression><![CDATA[String.valueOf($F{n})]]></expression></element></band>\n  </detail>\n"
          + "</jasperReport>\n";
      JasperReport report = JasperCompileManager.compileReport(new ByteArrayInputStream(jrxml.getBytes(StandardCharsets.UTF_8)));
      try (Connection c = DriverManager.getConnection("jdbc:sqlite:" + file)) {
        if (cls.equals("java.lang.Integer")) {
          JRException e = assertThrows(JRException.class, () -> JasperFillManager.fillReport(report, new HashMap<>(), c));
          Throwable cause = e;
          while (cause != null && !(cause instanceof SqliteIntegers.DoesNotFit)) {
            cause = cause.getCause();
          }
          assertTrue(cause != null, e.toString());
          assertTrue(e.getMessage().contains("field \"n\""), e.getMessage());
          assertEquals("Column \"n\": 2147483653 does not fit java.lang.Integer; change the field's class to "
              + "java.lang.Long", cause.getMessage());
          continue;
        }
        JasperPrint print = JasperFillManager.fillReport(report, new HashMap<>(), c);
        StringBuilder texts = new StringBuilder();
        for (JRPrintElement el : print.getPages().get(0).getElements()) {
          if (el instanceof JRPrintText t) {
            texts.append(t.getFullText()).append(' ');
          }
        }
        assertEquals("7 2147483653 ", texts.toString());
      }
    }
  }
}
