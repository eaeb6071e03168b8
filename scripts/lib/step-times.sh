# Sourced by .ci/run (never run): named steps that print their own time at
# their end, and a table of every step with the total when the run ends, also
# after a failure (the failing step is marked).
#   run_step "<name>" command [arg ...]

step_names=()
step_seconds=()
step_results=()
steps_started=$SECONDS

# minutes_seconds <seconds>: "m:ss".
minutes_seconds() {
  printf '%d:%02d' $(($1 / 60)) $(($1 % 60))
}

# run_step <name> <command ...>: runs the command with errexit in force in a
# subshell (a caller's `||` would switch it off inside a function), records
# the time and passes the exit status on.
run_step() {
  local name=$1 started=$SECONDS status=0
  shift
  echo "== $name"
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  set -e
  local took=$((SECONDS - started))
  step_names+=("$name")
  step_seconds+=("$took")
  local result=ok
  [ "$status" -eq 0 ] || result="FAILED (exit $status)"
  step_results+=("$result")
  echo "== $name: $(minutes_seconds "$took") (${took} s), $result"
  return "$status"
}

# print_step_table: one line per step that ran, then the total.
print_step_table() {
  local i total=$((SECONDS - steps_started))
  echo
  echo "== step times ($(nproc) cores)"
  printf '%-64s %8s  %s\n' step "m:ss" result
  for i in "${!step_names[@]}"; do
    printf '%-64s %8s  %s\n' "${step_names[$i]}" "$(minutes_seconds "${step_seconds[$i]}")" "${step_results[$i]}"
  done
  printf '%-64s %8s  (%d s)\n' total "$(minutes_seconds "$total")" "$total"
}
