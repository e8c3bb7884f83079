#!/usr/bin/env bash
# Writes the small demo game into GAME_DIR: files of different sizes, an
# empty one, one in a Cyrillic-named folder, and start.sh, which opens a
# small window (or prints a line without a display). The content is the same
# on every run, so a kept DEMO_HOME finds the game already installed.
set -euo pipefail
game=${1:?usage: make-demo-game.sh GAME_DIR}
mkdir -p "$game/data" "$game/Уровни"

cat > "$game/start.sh" <<'GAME'
#!/bin/sh
# The demo game. The launcher starts it in the game folder.
text="Ondrel demo game is running from $(pwd)"
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
  exec xmessage -center -title "Ondrel demo game" "$text" 2>/dev/null
fi
echo "$text"
GAME
chmod +x "$game/start.sh"

# Reproducible pseudo-random bytes: AES-CTR over zeros with a fixed key.
bytes() {
  head -c "$2" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$1" -iv 00000000000000000000000000000000
}
bytes 0123456789abcdef0123456789abcdef $((8 * 1024 * 1024)) > "$game/data/world.bin"
bytes fedcba9876543210fedcba9876543210 $((150 * 1024 + 7)) > "$game/data/textures.pak"
: > "$game/data/empty.cfg"
printf 'Первый уровень: дойди до выхода.\n' > "$game/Уровни/первый уровень.txt"
printf 'Ondrel demo game, published by tools/run.sh.\n' > "$game/README.txt"
