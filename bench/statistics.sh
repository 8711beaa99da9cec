# shellcheck shell=bash disable=SC2016
# Sourced by the bench scripts: their statistics and their reader of the tool's CSV files, one awk for all.
#
#   csv_awk [-v NAME=VALUE...] PROGRAM FILE...
#       awk over CSV files with a header line, each column read by its name: a file's header is read and not
#       handed to PROGRAM; in a row, value("latency_us") is the field under that name (a quoted field read whole,
#       its commas and doubled quotes included). A column that a file lacks stops it with status 2. PROGRAM has
#       the functions below too.
#   median            the median of the numbers on standard input, one a line
#   median_min_max    "median min max" of the numbers on standard input
#   medians FILE.csv  each pair's median of a matrix CSV, "a,b median" a line, sorted by pair (for join)
#
# The awk functions, in every program of these: sort_numbers(v, n) sorts v[1..n] into ascending order;
# median_of(v, n) is the median of the sorted v[1..n] (the mean of the middle two when n is even);
# median_of_words(text) the median of the numbers in a space-separated list.

statistics_awk='
function sort_numbers(v, n,   i, j, t) {
  for (i = 2; i <= n; ++i) {
    t = v[i]
    for (j = i - 1; j >= 1 && v[j] + 0 > t + 0; --j) v[j + 1] = v[j]
    v[j + 1] = t
  }
}
function median_of(v, n) { return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
function median_of_words(text,   v, n) { n = split(text, v, " "); sort_numbers(v, n); return median_of(v, n) }
'

csv_awk_reader='
function csv_split(line, into,   n, i, c, field, quoted) {
  if (index(line, "\"") == 0) return split(line, into, ",")
  n = 0; field = ""; quoted = 0
  for (i = 1; i <= length(line); ++i) {
    c = substr(line, i, 1)
    if (quoted) {
      if (c == "\"" && substr(line, i + 1, 1) == "\"") { field = field c; ++i }
      else if (c == "\"") quoted = 0
      else field = field c
    } else if (c == "\"") quoted = 1
    else if (c == ",") { into[++n] = field; field = "" }
    else field = field c
  }
  into[++n] = field
  return n
}
function value(name) {
  if (!(name in csv_column)) {
    printf "%s: no column %s\n", FILENAME, name > "/dev/stderr"
    exit 2
  }
  return csv_field[csv_column[name]]
}
FNR == 1 {
  for (name in csv_column) delete csv_column[name]
  csv_count = csv_split($0, csv_field)
  for (csv_i = 1; csv_i <= csv_count; ++csv_i) csv_column[csv_field[csv_i]] = csv_i
  next
}
{ csv_split($0, csv_field) }
'

csv_awk() {
  local options=()
  while [ $# -gt 0 ] && [ "$1" = -v ]; do
    options+=(-v "$2")
    shift 2
  done
  local program=$1
  shift
  awk "${options[@]}" "$statistics_awk$csv_awk_reader$program" "$@"
}

median() {
  sort -g | awk "$statistics_awk"'{ v[NR] = $1 } END { print median_of(v, NR) }'
}

median_min_max() {
  sort -g | awk "$statistics_awk"'{ v[NR] = $1 } END { print median_of(v, NR), v[1], v[NR] }'
}

medians() {
  csv_awk '{ print value("a") "," value("b"), value("latency_us") }' "$1" | sort -k1,1 -k2,2g |
    awk "$statistics_awk"'
      function flush() { if (n) print key, median_of(v, n) }
      $1 != key { flush(); key = $1; n = 0 }
      { v[++n] = $2 }
      END { flush() }' | sort
}
