// Numbers as people read them: the shortest text that reads back as the same number, without the
// noise of binary fractions (25733.100000000002 is 25733.1, "388.96000" is 388.96).

// Fifteen significant digits survive any round trip through a double, so a longer text only
// carries the error of the sums that made it.
const DIGITS = 15;

export function shortestNumber(v: number): string {
  const plain = String(v);
  // Whole numbers are exact; only fractions carry the noise.
  if (!Number.isFinite(v) || Number.isInteger(v)) return plain;
  const digits = plain.replace(/e.*$/i, "").replace(/[^0-9]/g, "").replace(/^0+/, "");
  if (digits.length <= DIGITS) return plain;
  return String(Number(v.toPrecision(DIGITS)));
}

// A preview cell as shown: a number in its shortest form, anything else as it came.
export const cellText = (v: unknown): string => (typeof v === "number" ? shortestNumber(v) : String(v ?? ""));
