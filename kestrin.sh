#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   ./kestrin.sh run    install, build, start the local service and open Kestrin against it
#                       (without a display: one measurement from the command line)
#   ./kestrin.sh test   install, build, run the whole test suite (the window tests under LANG=C and
#                       LANG=ja_JP.UTF-8), then again under ASan, UBSan and LeakSanitizer
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libjpeg62-turbo-dev
  libcpp-httplib-dev libbrotli-dev libsqlite3-dev libpq-dev postgresql libudev-dev
  libgtest-dev libgmock-dev
  fonts-ipafont-gothic locales-all curl ca-certificates xauth xvfb dbus chromium
  desktop-file-utils file groff-base dpkg-dev udev x11-utils
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Tests that must run as an ordinary user (root ignores permissions, and some programs refuse to run
# as root) take the one named in KESTRIN_TEST_USER: the caller when not root, otherwise a system
# user with a home of its own, made once.
test_user() {
  if [ "$(id -u)" -ne 0 ]; then
    KESTRIN_TEST_USER=$(id -un)
  else
    KESTRIN_TEST_USER=kestrin-test
    id "$KESTRIN_TEST_USER" >/dev/null 2>&1 ||
      useradd --system --create-home --home-dir /var/lib/kestrin-test --shell /usr/sbin/nologin "$KESTRIN_TEST_USER"
  fi
  export KESTRIN_TEST_USER
}

build() {  # build <dir> [cmake options…]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

run() {
  install_packages
  build "$root/build"
  local state="${XDG_STATE_HOME:-$HOME/.local/state}/kestrin-server"
  local ready="$state/ready"
  mkdir -p "$state"
  rm -f "$ready"
  # The local service answers as the test-file and list servers do, on loopback only.
  "$root/build/server/kestrin-server" --http-port 0 --https-port 0 --state-dir "$state" --ready-file "$ready" \
    >"$state/server.log" 2>&1 &
  local server=$!
  for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
  [ -s "$ready" ] || { echo "kestrin-server did not start; see $state/server.log" >&2; exit 1; }
  read -r _ http https ca <"$ready"
  http=${http#http=}; https=${https#https=}; ca=${ca#ca=}
  echo "local service: http://127.0.0.1:$http  https://127.0.0.1:$https (pid $server)"
  "$root/build/cli/kestrin-cli" servers --list "https://127.0.0.1:$https" --board "https://127.0.0.1:$https" \
    --testfile "http://127.0.0.1:$http" --ca "$ca" >/dev/null
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$root/build/gui/kestrin" || true
    kill "$server" 2>/dev/null || true
  else
    echo "No display: one measurement of \"Suite  28MB\" from the command line."
    "$root/build/cli/kestrin-cli" measure "Suite  28MB"
    kill "$server" 2>/dev/null || true
  fi
}

test_suite() {
  install_packages
  test_user
  export QT_QPA_PLATFORM=offscreen
  # Each run sets its own locale; nothing from the caller's environment overrides it.
  unset LANGUAGE $(compgen -e | grep '^LC_' || true)
  build "$root/build"
  (cd "$root/build" && LANG=C ctest --output-on-failure -j2 --timeout 600)
  # The window tests once more in the users' own locale: texts, fonts and Qt's Japanese buttons.
  echo "window tests under LANG=ja_JP.UTF-8"
  (cd "$root/build/tests" && LANG=ja_JP.UTF-8 ./test_gui --gtest_brief=1)
  build "$root/build-asan" -DKESTRIN_SANITIZE=ON
  # Leaks fail the run; the suppressions name third-party libraries only.
  (cd "$root/build-asan" && LANG=C ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2 --timeout 900)
}

case "${1:-}" in
  run) run ;;
  test) test_suite ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
