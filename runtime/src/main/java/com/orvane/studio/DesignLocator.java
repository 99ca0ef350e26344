package com.orvane.studio;

import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;

import net.sf.jasperreports.engine.JRBand;
import net.sf.jasperreports.engine.JRDataset;
import net.sf.jasperreports.engine.JRElement;
import net.sf.jasperreports.engine.JRElementGroup;
import net.sf.jasperreports.engine.JRExpression;
import net.sf.jasperreports.engine.JRExpressionCollector;
import net.sf.jasperreports.engine.JRField;
import net.sf.jasperreports.engine.JRGroup;
import net.sf.jasperreports.engine.JRParameter;
import net.sf.jasperreports.engine.JRQuery;
import net.sf.jasperreports.engine.JRSection;
import net.sf.jasperreports.engine.JRSortField;
import net.sf.jasperreports.engine.JRStyle;
import net.sf.jasperreports.engine.JRVariable;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.design.JasperDesign;
import net.sf.jasperreports.engine.util.JRElementsVisitor;
import net.sf.jasperreports.engine.util.UniformElementVisitor;

/**
 * Names the parts of a design for messages (an element by its kind and uuid, a variable by its
 * name) and finds where they stand in the JRXML text, so a diagnostic can carry a line and column.
 */
final class DesignLocator {
  /** A place in the JRXML; line and column count from 1, 0 when unknown. */
  record Position(int line, int column) {
    static final Position NONE = new Position(0, 0);
  }

  private final String text;
  private final int[] lineStarts;
  private final Map<JRExpression, Object> owners = new IdentityHashMap<>();

  DesignLocator(String text, JasperDesign design, JasperReportsContext context) {
    this.text = text == null ? "" : text;
    this.lineStarts = lineStarts(this.text);
    if (design != null) {
      try {
        collectOwners(design, context);
      } catch (RuntimeException e) {
        // Fewer names in messages, nothing worse.
      }
    }
  }

  /** The element, variable, group ... an expression belongs to, or null. */
  Object owner(JRExpression expression) {
    return expression == null ? null : owners.get(expression);
  }

  static String describe(Object source) {
    if (source == null) {
      return "report";
    }
    if (source instanceof JRElement e) {
      String uuid = e.getUUID() == null ? "" : " " + e.getUUID();
      return elementKind(e) + " element" + uuid;
    }
    if (source instanceof JRParameter p) {
      return "parameter \"" + p.getName() + "\"";
    }
    if (source instanceof JRField f) {
      return "field \"" + f.getName() + "\"";
    }
    if (source instanceof JRVariable v) {
      return "variable \"" + v.getName() + "\"";
    }
    if (source instanceof JRGroup g) {
      return "group \"" + g.getName() + "\"";
    }
    if (source instanceof JasperDesign) {
      return "report";
    }
    if (source instanceof JRDataset d) {
      return d.isMainDataset() ? "report" : "dataset \"" + d.getName() + "\"";
    }
    if (source instanceof JRQuery) {
      return "query";
    }
    if (source instanceof JRSortField s) {
      return "sort field \"" + s.getName() + "\"";
    }
    if (source instanceof JRStyle s) {
      return "style \"" + s.getName() + "\"";
    }
    if (source instanceof BandOwner b) {
      return b.name + " band";
    }
    if (source instanceof JRBand) {
      return "band";
    }
    if (source instanceof JRExpression x) {
      return "expression \"" + x.getText() + "\"";
    }
    return source.getClass().getSimpleName();
  }

  static String elementKind(JRElement e) {
    String name = e.getClass().getSimpleName();
    for (String prefix : new String[] {"JRDesign", "JRBase", "JRFill", "JR", "Design"}) {
      if (name.startsWith(prefix) && name.length() > prefix.length()) {
        name = name.substring(prefix.length());
        break;
      }
    }
    if (name.equals("ComponentElement")) {
      return "component";
    }
    return Character.toLowerCase(name.charAt(0)) + name.substring(1);
  }

  /** Where a design object stands: elements by uuid, named objects by their declaration. */
  Position locate(Object source) {
    if (source instanceof JRExpression x) {
      return locateExpression(x);
    }
    if (source instanceof JRElement e && e.getUUID() != null) {
      return tagBefore(text.indexOf("uuid=\"" + e.getUUID() + "\""));
    }
    if (source instanceof BandOwner b) {
      return tagBefore(b.anchor);
    }
    String tag = null;
    String name = null;
    if (source instanceof JRParameter p) {
      tag = "parameter";
      name = p.getName();
    } else if (source instanceof JRField f) {
      tag = "field";
      name = f.getName();
    } else if (source instanceof JRVariable v) {
      tag = "variable";
      name = v.getName();
    } else if (source instanceof JRGroup g) {
      tag = "group";
      name = g.getName();
    } else if (source instanceof JRSortField s) {
      tag = "sortField";
      name = s.getName();
    } else if (source instanceof JRStyle s) {
      tag = "style";
      name = s.getName();
    } else if (source instanceof JRDataset d && !d.isMainDataset()) {
      tag = "dataset";
      name = d.getName();
    } else if (source instanceof JRQuery) {
      return position(indexOfTag("query", 0));
    }
    if (tag == null || name == null) {
      return Position.NONE;
    }
    int from = 0;
    while (true) {
      int at = indexOfTag(tag, from);
      if (at < 0) {
        return Position.NONE;
      }
      int end = text.indexOf('>', at);
      String head = end < 0 ? text.substring(at) : text.substring(at, end);
      if (head.contains("name=\"" + xmlEscape(name) + "\"")) {
        return position(at);
      }
      from = at + 1;
    }
  }

  /** Where an expression's text stands, searched from its owner's place onwards first. */
  Position locateExpression(JRExpression expression) {
    if (expression == null || expression.getText() == null || expression.getText().isBlank()) {
      return locate(owner(expression));
    }
    String body = expression.getText();
    int from = 0;
    Position ownerAt = locate(owner(expression));
    if (ownerAt.line() > 0) {
      from = lineStarts[ownerAt.line() - 1];
    }
    for (String needle : new String[] {body, xmlEscape(body), body.strip(), xmlEscape(body.strip())}) {
      if (needle.isEmpty()) {
        continue;
      }
      int at = text.indexOf(needle, from);
      if (at < 0) {
        at = text.indexOf(needle);
      }
      if (at >= 0) {
        return position(at);
      }
    }
    return ownerAt;
  }

  Position position(int offset) {
    if (offset < 0) {
      return Position.NONE;
    }
    int lo = 0;
    int hi = lineStarts.length - 1;
    while (lo < hi) {
      int mid = (lo + hi + 1) >>> 1;
      if (lineStarts[mid] <= offset) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    int column = text.codePointCount(lineStarts[lo], offset) + 1;
    return new Position(lo + 1, column);
  }

  private Position tagBefore(int offset) {
    if (offset < 0) {
      return Position.NONE;
    }
    int lt = text.lastIndexOf('<', offset);
    return position(lt < 0 ? offset : lt);
  }

  private int indexOfTag(String tag, int from) {
    String open = "<" + tag;
    int at = from;
    while (true) {
      at = text.indexOf(open, at);
      if (at < 0) {
        return -1;
      }
      int after = at + open.length();
      if (after < text.length()) {
        char c = text.charAt(after);
        if (c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\n' || c == '\r') {
          return at;
        }
      }
      at = after;
    }
  }

  static String xmlEscape(String s) {
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
  }

  private static int[] lineStarts(String text) {
    List<Integer> starts = new ArrayList<>();
    starts.add(0);
    for (int i = 0; i < text.length(); i++) {
      if (text.charAt(i) == '\n') {
        starts.add(i + 1);
      }
    }
    int[] out = new int[starts.size()];
    for (int i = 0; i < out.length; i++) {
      out[i] = starts.get(i);
    }
    return out;
  }

  /** A band, named by its section, with the offset of its tag in the text. */
  private static final class BandOwner {
    final String name;
    final int anchor;

    BandOwner(String name, int anchor) {
      this.name = name;
      this.anchor = anchor;
    }
  }

  private void collectOwners(JasperDesign design, JasperReportsContext context) {
    for (JRParameter p : design.getParametersList()) {
      put(p.getDefaultValueExpression(), p);
    }
    collectDataset(design.getMainDesignDataset());
    for (JRDataset d : design.getDatasetsList()) {
      collectDataset(d);
      for (JRParameter p : d.getParameters()) {
        put(p.getDefaultValueExpression(), p);
      }
    }
    band("title", design.getTitle());
    band("pageHeader", design.getPageHeader());
    band("columnHeader", design.getColumnHeader());
    band("columnFooter", design.getColumnFooter());
    band("pageFooter", design.getPageFooter());
    band("lastPageFooter", design.getLastPageFooter());
    band("summary", design.getSummary());
    band("noData", design.getNoData());
    band("background", design.getBackground());
    section("detail", design.getDetailSection());
    for (JRGroup g : design.getGroupsList()) {
      section("groupHeader", g.getGroupHeaderSection());
      section("groupFooter", g.getGroupFooterSection());
    }
    JRElementsVisitor.visitReport(design, new UniformElementVisitor() {
      @Override
      public void visitElementGroup(JRElementGroup group) {}

      @Override
      protected void visitElement(JRElement element) {
        // An empty collector: the library's factory collects the whole report first, which
        // would hand every expression (parameter defaults too) to the last element.
        JRExpressionCollector collector = new JRExpressionCollector(context, null, design) {};
        element.collectExpressions(collector);
        List<JRExpression> found = new ArrayList<>(collector.getReportExpressions());
        // Children are visited after their frame, so the innermost element wins.
        for (JRExpression x : found) {
          owners.put(x, element);
        }
      }
    });
  }

  private void collectDataset(JRDataset d) {
    if (d == null) {
      return;
    }
    put(d.getFilterExpression(), d);
    if (d.getVariables() != null) {
      for (JRVariable v : d.getVariables()) {
        put(v.getExpression(), v);
        put(v.getInitialValueExpression(), v);
      }
    }
    if (d.getGroups() != null) {
      for (JRGroup g : d.getGroups()) {
        put(g.getExpression(), g);
      }
    }
  }

  private int bandSearchFrom = 0;

  private void band(String name, JRBand band) {
    if (band != null && band.getPrintWhenExpression() != null) {
      put(band.getPrintWhenExpression(), new BandOwner(name, Math.max(-1, indexOfTag(name, 0))));
    }
  }

  private void section(String name, JRSection section) {
    if (section == null || section.getBands() == null) {
      return;
    }
    for (JRBand b : section.getBands()) {
      if (b != null && b.getPrintWhenExpression() != null) {
        int at = indexOfTag(name, bandSearchFrom);
        if (at >= 0) {
          bandSearchFrom = at + 1;
        }
        put(b.getPrintWhenExpression(), new BandOwner(name, at));
      }
    }
  }

  private void put(JRExpression x, Object owner) {
    if (x != null && owner != null) {
      owners.putIfAbsent(x, owner);
    }
  }
}
