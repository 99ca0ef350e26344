// Numbers as people read them: the shortest text that reads back as the same number, without the
// noise of binary fractions (25733.100000000002 is 25733.1, "388.96000" is 388.96).

// Fifteen significant digits survive any round trip through a double, so a longer text only
// carries the error of the sums that made it.
const DIGITS = 15;

const significantDigits = (text: string) => text.replace(/e.*$/i, "").replace(/[^0-9]/g, "").replace(/^0+/, "").length;

export function shortestNumber(v: number): string {
  const plain = String(v);
  // Whole numbers are exact; only fractions carry the noise.
  if (!Number.isFinite(v) || Number.isInteger(v)) return plain;
  if (significantDigits(plain) <= DIGITS) return plain;
  return String(Number(v.toPrecision(DIGITS)));
}

// A decimal with a fraction as a database writes a double into text (19375.920000000002).
const DECIMAL_TEXT = /^-?\d+\.\d+(e[+-]?\d+)?$/i;

// A preview cell as shown: a number, or a decimal text longer than a double holds, in its shortest
// form; anything else (whole numbers and a decimal column's own scale, "388.96000") as it came.
export function cellText(v: unknown): string {
  if (typeof v === "number") return shortestNumber(v);
  const text = String(v ?? "");
  return DECIMAL_TEXT.test(text) && significantDigits(text) > DIGITS ? shortestNumber(Number(text)) : text;
}
