# shellcheck shell=bash
# Sourced by the bench scripts that set two programs against each other: defines in_turn, which runs one paired
# round of them.
#
#   in_turn ROUND FIRST SECOND [ARGS...]
#
# runs the commands FIRST and SECOND (functions of the calling script, or programs), each with ARGS, one right
# after the other: FIRST first when ROUND is odd, SECOND first when it is even, so that neither always follows
# the other and a slow spell of the machine falls on both alike. ($RANDOM as ROUND gives a random order.) Each
# command records its own result; in_turn returns the status of the last one that failed, 0 when none did.

in_turn() {
  local round=$1 first=$2 second=$3 status=0
  shift 3
  if ((round % 2)); then
    "$first" "$@" || status=$?
    "$second" "$@" || status=$?
  else
    "$second" "$@" || status=$?
    "$first" "$@" || status=$?
  fi
  return "$status"
}
