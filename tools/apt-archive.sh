#!/usr/bin/env bash
# Prints the archive addresses the machine's apt configuration names, one per
# line, in apt's reading order and without repeats: /etc/apt/sources.list,
# then /etc/apt/sources.list.d/*.list and *.sources by file name. Both formats
# are read: one-line "deb [options] URI SUITE COMPONENTS..." (and deb-src) and
# deb822 stanzas with "URIs:" (stanzas with "Enabled: no" are left out).
# Addresses whose suites are all security suites come last: that archive
# holds no release suites. Prints nothing when there is none.
#
#   apt-archive.sh [APT_ETC_DIR]     (default /etc/apt)
set -euo pipefail
etc=${1:-/etc/apt}

files=()
[ -f "$etc/sources.list" ] && files+=("$etc/sources.list")
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find "$etc/sources.list.d" -maxdepth 1 -type f \( -name '*.list' -o -name '*.sources' \) -print0 2>/dev/null |
    LC_ALL=C sort -z)
[ ${#files[@]} -gt 0 ] || exit 0

# Each entry becomes "RANK URI": rank 1 for security-only suites, 0 otherwise.
awk '
  function security_only(suites,   n, i, list) {
    n = split(suites, list, /[ \t]+/)
    for (i = 1; i <= n; i++) if (list[i] != "" && list[i] !~ /-security$/) return 0
    return n > 0
  }
  function emit(uri, suites) {
    if (uri == "" || uri ~ /^cdrom:/) return
    print security_only(suites), uri
  }
  function flush() {
    if (types ~ /(^|[ \t])deb(-src)?([ \t]|$)/ && tolower(enabled) != "no") {
      split(uris, list, /[ \t]+/)
      emit(list[1], suites)
    }
    types = uris = suites = enabled = ""
  }
  FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
  /^[ \t]*#/ { next }
  !deb822 {
    line = $0
    sub(/^[ \t]+/, "", line)
    if (line !~ /^deb(-src)?[ \t]/) next
    sub(/^deb(-src)?[ \t]+/, "", line)
    if (line ~ /^\[/) { if (!sub(/^\[[^]]*\][ \t]*/, "", line)) next }
    n = split(line, f, /[ \t]+/)
    emit(f[1], f[2])
    next
  }
  /^[ \t]*$/ { flush(); next }
  /^[ \t]/ { next }  # a continuation line (folded Signed-By key and the like)
  {
    key = tolower($0); sub(/:.*/, "", key)
    value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
    if (key == "types") types = value
    else if (key == "uris") uris = value
    else if (key == "suites") suites = value
    else if (key == "enabled") enabled = value
  }
  END { flush() }
' "${files[@]}" | awk '!seen[$2]++' | sort -s -k1,1n | cut -d' ' -f2
