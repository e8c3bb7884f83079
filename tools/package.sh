#!/usr/bin/env bash
# Builds the two Debian packages from a Release build in build-pkg/ (only the
# shipped programs, not the tests) into build-pkg/packages/:
#   ondrel-launcher  the launcher, its assets folder, menu entry, icons and
#                    AppStream metadata
#   ondrel-publish   the publishing tool and the nginx configuration template
# Installs what is missing first. Then, as root:
#   apt-get install ./build-pkg/packages/ondrel-launcher_*.deb
#
#   ONDREL_SERVER_URL=https://...   the launcher's built-in server address
#                                   (default: the build setting's own default)
#   --key FILE.pub                  a public key (ondrel-publish keygen's) the
#                                   launcher trusts: installed in
#                                   /usr/share/ondrel-launcher/keys; repeatable
#   ONDREL_TRUSTED_KEYS="KEY ..."   keys built into the program instead
#   ONDREL_TRUST_THRESHOLD=N        how many of those root keys must sign a key
#                                   list (default 1; docs/serving.md)
#   --unsigned                      no key: the launcher then takes releases
#                                   unchecked (refused without this)
#
# The packaging files live in packaging/: control and changelog (the version
# comes from the changelog), the desktop entry, the metainfo, the copyright
# files; the install rules are in packaging/CMakeLists.txt. Library
# dependencies are computed by dpkg-shlibdeps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

key_files=()
unsigned=0
while [ $# -gt 0 ]; do
  case "$1" in
    --key)
      [ -f "${2:-}" ] || { echo "package: --key needs a public key file" >&2; exit 2; }
      key_files+=("$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"); shift 2 ;;
    --unsigned) unsigned=1; shift ;;
    *) echo "package: unknown argument $1 (see the head of tools/package.sh)" >&2; exit 2 ;;
  esac
done
# A launcher without a key checks no release: only when asked for.
if [ ${#key_files[@]} -eq 0 ] && [ -z "${ONDREL_TRUSTED_KEYS:-}" ] && [ "$unsigned" = 0 ]; then
  cat >&2 <<'TEXT'
package: no trusted key. Give the public key of the key that signs the releases
(--key FILE.pub, from "ondrel-publish keygen DIR", or ONDREL_TRUSTED_KEYS), or
--unsigned for a launcher that takes releases without checking their signature.
TEXT
  exit 2
fi
cd "$root"
bash tools/setup.sh
umask 022

build=$root/build-pkg
out=$build/packages
work=$build/deb

# A stale address in the build folder's cache must not survive a run that
# names none: without ONDREL_SERVER_URL the setting goes back to its default.
server=(-UONDREL_SERVER_URL)
[ -z "${ONDREL_SERVER_URL:-}" ] || server=(-DONDREL_SERVER_URL="$ONDREL_SERVER_URL")
# The same for the keys: only those of this run.
keys=(-UONDREL_TRUSTED_KEYS -UONDREL_KEY_FILES -DONDREL_TRUST_THRESHOLD="${ONDREL_TRUST_THRESHOLD:-1}")
[ -z "${ONDREL_TRUSTED_KEYS:-}" ] || keys[0]=-DONDREL_TRUSTED_KEYS="$ONDREL_TRUSTED_KEYS"
[ ${#key_files[@]} -eq 0 ] || keys[1]=-DONDREL_KEY_FILES="$(IFS=';'; echo "${key_files[*]}")"
# Debian's build flags with every hardening option: fortified functions,
# stack protector, relro with immediate binding.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DONDREL_TESTS=OFF \
  "${server[@]}" "${keys[@]}" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)" --target ondrel-launcher ondrel-publish package_files
echo "built-in server address: $(sed -n 's/^ONDREL_SERVER_URL:STRING=//p' "$build/CMakeCache.txt")"
echo "trusted keys: ${#key_files[@]} key file(s)${ONDREL_TRUSTED_KEYS:+ and built-in keys}$([ "$unsigned" = 0 ] || echo ', unsigned build')"

# dpkg-shlibdeps and dpkg-gencontrol work in a source tree: a minimal one
# holding only debian/control and debian/changelog.
rm -rf "$work" "$out"
mkdir -p "$work/src/debian" "$out"
cp packaging/control packaging/changelog "$work/src/debian/"

# The same bytes from the same sources: file times in the packages are
# clamped to the changelog's date.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
export SOURCE_DATE_EPOCH

# package NAME COMPONENT: stages the component's files, writes DEBIAN/control
# (dependencies from the programs' shared libraries) and DEBIAN/md5sums, and
# builds the .deb.
package() {
  local name=$1 component=$2 stage=$work/$1 objects
  DESTDIR="$stage" cmake --install "$build" --component "$component" >/dev/null
  # The programs and their private modules (the window's accessibility).
  mapfile -t objects < <(find "$stage/usr/bin" "$stage/usr/lib" -type f 2>/dev/null | sort)
  # Stripped as Debian strips programs: no symbols, no compiler notes.
  strip --remove-section=.comment --remove-section=.note "${objects[@]}"
  mkdir -p "$stage/DEBIAN"
  (
    cd "$work/src"
    dpkg-shlibdeps -T"debian/$name.substvars" "${objects[@]}"
    dpkg-gencontrol -p"$name" -P"$stage" -T"debian/$name.substvars" -fdebian/files
  )
  (cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/" >/dev/null
}
package ondrel-launcher launcher
package ondrel-publish publish

echo "packages:"
ls -1 "$out"/*.deb
