#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test
# Loomdeck. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev
    libsqlite3-dev sqlite3 libgtest-dev libgmock-dev librust-blake3-dev b3sum
    libevdev-dev libsecret-1-dev libx11-dev
    xvfb xauth openbox xdotool x11-utils imagemagick chromium espeak-ng
    gnome-keyring dbus-bin dbus-daemon iproute2 webkit2gtk-driver gstreamer1.0-plugins-good
    dpkg-dev file desktop-file-utils appstream
    clang-14 libclang-rt-14-dev
    openssh-server openssh-client
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
# Node.js comes with the machine; Debian's own is only a fallback.
command -v node >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as locked.
if [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
fi
