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
URIs: file:///srv/security/debian-security
Suites: bookworm-security
Components: main

Types: deb deb-src
URIs: file:///srv/archive/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
TEXT
check "deb822: release suites before security suites" "file:///srv/archive/debian|file:///srv/security/debian-security"

fresh
cat > "$etc/sources.list" <<'TEXT'
# deb file:///srv/commented/debian bookworm main
   deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] file:///srv/one/debian bookworm main
deb-src file:///srv/two/debian bookworm main
deb file:///srv/one/debian bookworm-updates main
deb file:///srv/security/debian-security bookworm-security main
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
TEXT
check "one-line: options, comments, deb-src, repeats, cd-rom left out" \
  "file:///srv/one/debian|file:///srv/two/debian|file:///srv/security/debian-security"

fresh
echo "deb file:///srv/list/debian bookworm main" > "$etc/sources.list"
echo "deb file:///srv/b/debian bookworm main" > "$etc/sources.list.d/b.list"
printf 'Types: deb\nURIs: file:///srv/a/debian\nSuites: bookworm\nComponents: main\n' > "$etc/sources.list.d/a.sources"
echo "deb file:///srv/saved/debian bookworm main" > "$etc/sources.list.d/c.list.save"
printf 'Types: deb\nURIs: file:///srv/off/debian\nSuites: bookworm\n' > "$etc/sources.list.d/d.sources.disabled"
check "apt's order: sources.list, then the folder by name; other names ignored" \
  "file:///srv/list/debian|file:///srv/a/debian|file:///srv/b/debian"

fresh
cat > "$etc/sources.list.d/mixed.sources" <<'TEXT'
Types: deb
URIs: file:///srv/disabled/debian
Suites: bookworm
Enabled: no

types: deb
uris: file:///srv/first/debian   file:///srv/second/debian
suites: bookworm
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 URIs: file:///srv/folded/not-a-field
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
Suites: bookworm
TEXT
check "deb822: disabled stanza, lower-case keys, first of several URIs, folded lines" "file:///srv/first/debian"

fresh
check "no sources at all" ""
rm -rf "$etc/sources.list.d"
echo "# deb file:///srv/commented/debian bookworm main" > "$etc/sources.list"
check "only a comment, no sources.list.d folder" ""

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
