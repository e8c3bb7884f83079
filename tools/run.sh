#!/usr/bin/env bash
# The demo: builds the launcher and the publishing tool, makes a small demo
# game, publishes it signed with a throw-away key, serves it with nginx on
# 127.0.0.1 (a free port) and starts the launcher, trusting that key, against
# it. Closing the launcher stops the server.
# Installs what is missing first.
#
#   DEMO_HOME=DIR      the launcher's HOME: settings and the installed game stay
#                      in DIR (default: a temporary HOME, removed at the end)
#   ONDREL_SERVER=URL  no demo: start the launcher against that server
#   DEMO_SIGNING_KEY=FILE
#                      sign the demo's release with this secret key (from
#                      "ondrel-publish keygen") instead of the throw-away one;
#                      the launcher still trusts only the throw-away key, so it
#                      shows how players' launchers refuse a release signed by
#                      anybody else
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
# The release is signed with a throw-away key, made for this run only.
build/tools/publish/ondrel-publish keygen "$work/keys" >/dev/null
build/tools/publish/ondrel-publish --quiet --key "${DEMO_SIGNING_KEY:-$work/keys/ondrel-signing.key}" \
  "$work/game" "$work/published" \
  --slug ondrel-demo --name "Демо-игра" --launch start.sh
port=$(tools/demo/nginx-serve.sh start "$work/nginx" "$work/published" --plain)
# The launcher trusts the key in the keys folder beside its program: a copy
# of the program in a folder of the demo's own, so that the build folder
# holds no key and its launcher keeps working with servers that do not sign.
mkdir -p "$work/bin/keys"
cp build/ondrel-launcher "$work/bin/"
ln -s "$root/build/assets" "$work/bin/assets"
cp "$work/keys/ondrel-signing.pub" "$work/bin/keys/demo.pub"
home=${DEMO_HOME:-$work/home}
mkdir -p "$home"
signer="releases signed with the launcher's key"
[ -z "${DEMO_SIGNING_KEY:-}" ] || signer="release signed with $DEMO_SIGNING_KEY, which the launcher does not trust"
echo "demo server: http://127.0.0.1:$port (nginx, logs in $work/nginx/logs), $signer"
echo "launcher HOME: $home"
# The launcher's folders follow HOME only when the XDG variables are unset.
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" ONDREL_SERVER="http://127.0.0.1:$port" \
  "$work/bin/ondrel-launcher"
