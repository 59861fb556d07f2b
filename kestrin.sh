#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   ./kestrin.sh run    install, build, start the local service and open Kestrin against it, with a
#                       data folder of its own (without a display: one measurement from the command line)
#   ./kestrin.sh test   install, build, run the whole test suite (the window tests under LANG=C and
#                       LANG=ja_JP.UTF-8, offscreen and under Xvfb), then again under ASan, UBSan and
#                       LeakSanitizer
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libjpeg62-turbo-dev
  libcpp-httplib-dev libbrotli-dev libsqlite3-dev libpq-dev postgresql libudev-dev nginx-light wrk
  libglib2.0-dev libglib2.0-bin libgtest-dev libgmock-dev
  fonts-ipafont-gothic locales-all curl ca-certificates xauth xvfb dbus chromium
  desktop-file-utils file groff-base dpkg-dev udev x11-utils
  python3-prometheus-client systemd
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
  # Kestrin runs against a data folder of its own: the user's settings, history and best stay untouched.
  export XDG_DATA_HOME="$state/data"
  mkdir -p "$XDG_DATA_HOME"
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
  echo "data folder: $XDG_DATA_HOME/Orvane Software/Kestrin64"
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

# Names, sizes and contents of every file under a folder; "absent" when there is no such folder.
folder_fingerprint() {
  [ -d "$1" ] || { echo absent; return; }
  (cd "$1" && find . -printf '%y %p %s\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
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
  # And under a real X server, where titles, grabs and window placement are the window system's.
  echo "window tests under X11 (Xvfb)"
  (cd "$root/build/tests" && LANG=ja_JP.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24" \
     env QT_QPA_PLATFORM=xcb ./test_gui --gtest_brief=1)
  # `run` leaves the user's own data folder byte for byte as it was.
  echo "./kestrin.sh run leaves the user's data folder alone"
  local user_data="${XDG_DATA_HOME:-$HOME/.local/share}/Orvane Software/Kestrin64"
  local before; before=$(folder_fingerprint "$user_data")
  (unset DISPLAY WAYLAND_DISPLAY; run) >/dev/null
  [ "$(folder_fingerprint "$user_data")" = "$before" ] || { echo "./kestrin.sh run changed $user_data" >&2; exit 1; }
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
