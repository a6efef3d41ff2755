#!/usr/bin/env bash
# Runs a test program inside its own D-Bus session with an unlocked GNOME Keyring, so
# tests of the real Secret Service never touch the user's keyring.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  printf "kestrove-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  export KESTROVE_REAL_KEYRING=1
  exec "$@"' keyring "$@"
