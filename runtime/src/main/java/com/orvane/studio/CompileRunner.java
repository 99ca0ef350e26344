package com.orvane.studio;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

import javax.xml.stream.Location;
import javax.xml.stream.XMLInputFactory;
import javax.xml.stream.XMLStreamConstants;
import javax.xml.stream.XMLStreamException;
import javax.xml.stream.XMLStreamReader;

import com.fasterxml.jackson.core.JsonLocation;
import com.fasterxml.jackson.core.JsonProcessingException;
import com.fasterxml.jackson.databind.exc.UnrecognizedPropertyException;
import com.fasterxml.jackson.databind.node.ObjectNode;

import net.sf.jasperreports.engine.DefaultJasperReportsContext;
import net.sf.jasperreports.engine.JRException;
import net.sf.jasperreports.engine.JRExpression;
import net.sf.jasperreports.engine.JasperReport;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.design.JRDesignBand;
import net.sf.jasperreports.engine.design.JRDesignExpression;
import net.sf.jasperreports.engine.design.JRDesignField;
import net.sf.jasperreports.engine.design.JRDesignParameter;
import net.sf.jasperreports.engine.design.JRDesignSection;
import net.sf.jasperreports.engine.design.JRDesignTextField;
import net.sf.jasperreports.engine.design.JRDesignVariable;
import net.sf.jasperreports.engine.design.JRValidationException;
import net.sf.jasperreports.engine.type.CalculationEnum;
import net.sf.jasperreports.jdt.JRJdtCompiler;
import net.sf.jasperreports.engine.design.JRValidationFault;
import net.sf.jasperreports.engine.design.JasperDesign;
import net.sf.jasperreports.jackson.util.JacksonUtil;
import net.sf.jasperreports.engine.util.JRSaver;
import net.sf.jasperreports.engine.xml.JRXmlLoader;

/**
 * Compiles one JRXML into a .jasper file.
 *
 * <p>Request on standard input: {"jasper": output path, "jrxml": input path}. Reply, the
 * last line on standard output: ok, jrxml, jasper, bytes, category, message, stackTrace, errors
 * (line, column, message) and durationMs. Category "compilation" is the report's own fault (XML,
 * design rules, expressions), "runtime" this runner's.
 */
public final class CompileRunner {
  static final String JR6_NAMESPACE = "http://jasperreports.sourceforge.net/jasperreports";

  private CompileRunner() {}

  public static void main(String[] args) {
    JarWarmUp jars = JarWarmUp.start(System.getProperty("java.class.path", ""), JAR_THREADS);
    Redactor redactor = new Redactor();
    RunnerSupport.start(redactor);
    long start = System.nanoTime();
    startReaderSetup(jars);
    startCompilerWarmUp();
    Redactor.prepare();
    Map<String, Object> reply;
    if (args.length > 1) {
      reply = newReply("", "");
      fail(reply, "runtime", "usage: CompileRunner [request.json] (the request comes on standard input without one)", null, null);
    } else {
      reply = run(args);
    }
    reply.put("durationMs", RunnerSupport.millisSince(start));
    awaitReaderSetup();
    RunnerSupport.reply(reply, redactor);
    System.exit(Boolean.TRUE.equals(reply.get("ok")) ? 0 : 1);
  }

  // Setting up the library's reader of report designs (its deserializers, built from the
  // design classes) is the longest single step of a cold compile and needs nothing of the
  // request: a run of its own starts it at once, beside reading the request and checking the
  // XML, and the load waits for it. Only this thread touches the reader until then. The reader
  // builds its deserializers one at a time, so the design classes' annotations, which it reads
  // most of that time, are parsed ahead of it on a few more threads.
  private static final BackgroundStep readerSetup = new BackgroundStep();

  static final int DESIGN_CLASS_THREADS = 3;
  static final int JAR_THREADS = 3;

  static void startReaderSetup(JarWarmUp jars) {
    DesignClassWarmUp.start(JasperDesign.class, DESIGN_CLASS_THREADS, ConcurrentHashMap.newKeySet());
    readerSetup.start("reader-setup", () -> {
      // The library's context looks for resources that no jar holds, which opens every jar of
      // the class path: it waits for the threads that are opening them.
      jars.await();
      JacksonUtil.getInstance(DefaultJasperReportsContext.getInstance()).getXmlMapper().readerFor(JasperDesign.class);
    });
  }

  static void awaitReaderSetup() {
    readerSetup.await();
  }

  // The expression compiler's first compile sets up its parser tables and the types the
  // generated classes refer to, and runs its code before any of it is compiled: a third of a cold
  // compile. A run of its own compiles a small built-in design at once, beside the reader's set-up,
  // and the report's own compile waits for it, so what it compiles is not touched by it. Then a
  // run of its own writes that report to nowhere, beside the real compile, so the serialization
  // of the report classes is looked up before the real report is saved.
  private static final BackgroundStep compilerWarmUp = new BackgroundStep();
  private static final BackgroundStep saveWarmUp = new BackgroundStep();

  static void startCompilerWarmUp() {
    compilerWarmUp.start("compiler-warm-up", () -> {
      JasperReport report = new JRJdtCompiler(DefaultJasperReportsContext.getInstance()).compileReport(warmUpDesign());
      saveWarmUp.start("save-warm-up", () -> JRSaver.saveObject(report, OutputStream.nullOutputStream()));
    });
  }

  static void awaitCompilerWarmUp() {
    compilerWarmUp.await();
  }

  /** A one-band design with a parameter, a field, a variable and a text of each. */
  static JasperDesign warmUpDesign() throws JRException {
    JasperDesign design = new JasperDesign();
    design.setName("OrvaneCompilerWarmUp");
    JRDesignParameter parameter = new JRDesignParameter();
    parameter.setName("P");
    parameter.setValueClass(String.class);
    design.addParameter(parameter);
    JRDesignField field = new JRDesignField();
    field.setName("F");
    field.setValueClass(java.math.BigDecimal.class);
    design.addField(field);
    JRDesignVariable variable = new JRDesignVariable();
    variable.setName("V");
    variable.setValueClass(java.math.BigDecimal.class);
    variable.setCalculation(CalculationEnum.SUM);
    variable.setExpression(new JRDesignExpression("$F{F}"));
    design.addVariable(variable);
    JRDesignBand band = new JRDesignBand();
    band.setHeight(20);
    JRDesignTextField text = new JRDesignTextField();
    text.setWidth(200);
    text.setHeight(20);
    text.setExpression(new JRDesignExpression(
        "$P{P} + \" \" + $F{F} + \" \" + $V{V} + \" \" + new java.text.SimpleDateFormat(\"yyyy-MM-dd\").format(new java.util.Date()) + $V{PAGE_NUMBER}"));
    band.addElement(text);
    ((JRDesignSection) design.getDetailSection()).addBand(band);
    return design;
  }

  static Map<String, Object> run(String[] args) {
    ObjectNode request;
    try {
      request = RunnerSupport.readRequest(args);
    } catch (IOException | RuntimeException e) {
      Map<String, Object> reply = newReply("", "");
      fail(reply, "runtime", "Cannot read the compile request: " + RunnerSupport.message(e), e, null);
      return reply;
    }
    return compile(RunnerSupport.text(request, "jrxml"), RunnerSupport.text(request, "jasper"));
  }

  /** Compiles and answers the reply record (durationMs included). */
  public static Map<String, Object> compile(String jrxml, String jasper) {
    long start = System.nanoTime();
    Map<String, Object> reply = newReply(jrxml, jasper);
    try {
      compileInto(reply, jrxml, jasper);
    } catch (Throwable t) {
      fail(reply, "runtime", "Compile runner failed: " + RunnerSupport.message(t), t, null);
    }
    reply.put("durationMs", RunnerSupport.millisSince(start));
    return reply;
  }

  private static void compileInto(Map<String, Object> reply, String jrxml, String jasper) {
    if (jrxml.isBlank()) {
      fail(reply, "runtime", "The compile request names no JRXML file (\"jrxml\")", null, null);
      return;
    }
    if (jasper.isBlank()) {
      fail(reply, "runtime", "The compile request names no output file (\"jasper\")", null, null);
      return;
    }
    Path source = Path.of(jrxml);
    byte[] data;
    try {
      data = Files.readAllBytes(source);
    } catch (IOException e) {
      fail(reply, "runtime", "Cannot read the JRXML file " + jrxml + ": " + RunnerSupport.message(e), e, null);
      return;
    }
    String text = new String(data, StandardCharsets.UTF_8);

    List<Map<String, Object>> xmlErrors = checkXml(text);
    if (!xmlErrors.isEmpty()) {
      fail(reply, "compilation", (String) xmlErrors.get(0).get("message"), null, xmlErrors);
      return;
    }

    JasperReportsContext context = DefaultJasperReportsContext.getInstance();
    awaitReaderSetup();
    JasperDesign design;
    try {
      design = JRXmlLoader.load(context, new ByteArrayInputStream(data));
    } catch (JRException | RuntimeException e) {
      Map<String, Object> d = loadDiagnostic(e);
      fail(reply, "compilation", (String) d.get("message"), e, List.of(d));
      return;
    }

    DesignLocator locator = new DesignLocator(text, design, context);
    awaitCompilerWarmUp();
    DiagnosingJdtCompiler compiler = new DiagnosingJdtCompiler(context);
    JasperReport report;
    try {
      report = compiler.compileReport(design);
    } catch (JRValidationException e) {
      List<Map<String, Object>> errors = new ArrayList<>();
      for (JRValidationFault f : e.getFaults()) {
        DesignLocator.Position at = locator.locate(f.getSource());
        errors.add(diagnostic(at.line(), at.column(), DesignLocator.describe(f.getSource()) + ": " + faultMessage(f.getMessage())));
      }
      fail(reply, "compilation", summary("The report design is not valid", errors), e, errors);
      return;
    } catch (JRException | RuntimeException e) {
      List<Map<String, Object>> errors = expressionErrors(compiler.problems(), locator);
      if (errors.isEmpty()) {
        errors.add(diagnostic(0, 0, clean(RunnerSupport.message(e))));
      }
      fail(reply, "compilation", summary("The report expressions do not compile", errors), e, errors);
      return;
    }

    Path target = Path.of(jasper);
    try {
      Path dir = target.toAbsolutePath().getParent();
      if (dir != null) {
        Files.createDirectories(dir);
      }
      // Written beside the target and moved over it, so a reader never sees half a file.
      Path tmp = Files.createTempFile(dir, "." + target.getFileName() + ".", ".tmp");
      try {
        saveWarmUp.await();
        JRSaver.saveObject(report, tmp.toFile());
        try {
          // A project file like the JRXML beside it, not a private temporary one.
          Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rw-r--r--"));
        } catch (UnsupportedOperationException e) {
          // not a POSIX file system
        }
        try {
          Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (AtomicMoveNotSupportedException e) {
          Files.move(tmp, target, StandardCopyOption.REPLACE_EXISTING);
        }
      } finally {
        Files.deleteIfExists(tmp);
      }
      reply.put("bytes", Files.size(target));
    } catch (IOException | JRException e) {
      fail(reply, "runtime", "Cannot write the compiled report " + jasper + ": " + RunnerSupport.message(e), e, null);
      return;
    }
    reply.put("ok", true);
  }

  /** Well-formedness and the JasperReports 7 root, checked before the library reads the file. */
  static List<Map<String, Object>> checkXml(String text) {
    XMLInputFactory factory = XMLInputFactory.newInstance();
    factory.setProperty(XMLInputFactory.IS_NAMESPACE_AWARE, Boolean.TRUE);
    factory.setProperty(XMLInputFactory.SUPPORT_DTD, Boolean.FALSE);
    factory.setProperty(XMLInputFactory.IS_SUPPORTING_EXTERNAL_ENTITIES, Boolean.FALSE);
    List<Map<String, Object>> errors = new ArrayList<>();
    XMLStreamReader reader = null;
    try {
      reader = factory.createXMLStreamReader(new StringReader(text));
      boolean root = true;
      while (reader.hasNext()) {
        int event = reader.next();
        if (event == XMLStreamConstants.DTD) {
          Location at = reader.getLocation();
          errors.add(diagnostic(at.getLineNumber(), at.getColumnNumber(),
              "The JRXML has a DOCTYPE declaration; JasperReports 7 designs have none"));
          return errors;
        }
        if (event == XMLStreamConstants.START_ELEMENT && root) {
          root = false;
          Location at = reader.getLocation();
          String ns = reader.getNamespaceURI();
          if (JR6_NAMESPACE.equals(ns)) {
            errors.add(diagnostic(at.getLineNumber(), at.getColumnNumber(),
                "The JRXML is in the JasperReports 6 format (namespaced root); this runtime reads the JasperReports 7 format"));
            return errors;
          }
          if (!"jasperReport".equals(reader.getLocalName()) || (ns != null && !ns.isEmpty())) {
            errors.add(diagnostic(at.getLineNumber(), at.getColumnNumber(),
                "The root element is <" + reader.getLocalName() + ">, not <jasperReport>"));
            return errors;
          }
        }
      }
    } catch (XMLStreamException e) {
      Location at = e.getLocation();
      errors.add(diagnostic(at == null ? 0 : at.getLineNumber(), at == null ? 0 : at.getColumnNumber(),
          "The JRXML is not well-formed XML: " + xmlMessage(e)));
    } finally {
      if (reader != null) {
        try {
          reader.close();
        } catch (XMLStreamException e) {
          // nothing to do
        }
      }
    }
    return errors;
  }

  private static String xmlMessage(XMLStreamException e) {
    String m = RunnerSupport.message(e);
    int cut = m.indexOf("\n at [");
    if (cut >= 0) {
      m = m.substring(0, cut);
    }
    if (m.startsWith("ParseError at [")) {
      int msg = m.indexOf("Message: ");
      if (msg >= 0) {
        m = m.substring(msg + "Message: ".length());
      }
    }
    return m.strip();
  }

  /** A failure of the library's reader: the XML location and what it did not understand. */
  static Map<String, Object> loadDiagnostic(Throwable e) {
    JsonProcessingException jp = RunnerSupport.find(e, JsonProcessingException.class);
    if (jp != null) {
      JsonLocation loc = jp.getLocation();
      int line = loc == null ? 0 : Math.max(0, loc.getLineNr());
      int column = loc == null ? 0 : Math.max(0, loc.getColumnNr());
      String message;
      if (jp instanceof UnrecognizedPropertyException u) {
        message = "Unknown attribute or element \"" + u.getPropertyName() + "\" in "
            + describeTarget(u.getReferringClass()) + " (not part of the JasperReports 7 format)";
      } else {
        message = firstLine(jp.getOriginalMessage());
      }
      return diagnostic(line, column, "The JRXML cannot be read: " + message);
    }
    XMLStreamException xe = RunnerSupport.find(e, XMLStreamException.class);
    if (xe != null && xe.getLocation() != null) {
      return diagnostic(xe.getLocation().getLineNumber(), xe.getLocation().getColumnNumber(),
          "The JRXML cannot be read: " + xmlMessage(xe));
    }
    return diagnostic(0, 0, "The JRXML cannot be read: " + clean(RunnerSupport.message(RunnerSupport.root(e))));
  }

  private static String describeTarget(Class<?> type) {
    if (type == null) {
      return "this element";
    }
    String name = type.getSimpleName();
    for (String prefix : new String[] {"JRDesign", "JR", "Design"}) {
      if (name.startsWith(prefix) && name.length() > prefix.length()) {
        name = name.substring(prefix.length());
        break;
      }
    }
    return "<" + Character.toLowerCase(name.charAt(0)) + name.substring(1) + ">";
  }

  static List<Map<String, Object>> expressionErrors(List<DiagnosingJdtCompiler.Problem> problems, DesignLocator locator) {
    List<Map<String, Object>> errors = new ArrayList<>();
    // The generated class evaluates each expression in up to three methods; one report per fault.
    Map<JRExpression, Set<String>> seen = new IdentityHashMap<>();
    for (DiagnosingJdtCompiler.Problem p : problems) {
      JRExpression x = p.expression();
      if (x != null && !seen.computeIfAbsent(x, k -> new HashSet<>()).add(p.message())) {
        continue;
      }
      if (x == null) {
        String where = p.codeLine().isEmpty() ? "" : " (generated code: " + p.codeLine() + ")";
        errors.add(diagnostic(0, 0, p.message() + where));
        continue;
      }
      Object owner = locator.owner(x);
      DesignLocator.Position at = locator.locateExpression(x);
      String of = owner == null ? "" : " of " + DesignLocator.describe(owner);
      errors.add(diagnostic(at.line(), at.column(), "Expression \"" + x.getText().strip() + "\"" + of + ": " + p.message()));
    }
    return errors;
  }

  private static String summary(String what, List<Map<String, Object>> errors) {
    if (errors.isEmpty()) {
      return what;
    }
    String first = (String) errors.get(0).get("message");
    if (errors.size() == 1) {
      return what + ": " + first;
    }
    return what + " (" + errors.size() + " problems): " + first;
  }

  private static String faultMessage(String s) {
    String m = clean(s);
    // The library words design faults as warnings, yet they stop the compile.
    if (m.startsWith("Warning : ")) {
      m = m.substring("Warning : ".length());
    }
    return m;
  }

  private static String firstLine(String s) {
    if (s == null) {
      return "";
    }
    int nl = s.indexOf('\n');
    return (nl >= 0 ? s.substring(0, nl) : s).strip();
  }

  private static String clean(String s) {
    return s == null ? "" : s.strip();
  }

  static Map<String, Object> diagnostic(int line, int column, String message) {
    Map<String, Object> d = new LinkedHashMap<>();
    d.put("line", Math.max(0, line));
    d.put("column", Math.max(0, column));
    d.put("message", message);
    return d;
  }

  static Map<String, Object> newReply(String jrxml, String jasper) {
    Map<String, Object> r = new LinkedHashMap<>();
    r.put("ok", false);
    r.put("jrxml", jrxml);
    r.put("jasper", jasper);
    r.put("bytes", 0L);
    r.put("category", "");
    r.put("message", "");
    r.put("stackTrace", "");
    r.put("errors", new ArrayList<Map<String, Object>>());
    r.put("durationMs", 0L);
    return r;
  }

  static void fail(Map<String, Object> reply, String category, String message, Throwable cause,
      List<Map<String, Object>> errors) {
    reply.put("ok", false);
    reply.put("category", category);
    reply.put("message", message);
    if (cause != null) {
      reply.put("stackTrace", RunnerSupport.stackTrace(cause));
    }
    if (errors != null) {
      reply.put("errors", errors);
    }
  }
}
