package com.orvane.studio;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;

/** Replaces every secret of a request with "***" in texts that leave the runner. */
final class Redactor {
  static final String MASK = "***";

  private final List<String> secrets = new ArrayList<>();

  void add(String secret) {
    if (secret == null || secret.isEmpty() || secrets.contains(secret)) {
      return;
    }
    secrets.add(secret);
    // Longer secrets first, so one that contains another is masked whole.
    secrets.sort(Comparator.comparingInt(String::length).reversed());
  }

  boolean isEmpty() {
    return secrets.isEmpty();
  }

  String redact(String text) {
    if (text == null || text.isEmpty()) {
      return text;
    }
    String out = text;
    for (String s : secrets) {
      out = out.replace(s, MASK);
      // The reply is JSON: a secret with quotes or backslashes appears escaped there.
      String escaped = s.replace("\\", "\\\\").replace("\"", "\\\"");
      if (!escaped.equals(s)) {
        out = out.replace(escaped, MASK);
      }
    }
    return out;
  }
}
