#!/usr/bin/env bash
# ondrel-publish on a full file system: the output folder lies on a small
# tmpfs, and a re-publication is tried with less and less room left, first
# in bytes, then in inodes. Whatever step runs out, the publisher reports
# "nothing published" and every served file, block index and manifest.json
# stay byte for byte as they were; the first try with room enough switches
# everything at once and keeps the previous generation as it was. With a
# large file changed, one of the tries runs out while writing its new block
# index.
#
#   full_disk_test.sh PUBLISH
#
# Needs root for a private mount namespace (unshare -m) with tmpfs mounts;
# skipped (77) otherwise. The mounts vanish with the namespace.
set -uo pipefail
publish=$1

if [ -z "${ONDREL_FULL_DISK_INSIDE:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null ||
     ! unshare -m --propagation private sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k,nr_inodes=16 t "$d" && umount "$d"; r=$?; rmdir "$d"; exit $r' 2>/dev/null; then
    echo "SKIP: needs root and tmpfs mounts in a private mount namespace (unshare -m)"
    exit 77
  fi
  ONDREL_FULL_DISK_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ondrel-full-disk.XXXXXX")
cleanup() { umount "$work/disk" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# What nginx serves: the manifest and every file through `current`, with digests.
served() { (cd -P "$1" 2>/dev/null && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# Every file the manifest lists is served with its listed digest and the
# game folder's bytes.
matches_game() {  # out game
  local line path digest
  while IFS= read -r line; do
    case "$line" in '{"path":'*) ;; *) continue ;; esac
    path=$(sed -e 's/^{"path":"\([^"]*\)".*/\1/' <<<"$line")
    digest=$(sed -e 's/.*"sha256":"\([0-9a-f]*\)".*/\1/' <<<"$line")
    [ "$(sha256sum < "$1/current/files/$path" | cut -d' ' -f1)" = "$digest" ] || return 1
    cmp -s "$1/current/files/$path" "$2/$path" || return 1
  done < "$1/current/manifest.json"
}

# One scenario: publish version 1, then try version 2 with `free` units of
# room left by `fill` (bytes or inodes), counting up from `start` until it
# succeeds. With `large` KiB, the game holds a file of that size (with a block
# index), changed in version 2; some try must then fail on its block index.
scenario() {  # name mount-options fill-command step limit [start large]
  local name=$1 options=$2 fill=$3 step=$4 limit=$5 start=${6:-0} large=${7:-0}
  local disk="$work/disk" game="$work/game-$name" out="$work/disk/out"
  mkdir -p "$disk" && mount -t tmpfs -o "$options" ondrel-test "$disk" || { fail "$name: cannot mount"; return; }

  mkdir -p "$game/data" "$game/Уровни"
  printf '#!/bin/sh\n' > "$game/start.sh"
  head -c 100 /dev/urandom > "$game/data/a.bin"
  head -c 60000 /dev/urandom > "$game/data/keep.bin"
  printf 'карта' > "$game/Уровни/первый.txt"
  [ "$large" = 0 ] || head -c $((large << 10)) /dev/urandom > "$game/data/big.bin"
  "$publish" --quiet "$game" "$out" --slug full-disk --launch start.sh >/dev/null || { fail "$name: first publication"; umount "$disk"; return; }
  local before link
  before=$(served "$out/current")
  link=$(readlink "$out/current")

  # Version 2: one file changed and grown, one large and many small ones added
  # (with long names, so that the manifest needs more room than the changed
  # file's old bytes free).
  head -c 20000 /dev/urandom > "$game/data/a.bin"
  head -c 24000 /dev/urandom > "$game/data/new.bin"
  [ "$large" = 0 ] || head -c $((large << 10)) /dev/urandom > "$game/data/big.bin"
  mkdir -p "$game/levels"
  for i in $(seq 1 30); do printf 'level %s' "$i" > "$game/levels/level $i of the full disk test, with a long name.txt"; done

  local free=$start tries=0 refused=0 index_refused=0 output status
  while [ "$tries" -lt "$limit" ]; do
    tries=$((tries + 1))
    rm -rf "$disk/filler"
    $fill "$disk" "$free"
    output=$("$publish" --quiet "$game" "$out" --slug full-disk --launch start.sh 2>&1)
    status=$?
    if [ "$status" = 0 ]; then
      rm -rf "$disk/filler"
      matches_game "$out" "$game" || fail "$name: after the switch the served tree differs from the game"
      [ "$(ls "$out/generations" | sort | tr '\n' ' ')" = "1 2 " ] || fail "$name: generations: $(ls "$out/generations")"
      [ "$(served "$out/generations/1")" = "$before" ] || fail "$name: the previous generation changed"
      echo "ok   $name: $refused tries refused with less room, then published ($free left)"
      [ "$refused" -gt 3 ] || fail "$name: too few tries ran out of room ($refused)"
      if [ "$large" != 0 ]; then
        [ "$index_refused" = 1 ] || fail "$name: no try ran out of room writing the block index"
        local digest
        digest=$(sha256sum < "$game/data/big.bin" | cut -d' ' -f1)
        [ -s "$out/current/blocks/$digest" ] || fail "$name: no block index of the new data/big.bin"
        grep -q "\"blocks\":\"$digest\"" "$out/current/manifest.json" || fail "$name: the manifest names no block index"
      fi
      umount "$disk"
      return
    fi
    refused=$((refused + 1))
    [ "$status" = 1 ] || fail "$name: exit status $status with $free left"
    grep -q 'nothing published' <<<"$output" || fail "$name: no 'nothing published' with $free left: $output"
    ! grep -q 'block index of "data/big.bin"' <<<"$output" || index_refused=1
    [ "$(readlink "$out/current")" = "$link" ] || fail "$name: current switched with $free left"
    [ "$(served "$out/current")" = "$before" ] || fail "$name: served files changed with $free left: $output"
    [ "$(ls "$out/generations")" = "1" ] || fail "$name: unfinished generation left with $free left"
    free=$((free + step))
  done
  fail "$name: never published within $limit tries"
  umount "$disk"
}

# Leaves about $2 KiB free: the filler takes the rest.
fill_bytes() {
  local available
  available=$(df -k --output=avail "$1" | tail -n 1 | tr -d ' ')
  [ "$available" -gt "$2" ] || return 0
  dd if=/dev/zero of="$1/filler" bs=1k count=$((available - $2)) status=none 2>/dev/null
}

# Leaves $2 inodes free: the filler's empty files take the rest.
fill_inodes() {
  local available
  available=$(df --output=iavail "$1" | tail -n 1 | tr -d ' ')
  [ "$available" -gt $(($2 + 1)) ] || return 0
  mkdir "$1/filler" && (cd "$1/filler" && seq 1 $((available - $2 - 1)) | xargs touch)
}

# Room for 512 KiB of data (the first publication takes about 90 KiB),
# tried in steps of one 4 KiB page.
scenario bytes size=512k fill_bytes 4 100
# A changed file of 1100 KiB with its block index: from a little less room
# than its size, in steps of one page, through its copy, its index and the
# rest.
scenario bytes-large size=4m fill_bytes 4 100 $((1100 - 16)) 1100
# Inodes to spare, plenty of bytes, tried one inode at a time.
scenario inodes size=8m,nr_inodes=200 fill_inodes 1 100 0 1100
exit $((failures > 0))
