#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   ./kestrin.sh run    install, build, start the local service and open Kestrin against it
#                       (without a display: one measurement from the command line)
#   ./kestrin.sh test   install, build, run the whole test suite, then again under ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev libjpeg62-turbo-dev
  libcpp-httplib-dev libbrotli-dev
  libgtest-dev libgmock-dev
  fonts-ipafont-gothic curl ca-certificates xauth xvfb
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
  export QT_QPA_PLATFORM=offscreen
  build "$root/build"
  (cd "$root/build" && ctest --output-on-failure -j2 --timeout 600)
  build "$root/build-asan" -DKESTRIN_SANITIZE=ON
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2 --timeout 900)
}

case "${1:-}" in
  run) run ;;
  test) test_suite ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
