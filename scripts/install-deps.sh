#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kelvarine need,
# then the front end's npm packages. Idempotent: what is present is skipped.
# Package names given as arguments are installed too.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  cmake ninja-build g++ lld pkg-config make clang-format sqlite3
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev
  libicu-dev libspdlog-dev libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcpp-httplib-dev libxlsxwriter-dev libzip-dev libpugixml-dev unzip
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libx11-dev libxtst-dev zlib1g-dev
  xvfb xauth dbus-x11 dbus-daemon webkit2gtk-driver fonts-noto-cjk fonts-noto-color-emoji librsvg2-bin chromium poppler-utils xorriso
  at-spi2-core python3-pyatspi
  "$@"  # what one target needs besides (the fuzzer's clang)
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The machine's own Node.js (with npm) is used when present; otherwise Debian's.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
