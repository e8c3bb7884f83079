# Sourced by the window tests: start_silent_port SILENT_PORT_PROGRAM WORK_DIR
# starts a loopback port that accepts and never answers, sets `port` and
# `silent_pid`, and keeps it alive on descriptor 7 (closing 7 ends it).
start_silent_port() {
  mkfifo "$2/hold"
  "$1" <"$2/hold" >"$2/port" &
  silent_pid=$!
  exec 7>"$2/hold"
  for _ in $(seq 1 100); do [ -s "$2/port" ] && break; sleep 0.05; done
  port=$(cat "$2/port")
  [ -n "$port" ] || { echo "FAIL: no silent port"; exit 1; }
}
