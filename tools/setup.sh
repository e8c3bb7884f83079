#!/usr/bin/env bash
# Installs what building and testing need, once: Debian packages that are
# missing, and Dear ImGui 1.90.1 from Debian trixie's source package into an
# ignored cache folder. Safe to run again; it does nothing when all is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache="$root/.cache"

packages=(
  cmake ninja-build g++ pkg-config
  libglfw3-dev libx11-dev libxdamage-dev libgl-dev libgl1-mesa-dri libcurl4-openssl-dev libssl-dev libstb-dev
  libsodium-dev libgtest-dev nlohmann-json3-dev libatk1.0-dev libatk-bridge2.0-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick x11-apps openbox nginx openssl curl fonts-dejavu-core
  ca-certificates xz-utils util-linux procps psmisc locales faketime python3
  dpkg-dev desktop-file-utils appstream lintian
  dbus at-spi2-core python3-pyatspi
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

imgui="$cache/src/imgui-1.90.1"
if [ ! -f "$imgui/imgui.cpp" ] || [ ! -f "$imgui/backends/imgui_impl_opengl3.cpp" ]; then
  # The source package comes from the Debian archive this machine's apt
  # already uses, read through a private list so that the machine's own
  # sources stay as they are.
  mapfile -t archives < <("$root/tools/apt-archive.sh")
  if [ ${#archives[@]} -eq 0 ]; then
    cat >&2 <<'TEXT'
setup: the machine's apt configuration names no Debian archive (looked in
/etc/apt/sources.list and /etc/apt/sources.list.d/*.list, *.sources).
Configure the Debian archive (mirror) this machine should use, for example as
/etc/apt/sources.list.d/debian.sources:
    Types: deb
    URIs: <address of your Debian mirror>/debian
    Suites: bookworm bookworm-updates
    Components: main
    Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
then run "apt-get update" and this script again.
TEXT
    exit 1
  fi
  mkdir -p "$cache/apt/lists/partial" "$cache/src"
  apto=(-o "Dir::Etc::SourceList=$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$cache/apt/lists" -o APT::Sandbox::User=root)
  # The first archive that carries the trixie suite (third-party sources do not).
  found=""
  : > "$cache/apt/update.log"
  for archive in "${archives[@]}"; do
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$archive" \
      > "$cache/apt/sources.list"
    # --error-on=any: an archive that cannot be reached counts as a failure.
    if apt-get "${apto[@]}" --error-on=any update -qq 2>> "$cache/apt/update.log"; then found=$archive; break; fi
  done
  if [ -z "$found" ]; then
    echo "setup: none of the machine's apt archives carries Debian trixie's sources (tried: ${archives[*]}):" >&2
    cat "$cache/apt/update.log" >&2
    exit 1
  fi
  versions=$(apt-cache "${apto[@]}" showsrc imgui 2>/dev/null | sed -n 's/^Version: //p' | sort -u | paste -sd' ' || true)
  if [[ " $versions " != *" 1.90.1+ds-1 "* ]]; then
    echo "setup: Dear ImGui 1.90.1 (source package imgui=1.90.1+ds-1) is not in trixie at $found" \
      "(versions there: ${versions:-none}). Point the apt configuration at an archive that still holds it," \
      "e.g. a snapshot archive of a date when trixie carried it, or unpack imgui 1.90.1 into $imgui." >&2
    exit 1
  fi
  (cd "$cache/src" && apt-get "${apto[@]}" source --download-only -qq imgui=1.90.1+ds-1 \
     && tar -xJf imgui_1.90.1+ds.orig.tar.xz)
  [ -f "$imgui/imgui.cpp" ] || { echo "setup: Dear ImGui source not found in $cache/src" >&2; exit 1; }
fi
