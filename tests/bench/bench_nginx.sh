# Sourced by the benchmarks that serve from a throw-away nginx on 127.0.0.1:
# a work folder that goes at exit with the nginx in it stopped, a private
# HOME for the launcher, and the lines every such nginx configuration starts
# with.
#
#   bench_work NAME            makes $work (/tmp/NAME.XXXXXX) with tmp/ and home/
#   bench_nginx_head CONNS     the configuration's lines before "http {"
#   bench_nginx_temp_paths     the http block's temporary folders, all in $work/tmp
# Set nginx_pid once nginx runs, so that it is stopped at exit.
bench_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  nginx_pid=""
  trap bench_cleanup EXIT
  mkdir -p "$work/tmp" "$work/home"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
}

bench_cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

bench_nginx_head() {
  printf '%s\n' "daemon off;" "user root;" "worker_processes 1;" "pid $work/nginx.pid;" \
    "error_log $work/error.log;" "events { worker_connections $1; }"
}

bench_nginx_temp_paths() {
  printf '  %s\n' "client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;" \
    "uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;"
}
