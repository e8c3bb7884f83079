# Sourced by the shell tests: the test server (tests/support/test_server_main.cpp)
# in the background, and its log.
#
# start_test_server PROGRAM WORK_DIR DIRECTIVE...: starts it answering as the
# directives say, its log in WORK_DIR/server.log; sets server_url and
# server_pid. stop_test_server ends it (call it from the script's exit trap).
# server_log_has PATTERN: true when a line of the log matches PATTERN (grep -E);
# the log has "connection N", "started N METHOD TARGET" and, once a request is
# done, "request N METHOD TARGET STATUS BODY_BYTES".
start_test_server() {
  local program=$1 work=$2
  shift 2
  server_log="$work/server.log"
  : > "$server_log"
  mkfifo "$work/server-url"
  "$program" --log "$server_log" "$@" > "$work/server-url" &
  server_pid=$!
  read -r server_url < "$work/server-url" || { echo "FAIL: the test server did not start" >&2; exit 1; }
  rm -f "$work/server-url"
}

stop_test_server() {
  [ -n "${server_pid:-}" ] || return 0
  kill "$server_pid" 2>/dev/null
  wait "$server_pid" 2>/dev/null
  server_pid=
}

server_log_has() {
  grep -qE -- "$1" "$server_log"
}
