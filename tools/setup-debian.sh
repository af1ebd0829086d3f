#!/usr/bin/env bash
# Installs everything Velto needs to build and test on Debian 12.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  # toolchain; clang and its libFuzzer runtime for the fuzz targets
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev
  # the format and lint checks (tools/check-format.sh, tools/check-tidy.sh)
  clang-format-14 clang-tidy-14
  # libraries
  libtomlplusplus-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev uuid-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # what the character tables are checked against
  libicu-dev
  # the Unicode data files the character tables are generated from
  unicode-data
  # the Windows build, cross-compiled and tested under wine: the posix thread
  # model variant only (the metapackage would make the win32 one the default);
  # zlib for the desktop program's core there
  g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev
  # desktop program
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libcairo2-dev
  libbrotli-dev zlib1g-dev fonts-jetbrains-mono
  # test drivers: session bus (started by the tests with dbus-run-session;
  # no dbus-x11, which would start one behind their back), X server and its
  # tools (xclip reads back what was typed), a window manager (it places a
  # window that is shown again, as a desktop does), terminal multiplexer, browser
  dbus xvfb xauth xdotool x11-utils xclip openbox imagemagick tmux chromium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js may come from another source on a prepared machine; Debian's only
# when there is none.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm"
  apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# Browser-test drivers come from the npm registry; the browser itself is Debian's.
here=$(cd "$(dirname "$0")/.." && pwd)
browser_tests="$here/tests/browser"
if [[ -f "$browser_tests/package.json" && ! -d "$browser_tests/node_modules" ]]; then
  echo "setup: installing browser-test packages"
  (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi
