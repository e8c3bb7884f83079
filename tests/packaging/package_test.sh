#!/usr/bin/env bash
# The Debian packages on this machine, end to end: builds both with
# tools/package.sh, checks them with desktop-file-validate, appstreamcli and
# lintian (no errors; warnings kept in ARTIFACT_DIR), installs them with
# apt-get, starts /usr/bin/ondrel-launcher as the menu entry's Exec line
# names it, under a private Xvfb, against the
# demo game published with the installed ondrel-publish and served by nginx,
# installs the game and checks the ready screen with an art image from the
# installed share folder, the window's class against the desktop entry, runs
# the lying mirror's cases (tests/e2e/lying_mirror.sh) on it, then
# purges both packages and checks that none of their files is left. The
# packages trust a throw-away key (made with PUBLISH, a built ondrel-publish),
# and the game is published signed with it; tools/package.sh refuses to build
# without a key unless told --unsigned.
#
#   package_test.sh SOURCE_DIR LAYOUT_PROBE ARTIFACT_DIR PUBLISH
#
# Needs root on Debian (it installs and removes packages); skipped otherwise,
# and when a package of the same name is already installed. The machine is
# restored whatever the outcome: an EXIT trap purges what the test installed.
set -uo pipefail
src=$(cd "${1:?usage: package_test.sh SOURCE_DIR LAYOUT_PROBE ARTIFACT_DIR PUBLISH}" && pwd)
LAYOUT_PROBE=${2:?usage: package_test.sh SOURCE_DIR LAYOUT_PROBE ARTIFACT_DIR PUBLISH}
art_dir=${3:?usage: package_test.sh SOURCE_DIR LAYOUT_PROBE ARTIFACT_DIR PUBLISH}
publish_tool=${4:?usage: package_test.sh SOURCE_DIR LAYOUT_PROBE ARTIFACT_DIR PUBLISH}
packages=(ondrel-launcher ondrel-publish)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root: it installs and removes Debian packages"
[ -f /etc/debian_version ] && command -v apt-get >/dev/null || skip "needs Debian (apt-get, dpkg)"
for tool in dpkg-deb desktop-file-validate appstreamcli lintian Xvfb xdotool xprop import convert nginx curl; do
  command -v "$tool" >/dev/null || skip "$tool is missing (tools/setup.sh installs it)"
done
[ -n "${DISPLAY:-}" ] || exec "$src/tests/support/with-xvfb.sh" "$0" "$@"

# One run at a time on a machine, whichever checkout it comes from: the
# packages are installed system-wide.
exec 9> /run/lock/ondrel-package-test.lock
flock -w 1200 9 || { echo "FAIL: another package test held the lock for 20 minutes" >&2; exit 1; }
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' &&
    skip "$p is already installed on this machine; the test would replace and then remove it"
done

# shellcheck source=tests/e2e/lib.sh
. "$src/tests/e2e/lib.sh"
artifact_folder "$art_dir"
share=/usr/share/ondrel-launcher
work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-package.XXXXXX")
installed=0

cleanup() {
  stop_launcher
  "$src/tools/demo/nginx-serve.sh" stop "$work/nginx" >/dev/null 2>&1
  rm -f "$share/assets/art.png"
  if [ "$installed" -eq 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "${packages[@]}" >> "$ART/apt.log" 2>&1 ||
      echo "WARNING: could not purge ${packages[*]}; see $ART/apt.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step "no package without a key (tools/package.sh)"
"$src/tools/package.sh" > "$ART/package-unkeyed.log" 2>&1
[ $? -eq 2 ] && grep -q 'no trusted key' "$ART/package-unkeyed.log" || fail "tools/package.sh built without a key"

step "build both packages (tools/package.sh) trusting a throw-away key"
"$publish_tool" keygen "$work/keys" > /dev/null || fail "ondrel-publish keygen failed"
cp "$work/keys/ondrel-signing.pub" "$work/keys/package-test.pub"
# A built-in server address of the test's own, to see the build setting reach
# the installed program (the run below names its server in ONDREL_SERVER).
builtin_url=https://ondrel-package-test.example.org
ONDREL_SERVER_URL=$builtin_url "$src/tools/package.sh" --key "$work/keys/package-test.pub" > "$ART/package.log" 2>&1 ||
  { tail -n 30 "$ART/package.log" >&2; fail "tools/package.sh failed"; }
debs=()
for p in "${packages[@]}"; do
  deb=$(find "$src/build-pkg/packages" -maxdepth 1 -name "${p}_*.deb" | head -n 1)
  [ -n "$deb" ] || fail "no ${p}_*.deb in build-pkg/packages"
  debs+=("$deb")
  dpkg-deb -c "$deb" > "$ART/$p.contents"
  dpkg-deb -f "$deb" Depends > "$ART/$p.depends"
  dpkg-deb -x "$deb" "$work/tree"
done

step "validators (outputs in $ART/validators.log)"
desktop=$(find "$work/tree/usr/share/applications" -name '*.desktop' | head -n 1)
metainfo=$(find "$work/tree/usr/share/metainfo" -name '*.metainfo.xml' | head -n 1)
[ -n "$desktop" ] && [ -n "$metainfo" ] || fail "the launcher package has no desktop entry or no metainfo"
{
  echo "== desktop-file-validate ${desktop#"$work/tree"}"
  desktop-file-validate "$desktop" 2>&1; echo "exit status $?"
  echo "== appstreamcli validate --no-net --pedantic ${metainfo#"$work/tree"}"
  appstreamcli validate --no-net --pedantic "$metainfo" 2>&1; echo "exit status $?"
  echo "== appstreamcli validate-tree --no-net (the installed tree: desktop entry, icons)"
  appstreamcli validate-tree --no-net "$work/tree" 2>&1; echo "exit status $?"
  echo "== lintian"
  lintian --tag-display-limit 0 -I "${debs[@]}" 2>&1; echo "exit status $?"
} > "$ART/validators.log"
cat "$ART/validators.log"
[ "$(grep -c '^exit status 0$' "$ART/validators.log")" -eq 4 ] || fail "a validator failed"
grep -q '^E: ' "$ART/validators.log" && fail "lintian reports errors"
desktop-file-validate "$desktop" 2>&1 | grep -q 'error:' && fail "desktop-file-validate reports errors"

step "the icons: the menu entry's icon in every hicolor size, each a sharp enlargement of the 8x8 monogram"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -n "$icon_name" ] || fail "the desktop entry names no icon"
for size in 16 24 32 48 64 128 256; do
  icon=$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/$icon_name.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon named $icon_name"
  [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon has another size"
  # Shrunk to one pixel per cell and enlarged again, a sharp icon is unchanged.
  diff=$(convert "$icon" -sample 8x8 -sample "${size}x${size}" png:- | compare -metric AE "$icon" - null: 2>&1)
  [ "$diff" = 0 ] || fail "the ${size}x${size} icon is not made of whole monogram cells ($diff pixels differ)"
  cells=$(convert "$icon" -sample 8x8 -depth 8 rgba:- | sha256sum)
  [ -n "${first_cells:-}" ] || first_cells=$cells
  [ "$cells" = "$first_cells" ] || fail "the ${size}x${size} icon shows another picture than the 16x16 one"
done

step "install with apt-get"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${debs[@]}" >> "$ART/apt.log" 2>&1 || fail "apt-get install failed (see $ART/apt.log)"
for p in "${packages[@]}"; do dpkg -L "$p" > "$ART/$p.files"; done
# The launcher is started the way the menu starts it: the entry's Exec line.
entry=/usr/share/applications/$(basename "$desktop")
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
LAUNCHER=$(command -v "$exec_name") || fail "the menu entry's program $exec_name is not on PATH"
[ "$LAUNCHER" = /usr/bin/ondrel-launcher ] || fail "the menu entry starts $LAUNCHER, not /usr/bin/ondrel-launcher"
grep -qaF "$builtin_url" "$LAUNCHER" || fail "the installed launcher does not hold the built-in address $builtin_url"
[ ! -e /usr/bin/assets ] || fail "/usr/bin/assets exists: the share folder would not be used"
[ -d "$share/assets" ] || fail "no $share/assets"
cmp -s "$share/keys/package-test.pub" "$work/keys/package-test.pub" || fail "the package does not hold the trusted key in $share/keys"

step "a server from the installed publishing package: the demo game, nginx on 127.0.0.1"
"$src/tools/demo/make-demo-game.sh" "$work/game"
ondrel-publish --quiet --key "$work/keys/ondrel-signing.key" "$work/game" "$work/published" --slug ondrel-demo \
  --name "Демо-игра" --launch start.sh || fail "the installed ondrel-publish failed"
[ -f "$work/published/current/release" ] || fail "the installed ondrel-publish wrote no signed statement"
mkdir -p "$work/check/logs" "$work/check/temp"
/usr/share/ondrel-publish/render-nginx-conf.sh --root "$work/published" --listen 127.0.0.1:1 --plain \
  > "$work/check/nginx.conf" || fail "the installed render-nginx-conf.sh failed"
nginx -t -q -p "$work/check/" -c "$work/check/nginx.conf" || fail "nginx refuses the configuration rendered from the installed template"
port=$("$src/tools/demo/nginx-serve.sh" start "$work/nginx" "$work/published" --plain) || fail "nginx did not start"
SERVER="http://127.0.0.1:$port"

step "the installed launcher: install the game, the ready screen with the installed art"
# A flat colour no part of the interface uses, filling the art column.
convert -size 360x600 'xc:rgb(200,40,160)' "$share/assets/art.png"
start_launcher
probe_layout
wait_state needs-download 01-not-installed 30
# shellcheck disable=SC2046
click $(middle $L_MAIN)
wait_state ready 02-ready 60
check_installed_files "$(game_folder)"
ready="$ART/02-ready.png"
# The art column above the header strip, left of the separator.
inside=$(count "$ready" 20 40 300 400 'r > 190 && r < 210 && g > 30 && g < 50 && b > 150 && b < 170')
[ "$inside" -eq 120000 ] || fail "the art column does not show the installed art.png ($inside of 120000 pixels)"
# The panel, from where the layout puts its main button.
read -r panel_x _ panel_w _ <<< "$L_MAIN"
[ "$(count "$ready" "$panel_x" 40 "$panel_w" 400 'r > 190 && r < 210 && g > 30 && g < 50 && b > 150 && b < 170')" -eq 0 ] ||
  fail "the art colour shows outside the art column"

step "the window's class names the desktop entry's StartupWMClass"
class=$(xprop -id "$wid" WM_CLASS) || fail "xprop cannot read WM_CLASS"
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
echo "   $class; StartupWMClass=$wanted"
[ -n "$wanted" ] || fail "the desktop entry has no StartupWMClass"
[ "$class" = "WM_CLASS(STRING) = \"$exec_name\", \"$wanted\"" ] ||
  fail "WM_CLASS is $class, expected instance $exec_name and class $wanted"
stop_launcher

step "the installed launcher against a lying mirror: forged, unknown key, replayed, expired"
"$src/tests/e2e/lying_mirror.sh" "$(command -v ondrel-publish)" "$LAYOUT_PROBE" "$src" "$ART/lying-mirror" \
  "$LAUNCHER" "$work/keys/ondrel-signing.key" || fail "the installed launcher took a lying mirror's release"

step "purge: no file of either package is left"
rm -f "$share/assets/art.png"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq "${packages[@]}" >> "$ART/apt.log" 2>&1 || fail "apt-get remove --purge failed"
installed=0
left=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && fail "$p is still installed"
  while IFS= read -r path; do
    # Folders shared with other packages (/usr/bin, hicolor's) stay; every
    # file, link and folder of the package's own does not.
    if [ -d "$path" ] && [ ! -L "$path" ]; then
      case "$path" in */ondrel-launcher|*/ondrel-launcher/*|*/ondrel-publish|*/ondrel-publish/*) left+=("$path") ;; esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
      left+=("$path")
    fi
  done < "$ART/$p.files"
done
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "PASS: both packages built, validated, installed, used and purged (outputs in $ART)"
