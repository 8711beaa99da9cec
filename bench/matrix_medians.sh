# shellcheck shell=bash
# Sourced by the bench scripts that compare matrices: defines medians FILE.csv, which prints each pair's median
# of a matrix CSV, "a,b median" a line, sorted by pair (for join).

medians() {
  tail -n +2 "$1" | sort -t, -k1,1 -k2,2 -k6,6g |
    awk -F, '
      function flush() { if (n) print key, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
      $1 "," $2 != key { flush(); key = $1 "," $2; n = 0 }
      { v[++n] = $6 }
      END { flush() }' | sort
}
