#!/usr/bin/env bash
# Installs what Velto needs to build and test on Debian 12.
#   tools/setup-debian.sh        everything: both programs, every test suite,
#                                the Windows build and its tests under wine
#   tools/setup-debian.sh tui    only what building velto-tui needs (make run)
# Idempotent and quiet when everything is already present.
set -euo pipefail

profile=${1:-all}
case $profile in
  all | tui) ;;
  *) echo "usage: $0 [tui]" >&2; exit 2 ;;
esac

# The terminal program: the toolchain, its libraries and the Unicode data
# files its character tables are generated from.
packages=(
  build-essential cmake ninja-build pkg-config
  libtomlplusplus-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libcli11-dev
  libcurl4-openssl-dev libssl-dev unicode-data
)
if [[ $profile == all ]]; then
  packages+=(
    # git; clang and its libFuzzer runtime for the fuzz targets
    git clang-14 libclang-rt-14-dev
    # the format and lint checks (tools/check-format.sh, tools/check-tidy.sh)
    clang-format-14 clang-tidy-14
    # the tests' libraries
    libcpp-httplib-dev uuid-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    # what the character tables are checked against
    libicu-dev
    # the Windows build, cross-compiled and tested under wine: the posix thread
    # model variant only (the metapackage would make the win32 one the default);
    # zlib for the desktop program's core there
    g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev
    # the Windows desktop program's icon, made from the bundle's, the Debian
    # package's small icons taken from it, and the resources read back by the
    # tests (icotool, wrestool)
    icoutils
    # the installers: the Windows setup program (makensis; its wizard's
    # picture is made with imagemagick, below); the Debian packages' checks,
    # and dpkg in a throwaway root without root's rights
    nsis lintian desktop-file-utils fakeroot
    # desktop program
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libcairo2-dev
    libbrotli-dev zlib1g-dev fonts-jetbrains-mono
    # test drivers: session bus (started by the tests with dbus-run-session;
    # no dbus-x11, which would start one behind their back), X server and its
    # tools (xclip reads back what was typed), a window manager (it places a
    # window that is shown again, as a desktop does), terminal multiplexer, browser
    dbus xvfb xauth xdotool x11-utils xclip openbox imagemagick tmux chromium
  )
fi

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

[[ $profile == all ]] || exit 0

# Node.js may come from another source on a prepared machine; Debian's only
# when there is none.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing nodejs npm"
  apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# Browser-test drivers come from the npm registry; the browser itself is Debian's.
here=$(cd "$(dirname "$0")/.." && pwd)
browser_tests="$here/tests/browser"
# Installed again when the lock file changed since (npm keeps its own copy of
# what it installed in node_modules).
if [[ -f "$browser_tests/package.json" && ( ! -d "$browser_tests/node_modules" ||
      "$browser_tests/package-lock.json" -nt "$browser_tests/node_modules/.package-lock.json" ) ]]; then
  echo "setup: installing browser-test packages"
  (cd "$browser_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi
