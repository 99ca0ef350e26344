package com.orvane.studio;

import java.io.File;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

import org.eclipse.jdt.core.compiler.IProblem;
import org.eclipse.jdt.internal.compiler.CompilationResult;

import net.sf.jasperreports.engine.JRExpression;
import net.sf.jasperreports.engine.JasperReportsContext;
import net.sf.jasperreports.engine.design.JRCompilationSourceCode;
import net.sf.jasperreports.engine.design.JRCompilationUnit;
import net.sf.jasperreports.jdt.JRJdtCompiler;

/**
 * The library's JDT compiler, keeping each Java problem together with the report expression it
 * belongs to, so a failure can name the expression instead of a line of generated code.
 */
final class DiagnosingJdtCompiler extends JRJdtCompiler {
  /** One error of the generated expression classes. */
  record Problem(String unit, int line, String message, JRExpression expression, String codeLine) {}

  private final Map<String, List<Problem>> problemsByUnit = new LinkedHashMap<>();

  DiagnosingJdtCompiler(JasperReportsContext context) {
    super(context);
  }

  List<Problem> problems() {
    List<Problem> all = new ArrayList<>();
    problemsByUnit.values().forEach(all::addAll);
    return all;
  }

  @Override
  protected String compileUnits(JRCompilationUnit[] units, String classpath, File tempDirFile) {
    problemsByUnit.clear();
    return super.compileUnits(units, classpath, tempDirFile);
  }

  @Override
  protected CompilerRequestor getCompilerRequestor(JRCompilationUnit[] units) {
    return new CompilerRequestor(jasperReportsContext, this, units) {
      @Override
      public void acceptResult(CompilationResult result) {
        super.acceptResult(result);
        record(units, result);
      }
    };
  }

  // The library may compile a unit again (to add functions it found missing); the last pass counts.
  private void record(JRCompilationUnit[] units, CompilationResult result) {
    String name = new String(result.getCompilationUnit().getMainTypeName());
    JRCompilationUnit unit = null;
    for (JRCompilationUnit u : units) {
      if (u.getCompileName().equals(name)) {
        unit = u;
      }
    }
    List<Problem> list = new ArrayList<>();
    IProblem[] errors = result.getErrors();
    if (errors != null) {
      for (IProblem p : errors) {
        int line = p.getSourceLineNumber();
        JRExpression expression = null;
        String code = "";
        if (unit != null) {
          JRCompilationSourceCode source = unit.getCompilationSource();
          if (source != null) {
            expression = source.getExpressionAtLine(line);
          }
          code = codeLine(unit.getSourceCode(), line);
        }
        list.add(new Problem(name, line, p.getMessage(), expression, code));
      }
    }
    problemsByUnit.put(name, list);
  }

  private static String codeLine(String source, int line) {
    if (source == null || line <= 0) {
      return "";
    }
    String[] lines = source.split("\n", -1);
    return line <= lines.length ? lines[line - 1].strip() : "";
  }
}
