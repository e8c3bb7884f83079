#!/usr/bin/env bash
# tools/apt-archive.sh on apt configurations written into temporary folders:
# both source formats, apt's reading order, options, comments, disabled
# stanzas, security suites last, repeats and files apt does not read.
#
#   apt_archive_test.sh APT_ARCHIVE_SCRIPT
set -u
script=${1:?usage: apt_archive_test.sh APT_ARCHIVE_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME EXPECTED: runs the script on $etc and compares its lines
# (EXPECTED with "|" between lines; empty for no output).
check() {
  local got
  got=$("$script" "$etc" | paste -sd'|')
  if [ "$got" = "$2" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: got '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}
# fresh: a new, empty configuration folder in $etc.
fresh() { etc=$(mktemp -d "$work/etc.XXXX"); mkdir -p "$etc/sources.list.d"; }

fresh
cat > "$etc/sources.list.d/debian.sources" <<'TEXT'
# security first in the file, still listed last
Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main

Types: deb deb-src
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
TEXT
check "deb822: release suites before security suites" "http://archive.example/debian|http://security.example/debian-security"

fresh
cat > "$etc/sources.list" <<'TEXT'
# deb http://commented.example/debian bookworm main
   deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://one.example/debian bookworm main
deb-src http://two.example/debian bookworm main
deb http://one.example/debian bookworm-updates main
deb http://security.example/debian-security bookworm-security main
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
TEXT
check "one-line: options, comments, deb-src, repeats, cd-rom left out" \
  "http://one.example/debian|http://two.example/debian|http://security.example/debian-security"

fresh
echo "deb http://list.example/debian bookworm main" > "$etc/sources.list"
echo "deb http://b.example/debian bookworm main" > "$etc/sources.list.d/b.list"
printf 'Types: deb\nURIs: http://a.example/debian\nSuites: bookworm\nComponents: main\n' > "$etc/sources.list.d/a.sources"
echo "deb http://saved.example/debian bookworm main" > "$etc/sources.list.d/c.list.save"
printf 'Types: deb\nURIs: http://off.example/debian\nSuites: bookworm\n' > "$etc/sources.list.d/d.sources.disabled"
check "apt's order: sources.list, then the folder by name; other names ignored" \
  "http://list.example/debian|http://a.example/debian|http://b.example/debian"

fresh
cat > "$etc/sources.list.d/mixed.sources" <<'TEXT'
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Enabled: no

types: deb
uris: http://first.example/debian   http://second.example/debian
suites: bookworm
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 URIs: http://folded.example/not-a-field
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
Suites: bookworm
TEXT
check "deb822: disabled stanza, lower-case keys, first of several URIs, folded lines" "http://first.example/debian"

fresh
check "no sources at all" ""
rm -rf "$etc/sources.list.d"
echo "# deb http://commented.example/debian bookworm main" > "$etc/sources.list"
check "only a comment, no sources.list.d folder" ""

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
