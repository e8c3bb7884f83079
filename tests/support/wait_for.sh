# Sourced by the shell tests: their one bounded wait, polling every 0.05 s.
# wait_for SECONDS COMMAND [ARG...]: true as soon as COMMAND succeeds, false
# once SECONDS (whole or decimal, such as 0.5) have passed without it.
wait_for() {
  local whole=${1%.*} fraction
  fraction=${1#"$whole"}
  fraction=$(printf '%-6.6s' "${fraction#.}")
  local end=$((${EPOCHREALTIME/./} + whole * 1000000 + 10#${fraction// /0}))
  shift
  while :; do
    "$@" && return 0
    [ "${EPOCHREALTIME/./}" -lt "$end" ] || return 1
    sleep 0.05
  done
}
