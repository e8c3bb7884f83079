#!/usr/bin/env bash
# Fills in deploy/nginx.conf and prints the result.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<'TEXT'
usage: deploy/render-nginx-conf.sh --root OUT_DIR --listen ADDRESS:PORT
         (--cert FILE --key FILE | --plain) [options] > nginx.conf
       deploy/render-nginx-conf.sh --edge --origin URL --cache DIR --listen ADDRESS:PORT
         (--cert FILE --key FILE | --plain) [--cache-size SIZE] [--origin-ca FILE]
         [--server-name NAME] [--user NAME] > nginx.conf

The first form renders the origin (deploy/nginx.conf), which serves what
ondrel-publish wrote; the second a caching edge in front of an origin
(deploy/nginx-edge.conf): content addresses cached for a year in 1 MiB
slices, everything else passed through.

  --edge                render the caching edge
  --origin URL          the origin the edge fetches from: http://HOST[:PORT] or
                        https://HOST[:PORT] (its certificate is verified)
  --cache DIR           the edge's cache folder
  --cache-size SIZE     the most the cache holds, nginx size (default: 10g)
  --origin-ca FILE      CA bundle the https origin's certificate is checked
                        against (default: /etc/ssl/certs/ca-certificates.crt)

  --root DIR            the folder ondrel-publish wrote (OUT_DIR: holds the link
                        current to the served generation's manifest.json, files/
                        and blocks/)
  --listen ADDR         what nginx listens on, e.g. 443 or 127.0.0.1:8443
  --cert FILE           TLS certificate chain (PEM)
  --key FILE            its private key (PEM)
  --plain               no TLS: only for a demo or tests on 127.0.0.1
  --server-name NAME    server_name (default: _)
  --user NAME           user the worker processes run as when nginx starts as
                        root (default: none, nginx's own default)
  --manifest-rate R     manifest requests per client, nginx rate, or off
                        (default: 60r/m)
  --manifest-burst N    extra manifest requests allowed at once (default: 30)
  --download-connections N  file requests in progress at once per client, or off;
                        over HTTP/2 each stream counts (default: 128, two
                        launchers' 64)
  --limit-rate R        bytes per second per file transfer, e.g. 1m (default: 0, unlimited)
  --download-rate R     file requests per client, nginx rate (default: off; a
                        rate below a few hundred r/s slows down installs of
                        many small files)
  --download-burst N    extra file requests allowed at once, with --download-rate
                        (default: 500)
TEXT
}

root="" listen="" cert="" key="" plain=0 server_name="_" user=""
edge=0 origin="" cache="" cache_size=10g origin_ca=/etc/ssl/certs/ca-certificates.crt
manifest_rate="60r/m" manifest_burst=30 download_rate=off download_burst=500 download_connections=128 limit_rate=0
burst_given=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --listen) listen=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --plain) plain=1; shift ;;
    --server-name) server_name=$2; shift 2 ;;
    --user) user=$2; shift 2 ;;
    --manifest-rate) manifest_rate=$2; shift 2 ;;
    --manifest-burst) manifest_burst=$2; shift 2 ;;
    --download-rate) download_rate=$2; shift 2 ;;
    --download-burst) download_burst=$2; burst_given=1; shift 2 ;;
    --download-connections) download_connections=$2; shift 2 ;;
    --limit-rate) limit_rate=$2; shift 2 ;;
    --edge) edge=1; shift ;;
    --origin) origin=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --cache-size) cache_size=$2; shift 2 ;;
    --origin-ca) origin_ca=$2; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "render-nginx-conf: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [ "$edge" = 1 ]; then
  [ -n "$origin" ] && [ -n "$cache" ] && [ -n "$listen" ] || { usage >&2; exit 2; }
else
  [ -n "$root" ] && [ -n "$listen" ] || { usage >&2; exit 2; }
fi
if [ "$plain" = 0 ] && { [ -z "$cert" ] || [ -z "$key" ]; }; then
  echo "render-nginx-conf: --cert and --key are required (or --plain for a loopback demo)" >&2
  exit 2
fi
if [ "$download_rate" = off ] && [ "$burst_given" = 1 ]; then
  echo "render-nginx-conf: note: --download-burst has no effect without --download-rate" \
       "(file requests have no request rate by default)" >&2
fi
if [ "$edge" = 1 ]; then
  # scheme://host[:port] and nothing else: the edge passes paths on as they come.
  [[ "$origin" =~ ^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?/?$ ]] ||
    { echo "render-nginx-conf: --origin must be http://HOST[:PORT] or https://HOST[:PORT]: $origin" >&2; exit 2; }
  origin_scheme=${BASH_REMATCH[1]} origin_host=${BASH_REMATCH[2]} origin_port=${BASH_REMATCH[3]}
  [ -n "$origin_port" ] || { [ "$origin_scheme" = https ] && origin_port=:443 || origin_port=:80; }
  mkdir -p "$cache"
  cache=$(cd "$cache" && pwd)
else
  root=$(cd "$root" && pwd)
  [ -f "$root/current/manifest.json" ] ||
    echo "render-nginx-conf: warning: $root/current/manifest.json does not exist yet (publish first)" >&2
fi
# Values go into nginx's syntax as they are: refuse what would change it.
for value in "$root" "$listen" "$cert" "$key" "$server_name" "$user" "$manifest_rate" "$manifest_burst" \
             "$download_rate" "$download_burst" "$download_connections" "$limit_rate" "$cache" "$cache_size" \
             "$origin_ca"; do
  case "$value" in
    *[\;\{\}\"\'\$\#\|\&\\[:space:]]*) echo "render-nginx-conf: unsupported character in: $value" >&2; exit 2 ;;
  esac
done

user_directive=""
[ -z "$user" ] || user_directive="user $user;"
tls_filter() {
  if [ "$plain" = 1 ]; then sed -e '/# tls$/d' -e 's/ ssl http2;$/;/'; else cat; fi
}
# Leaves out the lines of each limit given as off.
limits_filter() {
  local expressions=(-e '')
  [ "$manifest_rate" != off ] || expressions+=(-e '/# off:manifest-rate$/d')
  [ "$download_rate" != off ] || expressions+=(-e '/# off:download-rate$/d')
  [ "$download_connections" != off ] || expressions+=(-e '/# off:download-connections$/d')
  sed "${expressions[@]}"
}
if [ "$edge" = 1 ]; then
  origin_filter() {
    if [ "$origin_scheme" = http ]; then sed -e '/# origin-tls$/d'; else cat; fi
  }
  sed -e "s|@USER_DIRECTIVE@|$user_directive|" \
      -e "s|@LISTEN@|$listen|" \
      -e "s|@SERVER_NAME@|$server_name|" \
      -e "s|@CERTIFICATE@|$cert|" \
      -e "s|@CERTIFICATE_KEY@|$key|" \
      -e "s|@CACHE@|$cache|" \
      -e "s|@CACHE_SIZE@|$cache_size|" \
      -e "s|@ORIGIN_SCHEME@|$origin_scheme|g" \
      -e "s|@ORIGIN_HOSTPORT@|$origin_host$origin_port|" \
      -e "s|@ORIGIN_HOST@|$origin_host|g" \
      -e "s|@ORIGIN_CA@|$origin_ca|" \
      "$here/nginx-edge.conf" | tls_filter | origin_filter
  exit 0
fi
sed -e "s|@USER_DIRECTIVE@|$user_directive|" \
    -e "s|@ROOT@|$root|g" \
    -e "s|@LISTEN@|$listen|" \
    -e "s|@SERVER_NAME@|$server_name|" \
    -e "s|@CERTIFICATE@|$cert|" \
    -e "s|@CERTIFICATE_KEY@|$key|" \
    -e "s|@MANIFEST_RATE@|$manifest_rate|" \
    -e "s|@MANIFEST_BURST@|$manifest_burst|" \
    -e "s|@DOWNLOAD_RATE@|$download_rate|" \
    -e "s|@DOWNLOAD_BURST@|$download_burst|" \
    -e "s|@DOWNLOAD_CONNECTIONS@|$download_connections|" \
    -e "s|@LIMIT_RATE@|$limit_rate|" \
    "$here/nginx.conf" | tls_filter | limits_filter
