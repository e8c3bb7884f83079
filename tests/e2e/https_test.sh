#!/usr/bin/env bash
# HTTPS end to end with the real server configuration: a throw-away CA and
# certificates, nginx with TLS on 127.0.0.1, and the launcher trusting that CA
# inside a private mount namespace whose system trust bundle is replaced by
# one holding only the test CA. The machine's trust store is never changed.
#
#   https_test.sh LAUNCHER PUBLISH HTTPS_TESTS LAYOUT_PROBE SOURCE_DIR
#
# Exit status 77 (skipped) when not root, or where mount namespaces are not
# allowed: the private trust bundle needs one.
set -euo pipefail
launcher=$1 publish=$2 https_tests=$3 layout_probe=$4 source=$5
system_bundle=/etc/ssl/certs/ca-certificates.crt

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the HTTPS end-to-end test needs root (unshare -m and a bind mount over $system_bundle)"
  exit 77
fi
for tool in unshare mount openssl nginx Xvfb; do
  command -v "$tool" >/dev/null || { echo "https_test: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$system_bundle" ] || { echo "https_test: $system_bundle is missing" >&2; exit 1; }
if ! unshare -m true 2>/dev/null; then
  echo "SKIPPED: this machine does not allow a private mount namespace (unshare -m), even as root"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-https.XXXXXX")
artifacts=$PWD/https-artifacts
rm -rf "$artifacts"
mkdir -p "$artifacts"
servers=()
cleanup() {
  for s in "${servers[@]+"${servers[@]}"}"; do "$source/tools/demo/nginx-serve.sh" stop "$s" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
bundle_before=$(sha256sum "$system_bundle")

# -- Certificates: a test CA and a server certificate for 127.0.0.1 and
# localhost. The HTTPS tests sign their others with the same CA.
cd "$work"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
ca() {  # name
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.crt" -days 2 -subj "/CN=Ondrel throw-away $1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() {  # name ca subjectAltName
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -days 2 -out "$1.crt" \
    -extfile "$1.ext" 2>/dev/null
}
ca test-ca
leaf good test-ca "IP:127.0.0.1,DNS:localhost"
cp test-ca.crt bundle.crt

# -- Published games: the demo game, served with the good certificate, and the
# end-to-end test game (its start program leaves a mark), served with the
# good certificate at 512 KiB/s so that the newcomer's driver can pause.
"$source/tools/demo/make-demo-game.sh" "$work/game"
"$publish" --quiet "$work/game" "$work/published" --slug ondrel-demo --name "Демо-игра" --launch start.sh >/dev/null
newcomer="$source/tests/e2e/newcomer.sh"
if [ -x "$newcomer" ]; then
  "$source/tests/e2e/make-e2e-game.sh" "$work/e2e"
  "$publish" --quiet "$work/e2e/files" "$work/e2e-published" --slug e2e-quest --name "E2E Quest" \
    --launch bin/start.sh >/dev/null
fi
# Every state folder is listed before its server starts, for the clean-up.
servers=("$work/nginx-good" "$work/nginx-slow")
serve() {  # state name, certificate name, published folder, options → port
  "$source/tools/demo/nginx-serve.sh" start "$work/nginx-$1" "$3" --cert "$work/$2.crt" --key "$work/$2.key" "${@:4}"
}
good=$(serve good good "$work/published")
echo "server: $good"

# Runs a command in a private mount namespace that trusts the test CA only.
trusting_test_ca() {
  unshare -m sh -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' "$work/bundle.crt" "$@"
}

# Outside the namespace the test CA means nothing (verification stays on).
if curl -s -o /dev/null -X POST "https://127.0.0.1:$good/api/manifest"; then
  echo "https_test: the machine trusts the test CA outside the namespace" >&2; exit 1
fi
trusting_test_ca curl -sf -o /dev/null -X POST "https://127.0.0.1:$good/api/manifest" \
  || { echo "https_test: the server does not answer over TLS inside the namespace" >&2; exit 1; }

status=0
echo "== controller over HTTPS: install, wrong host name, unknown CA"
trusting_test_ca env ONDREL_TEST_HTTPS_GOOD="https://127.0.0.1:$good" ONDREL_TEST_HTTPS_CA="$work/test-ca" \
  ONDREL_TEST_HTTPS_GAME="$work/game" "$https_tests" || status=1

echo "== the newcomer's path under Xvfb over HTTPS"
if [ -x "$newcomer" ]; then
  slow=$(serve slow good "$work/e2e-published" --limit-rate 512k)
  trusting_test_ca "$newcomer" "$launcher" "$layout_probe" "https://127.0.0.1:$slow" "$artifacts/newcomer" || status=1
else
  trusting_test_ca env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" \
    ONDREL_SERVER="https://127.0.0.1:$good" \
    "$source/tests/support/with-xvfb.sh" "$source/tests/e2e/first_start.sh" "$launcher" "$work/home" "$artifacts" \
    || status=1
fi

[ "$(sha256sum "$system_bundle")" = "$bundle_before" ] || { echo "https_test: the system bundle changed" >&2; status=1; }
# The bind mount lived only in the namespaces, which are gone.
if grep -q " /etc/ssl/certs/ca-certificates.crt " /proc/self/mountinfo; then
  echo "https_test: a mount over the system bundle is left" >&2; status=1
fi
exit $status
