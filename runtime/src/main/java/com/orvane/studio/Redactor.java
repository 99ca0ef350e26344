package com.orvane.studio;

import java.net.URLDecoder;
import java.net.URLEncoder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Masks secrets with "***" in texts that leave the runner: every secret of the request in the
 * forms it can take there (as given, percent-decoded or encoded, JSON-escaped), the user info of
 * any address ("//user:password@"), and the value of any credential parameter ("password=...").
 */
final class Redactor {
  static final String MASK = "***";

  private static final String CREDENTIAL_KEY = "[A-Za-z0-9_.\\-]*(?:password|passwd|pwd|secret|token|credential|apikey|api_key)[A-Za-z0-9_.\\-]*";
  // Compiled on first use or by prepare(), so that a runner can start its set-up first.
  private static final class Patterns {
    // The value runs to the next parameter or the end of the line, whatever it holds.
    static final Pattern CREDENTIAL_PARAM = Pattern.compile("(?i)(\\b" + CREDENTIAL_KEY + "\\s*=\\s*)([^&;\\r\\n\"]*)");
    static final Pattern USER_INFO = Pattern.compile("//[^/?#@\\s\"]*@");
    static final Pattern CREDENTIAL_KEY_ONLY = Pattern.compile("(?i)" + CREDENTIAL_KEY);
  }

  /** Compiles the patterns now rather than at the first masked line. */
  static void prepare() {
    Patterns.USER_INFO.pattern();
  }

  private final List<String> secrets = new ArrayList<>();

  static boolean isCredentialKey(String key) {
    return key != null && Patterns.CREDENTIAL_KEY_ONLY.matcher(key.strip()).matches();
  }

  synchronized void add(String secret) {
    if (secret == null || secret.isEmpty()) {
      return;
    }
    addForm(secret);
    addForm(secret.strip());
    addForm(URLEncoder.encode(secret, StandardCharsets.UTF_8));
    try {
      addForm(URLDecoder.decode(secret, StandardCharsets.UTF_8));
    } catch (IllegalArgumentException e) {
      // not percent-encoded
    }
    try {
      String json = RunnerSupport.json().writeValueAsString(secret);
      addForm(json.substring(1, json.length() - 1));
    } catch (Exception e) {
      // every string encodes
    }
  }

  private void addForm(String s) {
    // One character would mask half the text and hides little.
    if (s.length() < 2 || secrets.contains(s)) {
      return;
    }
    secrets.add(s);
    // Longer secrets first, so one that contains another is masked whole.
    secrets.sort(Comparator.comparingInt(String::length).reversed());
  }

  /** The user info and the credential parameters of an address are secrets wherever they show. */
  void addAddress(String url) {
    if (url == null || url.isBlank()) {
      return;
    }
    Matcher m = Patterns.USER_INFO.matcher(url);
    while (m.find()) {
      String info = url.substring(m.start() + 2, m.end() - 1);
      add(info);
      for (String part : info.split(":", 2)) {
        add(part);
      }
    }
    for (String param : url.split("[?&;]")) {
      int eq = param.indexOf('=');
      if (eq > 0 && isCredentialKey(param.substring(0, eq))) {
        add(param.substring(eq + 1));
      }
    }
  }

  /** Forgets every secret (a long-lived runner, between requests). */
  synchronized void clear() {
    secrets.clear();
  }

  synchronized boolean isEmpty() {
    return secrets.isEmpty();
  }

  synchronized String redact(String text) {
    if (text == null || text.isEmpty()) {
      return text;
    }
    String out = text;
    for (String s : secrets) {
      out = out.replace(s, MASK);
    }
    out = Patterns.USER_INFO.matcher(out).replaceAll("//" + MASK + "@");
    Matcher m = Patterns.CREDENTIAL_PARAM.matcher(out);
    StringBuilder sb = new StringBuilder();
    while (m.find()) {
      String value = m.group(2);
      String keep = value.isEmpty() || value.equals(MASK) ? value : MASK;
      m.appendReplacement(sb, Matcher.quoteReplacement(m.group(1) + keep));
    }
    m.appendTail(sb);
    return sb.toString();
  }

  /** A copy of a reply with every text in it masked. */
  Object redactValue(Object value) {
    if (value instanceof String s) {
      return redact(s);
    }
    if (value instanceof Map<?, ?> map) {
      Map<Object, Object> copy = new LinkedHashMap<>();
      map.forEach((k, v) -> copy.put(k, redactValue(v)));
      return copy;
    }
    if (value instanceof List<?> list) {
      List<Object> copy = new ArrayList<>();
      list.forEach(v -> copy.add(redactValue(v)));
      return copy;
    }
    return value;
  }

  Object redactValues(Map<String, Object> reply) {
    return redactValue(reply);
  }
}
