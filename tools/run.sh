#!/usr/bin/env bash
# The demo: builds the launcher and the publishing tool, makes a small demo
# game, publishes it, serves it with nginx on 127.0.0.1 (a free port) and
# starts the launcher against it. Closing the launcher stops the server.
# Installs what is missing first.
#
#   DEMO_HOME=DIR      the launcher's HOME: settings and the installed game stay
#                      in DIR (default: a temporary HOME, removed at the end)
#   ONDREL_SERVER=URL  no demo: start the launcher against that server
#
# The demo server speaks plain HTTP on 127.0.0.1, which the launcher accepts
# because the address comes from ONDREL_SERVER; a real server uses HTTPS
# (deploy/nginx.conf, docs/serving.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ondrel-launcher ondrel-publish

if [ -n "${ONDREL_SERVER:-}" ]; then
  exec build/ondrel-launcher
fi
[ -n "${DISPLAY:-}" ] || echo "run.sh: DISPLAY is not set; without a screen try: tests/support/with-xvfb.sh tools/run.sh" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-demo.XXXXXX")
cleanup() {
  tools/demo/nginx-serve.sh stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

tools/demo/make-demo-game.sh "$work/game"
build/tools/publish/ondrel-publish --quiet "$work/game" "$work/published" \
  --slug ondrel-demo --name "Демо-игра" --launch start.sh
port=$(tools/demo/nginx-serve.sh start "$work/nginx" "$work/published" --plain)
home=${DEMO_HOME:-$work/home}
mkdir -p "$home"
echo "demo server: http://127.0.0.1:$port (nginx, logs in $work/nginx/logs)"
echo "launcher HOME: $home"
# The launcher's folders follow HOME only when the XDG variables are unset.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" ONDREL_SERVER="http://127.0.0.1:$port" \
  build/ondrel-launcher
