# shellcheck shell=bash
# Sourced by the bench scripts: defines median, which prints the median of the numbers on standard input (the mean
# of the middle two when they are even in number).

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
