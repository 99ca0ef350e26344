package com.orvane.map;

import java.util.Arrays;

/** Class breaks of graduated maps: upper bounds of each class over sorted values. */
final class Classify {
  private Classify() {}

  /** Upper bounds of up to n classes; the last is the largest value. Values must be sorted. */
  static double[] breaks(double[] sorted, int n, String method) {
    if (sorted.length == 0) {
      return new double[0];
    }
    double min = sorted[0];
    double max = sorted[sorted.length - 1];
    if (min == max || n < 2) {
      return new double[] {max};
    }
    double[] b = switch (method) {
      case "equal_interval" -> equalInterval(min, max, n);
      case "natural_breaks" -> jenks(sorted, n);
      case "standard_deviation" -> standardDeviation(sorted, n);
      default -> quantile(sorted, n);
    };
    b[b.length - 1] = max;
    return distinct(b);
  }

  static int classOf(double[] breaks, double v) {
    for (int i = 0; i < breaks.length; i++) {
      if (v <= breaks[i]) {
        return i;
      }
    }
    return breaks.length - 1;
  }

  private static double[] equalInterval(double min, double max, int n) {
    double[] b = new double[n];
    for (int i = 0; i < n; i++) {
      b[i] = min + (max - min) * (i + 1) / n;
    }
    return b;
  }

  private static double[] quantile(double[] v, int n) {
    double[] b = new double[n];
    for (int i = 0; i < n; i++) {
      int idx = (int) Math.ceil((double) v.length * (i + 1) / n) - 1;
      b[i] = v[Math.max(0, Math.min(v.length - 1, idx))];
    }
    return b;
  }

  private static double[] standardDeviation(double[] v, int n) {
    double mean = 0;
    for (double d : v) {
      mean += d;
    }
    mean /= v.length;
    double var = 0;
    for (double d : v) {
      var += (d - mean) * (d - mean);
    }
    double sd = Math.sqrt(var / v.length);
    double[] b = new double[n];
    for (int i = 0; i < n; i++) {
      double k = i + 1 - n / 2.0;
      b[i] = Math.min(v[v.length - 1], Math.max(v[0], mean + k * sd));
    }
    return b;
  }

  // Jenks natural breaks on at most 1000 evenly spaced sample values, to stay fast on large data.
  private static double[] jenks(double[] all, int n) {
    double[] v = all;
    if (all.length > 1000) {
      v = new double[1000];
      for (int i = 0; i < 1000; i++) {
        v[i] = all[(int) ((long) i * (all.length - 1) / 999)];
      }
    }
    int m = v.length;
    if (m <= n) {
      return Arrays.copyOf(v, m);
    }
    double[][] lower = new double[m + 1][n + 1];
    double[][] variance = new double[m + 1][n + 1];
    for (int j = 1; j <= n; j++) {
      lower[1][j] = 1;
      for (int i = 2; i <= m; i++) {
        variance[i][j] = Double.POSITIVE_INFINITY;
      }
    }
    for (int l = 2; l <= m; l++) {
      double s1 = 0;
      double s2 = 0;
      double w = 0;
      double var = 0;
      for (int k = 1; k <= l; k++) {
        int i3 = l - k + 1;
        double val = v[i3 - 1];
        s2 += val * val;
        s1 += val;
        w++;
        var = s2 - s1 * s1 / w;
        int i4 = i3 - 1;
        if (i4 != 0) {
          for (int j = 2; j <= n; j++) {
            if (variance[l][j] >= var + variance[i4][j - 1]) {
              lower[l][j] = i3;
              variance[l][j] = var + variance[i4][j - 1];
            }
          }
        }
      }
      lower[l][1] = 1;
      variance[l][1] = var;
    }
    double[] b = new double[n];
    b[n - 1] = v[m - 1];
    int k = m;
    for (int j = n; j >= 2; j--) {
      int id = (int) lower[k][j] - 2;
      b[j - 2] = v[Math.max(0, id)];
      k = (int) lower[k][j] - 1;
    }
    return b;
  }

  private static double[] distinct(double[] b) {
    double[] out = new double[b.length];
    int n = 0;
    for (double d : b) {
      if (n == 0 || d > out[n - 1]) {
        out[n++] = d;
      }
    }
    return Arrays.copyOf(out, n);
  }
}
