#!/usr/bin/env bash
# Runs one nginx instance of deploy/nginx.conf on 127.0.0.1, on a free port,
# for the demo and the tests; everything it writes stays in STATE_DIR.
#
#   nginx-serve.sh start STATE_DIR PUBLISHED_DIR [render options]   prints the port
#   nginx-serve.sh start STATE_DIR --edge ORIGIN_URL [render options]
#                  a caching edge in front of ORIGIN_URL, caching in STATE_DIR/cache
#   nginx-serve.sh stop STATE_DIR
#
# Render options are those of deploy/render-nginx-conf.sh (--plain, or --cert
# and --key, rates ...); --root, --listen and --user are filled in here. As
# root the workers run as root too, so that they can read files in private
# temporary folders; otherwise nginx runs as the calling user.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

command=${1:-}
state=${2:-}
[ -n "$command" ] && [ -n "$state" ] || { echo "usage: $0 start|stop STATE_DIR [PUBLISHED_DIR options]" >&2; exit 2; }

# Whether the process runs: an exited daemon whose new parent does not reap
# it (a container's first process may not) stays a zombie, which kill -0
# still finds.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

stop() {
  local pid
  pid=$(cat "$state/nginx.pid" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 100); do
    running "$pid" || { rm -f "$state/nginx.pid"; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$state/nginx.pid"
}

case "$command" in
  stop) stop; exit 0 ;;
  start) ;;
  *) echo "nginx-serve: unknown command $command" >&2; exit 2 ;;
esac

published=${3:-}
[ -n "$published" ] || { echo "nginx-serve: PUBLISHED_DIR is required" >&2; exit 2; }
shift 3
serves=(--root "$published")
if [ "$published" = --edge ]; then
  [ -n "${1:-}" ] || { echo "nginx-serve: --edge needs the origin's URL" >&2; exit 2; }
  serves=(--edge --origin "$1" --cache "$state/cache")
  shift
fi
command -v nginx >/dev/null || { echo "nginx-serve: nginx is not installed (tools/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$state/logs" "$state/temp"
state=$(cd "$state" && pwd)
user_option=()
[ "$(id -u)" -ne 0 ] || user_option=(--user root)

for attempt in $(seq 1 20); do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  # Skip ports that already answer; a port taken in between makes nginx fail
  # with "Address already in use" and the loop tries another.
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi
  "$root/deploy/render-nginx-conf.sh" "${serves[@]}" --listen "127.0.0.1:$port" "${user_option[@]}" "$@" \
    > "$state/nginx.conf"
  # nginx binds before it turns into a daemon, so its exit status tells
  # whether the port was free; the daemon writes its pid file right after.
  if nginx -p "$state/" -c "$state/nginx.conf" 2> "$state/start.log"; then
    for _ in $(seq 1 100); do
      [ -s "$state/nginx.pid" ] && { echo "$port"; exit 0; }
      sleep 0.05
    done
    echo "nginx-serve: nginx started but wrote no pid file" >&2
    exit 1
  fi
  grep -q 'Address already in use' "$state/start.log" || { cat "$state/start.log" >&2; exit 1; }
done
echo "nginx-serve: no free port found after $attempt attempts" >&2
exit 1
