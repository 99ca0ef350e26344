// Number and date patterns as the report library's formats read them (DecimalFormat and
// SimpleDateFormat); the writer keeps the same rule and refuses what these refuse.
export type PatternKind = "number" | "date" | "either";

function numberFault(p: string): string {
  let i = 0;
  for (let part = 0; part < 2 && i <= p.length; part++) {
    let phase = 0; // prefix, number, suffix
    let quoted = false;
    let left = 0, zeros = 0, right = 0, exponentZeros = 0, decimalAt = 0;
    let decimal = false, exponent = false;
    for (; i < p.length; i++) {
      const c = p[i];
      if (phase === 1) {
        if (c === "#") {
          if (exponent) return "Unexpected '#' in the exponent";
          if (zeros > 0) right++;
          else left++;
          continue;
        }
        if (c === "0") {
          if (exponent) { exponentZeros++; continue; }
          if (right > 0) return "Unexpected '0' after '#' in the fraction";
          zeros++;
          continue;
        }
        if (c === ",") {
          if (decimal || exponent) return "Grouping separator after the decimal separator";
          continue;
        }
        if (c === ".") {
          if (decimal) return "Multiple decimal separators";
          if (exponent) return "Decimal separator in the exponent";
          decimal = true;
          decimalAt = left + zeros + right;
          continue;
        }
        if (c === "E") {
          if (exponent) return "Multiple exponential symbols";
          exponent = true;
          continue;
        }
        if (exponent && exponentZeros === 0) return "Malformed exponential";
        phase = 2;
      }
      if (c === "'") {
        if (p[i + 1] === "'") i++;
        else quoted = !quoted;
        continue;
      }
      if (quoted) continue;
      if (c === ";") {
        if (phase === 0 && part === 0) return "Unexpected ';' before the number";
        i++;
        break;
      }
      const special = c === "#" || c === "0" || c === "," || c === ".";
      if (phase === 0 && special) { phase = 1; i--; continue; }
      if (phase === 2 && special) return `Unquoted special character '${c}' after the number`;
    }
    if (quoted) return "Unterminated quote";
    if (exponent && exponentZeros === 0) return "Malformed exponential";
    if ((!decimal && right > 0) || (decimal && (decimalAt < left || decimalAt > left + zeros))) return "Malformed pattern";
    if (i >= p.length) break;
  }
  return "";
}

function dateFault(p: string): string {
  let quoted = false;
  for (let i = 0; i < p.length; i++) {
    const c = p[i];
    if (c === "'") {
      if (p[i + 1] === "'") i++;
      else quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (/[a-zA-Z]/.test(c) && !"GyYMLwWDdFEuaHkKhmsSzZX".includes(c)) return `Illegal pattern character '${c}'`;
  }
  return quoted ? "Unterminated quote" : "";
}

// Why the library cannot read the pattern, or "" when it can (an empty one included).
export function patternFault(pattern: string, kind: PatternKind = "either"): string {
  if (!pattern.trim()) return "";
  const n = kind === "date" ? "" : numberFault(pattern);
  const d = kind === "number" ? "" : dateFault(pattern);
  if (kind === "number") return n;
  if (kind === "date") return d;
  return n && d ? n : "";
}

const NUMBER_CLASSES = ["java.lang.Integer", "java.lang.Long", "java.lang.Double", "java.lang.Float", "java.lang.Short", "java.lang.Byte", "java.math.BigDecimal", "java.math.BigInteger", "java.lang.Number"];
const DATE_CLASSES = ["java.util.Date", "java.sql.Date", "java.sql.Timestamp", "java.sql.Time"];

// The kind of pattern a field or calculated field of the report is printed with.
export function patternKindOf(report: any, name: string | undefined): PatternKind {
  const n = String(name ?? "").trim();
  if (!n) return "either";
  const calc = (report?.calculatedFields ?? []).find((c: any) => c.name === n);
  if (calc) return ["Integer", "Long", "Decimal"].includes(calc.type) ? "number" : ["Date", "DateTime"].includes(calc.type) ? "date" : "either";
  const field = (report?.fields ?? []).find((f: any) => f.name === n);
  const cls = String(field?.class ?? "").trim();
  if (NUMBER_CLASSES.includes(cls)) return "number";
  if (DATE_CLASSES.includes(cls)) return "date";
  return "either";
}
