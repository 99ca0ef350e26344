// Image, barcode and QR code sources.
import {
  effectiveBinding,
  expressionForm,
  fieldBinding,
  fieldRef,
  literalBinding,
  noBinding,
  parameterBinding,
  parameterRef,
  variableBinding,
  type Binding,
} from "./binding";

export const IMAGE_CLASSES = [
  "[B",
  "byte[]",
  "java.lang.Byte[]",
  "java.io.InputStream",
  "java.io.File",
  "java.net.URL",
  "java.awt.Image",
  "java.awt.image.BufferedImage",
  "javax.swing.ImageIcon",
  "net.sf.jasperreports.engine.JRRenderable",
  "net.sf.jasperreports.engine.Renderable",
  "net.sf.jasperreports.renderers.Renderable",
];

export const isImageField = (f: any) => f?.dataType === "binary" || IMAGE_CLASSES.includes(f?.class);

export function isImageParameter(p: any): boolean {
  if (IMAGE_CLASSES.includes(p?.class ?? p?.javaClass)) return true;
  const t = String(p?.type || "Text").toLowerCase();
  return (t === "text" || t === "string") && p?.selection !== "multiple";
}

export const IMAGE_SOURCES = ["Static", "Database", "URL", "Parameter", "Expression"];
const isWeb = (s: string) => /^https?:\/\//i.test(s);

export function imageSource(el: any): string {
  if (IMAGE_SOURCES.includes(el?.imageSource)) return el.imageSource;
  const b = el?.binding;
  if (b?.type === "field") return "Database";
  if (b?.type === "parameter") return "Parameter";
  if (b?.type === "literal") return isWeb(b.literal ?? "") ? "URL" : "Static";
  const t = String(el?.expression ?? "").trim();
  if (t === "" || t === '""') return "Static";
  if (fieldRef(t) !== undefined) return "Database";
  if (parameterRef(t) !== undefined) return "Parameter";
  if (t.length >= 2 && t.startsWith('"') && t.endsWith('"')) return isWeb(t.slice(1, -1)) ? "URL" : "Static";
  return "Expression";
}

export function switchImageSource(report: any, el: any, source: string): Record<string, unknown> {
  const b = effectiveBinding(el);
  const literal = b.type === "literal" ? b.literal ?? "" : "";
  let binding: Binding = noBinding();
  let expression = "";
  switch (source) {
    case "Static":
      binding = literalBinding(literal);
      break;
    case "URL":
      binding = literalBinding(isWeb(literal) ? literal : "https://");
      break;
    case "Database": {
      const fields = (report?.fields ?? []).filter(isImageField);
      const name = b.type === "field" && b.field ? b.field : fields[0]?.name;
      binding = name ? fieldBinding(name) : noBinding();
      break;
    }
    case "Parameter": {
      const params = (report?.parameters ?? []).filter(isImageParameter);
      const name = b.type === "parameter" && b.parameter ? b.parameter : params[0]?.name;
      binding = name ? parameterBinding(name) : noBinding();
      break;
    }
    default:
      expression = el?.expression || '""';
  }
  return { imageSource: source, binding, expression };
}

// Barcode and QR code sources.
export function codeSource(el: any): string {
  const t = el?.binding?.type;
  if (t === "field" || t === "parameter" || t === "variable" || t === "literal") return t;
  return String(el?.expression ?? "").trim() ? "expression" : "field";
}

export function switchCodeSource(report: any, el: any, source: string, qr: boolean): Record<string, unknown> {
  const b: Binding = el?.binding ?? noBinding();
  const pick = (kind: "field" | "parameter" | "variable", list: any[] | undefined, make: (n: string) => Binding) => {
    const current = b.type === kind ? (b as any)[kind] : "";
    const name = current || list?.[0]?.name;
    return { binding: name ? make(name) : noBinding(), expression: "" };
  };
  switch (source) {
    case "field":
      return pick("field", report?.fields, fieldBinding);
    case "parameter":
      return pick("parameter", report?.parameters, parameterBinding);
    case "variable":
      return pick("variable", report?.variables, variableBinding);
    case "literal":
      return { binding: literalBinding(b.type === "literal" ? b.literal ?? "" : qr ? "https://" : ""), expression: "" };
    default:
      return { binding: noBinding(), expression: el?.expression || expressionForm(b) || '""' };
  }
}

export const SYMBOLOGIES: [string, string][] = [
  ["Code128", "Code128"],
  ["Code39", "Code39"],
  ["EAN13", "EAN13"],
  ["EAN8", "EAN8"],
  ["UPC-A", "UPC-A"],
  ["UPC-E", "UPC-E"],
  ["Codabar", "Codabar"],
  ["Interleaved2Of5", "Interleaved 2 of 5"],
  ["POSTNET", "POSTNET"],
  ["PDF417", "PDF417"],
  ["DataMatrix", "DataMatrix"],
];

// Module Width: an empty or zero entry commits 1, and nothing goes below 0.1.
export const moduleWidth = (v: number | undefined) => (v === undefined || v === 0 ? 1 : Math.max(0.1, v));
