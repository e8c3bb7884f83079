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
  libcpp-httplib-dev libgtest-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils imagemagick x11-apps openbox nginx openssl curl fonts-dejavu-core
  ca-certificates xz-utils util-linux procps psmisc locales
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
  mkdir -p "$cache/apt/lists/partial" "$cache/src"
  archive=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$archive" ] || archive=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
  [ -n "$archive" ] || archive="http://deb.debian.org/debian"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s trixie main\n' "$archive" \
    > "$cache/apt/sources.list"
  apto=(-o "Dir::Etc::SourceList=$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o "Dir::State::Lists=$cache/apt/lists" -o APT::Sandbox::User=root)
  apt-get "${apto[@]}" update -qq
  (cd "$cache/src" && apt-get "${apto[@]}" source --download-only -qq imgui=1.90.1+ds-1 \
     && tar -xJf imgui_1.90.1+ds.orig.tar.xz)
  [ -f "$imgui/imgui.cpp" ] || { echo "setup: Dear ImGui source not found in $cache/src" >&2; exit 1; }
fi
