package com.orvane.studio;

/** The end of this run, as the program set it ("orvane.runner.deadline", Unix milliseconds). */
final class Deadline {
  static final String PROPERTY = "orvane.runner.deadline";
  // Left for writing the PDF and the reply after the last statement.
  private static final long RESERVE_MILLIS = 5_000;

  private Deadline() {}

  /** Milliseconds left, or -1 when the run has no limit. */
  static long remainingMillis() {
    String v = System.getProperty(PROPERTY, "").strip();
    if (v.isEmpty()) {
      return -1;
    }
    try {
      return Math.max(0, Long.parseLong(v) - System.currentTimeMillis());
    } catch (NumberFormatException e) {
      return -1;
    }
  }

  /** Whole seconds a statement or a login may take, at least 1; 0 without a limit. */
  static int statementSeconds() {
    long left = remainingMillis();
    if (left < 0) {
      return 0;
    }
    return (int) Math.max(1, Math.min(Integer.MAX_VALUE, (left - RESERVE_MILLIS) / 1000));
  }
}
