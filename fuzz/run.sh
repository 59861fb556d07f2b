#!/bin/sh
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# Usage: fuzz/run.sh [seconds per target (default 180)] [build folder]
# Not part of CI. Findings (crash-*, leak-*, timeout-*) land in the build folder's fuzz-out/.
set -eu

SECONDS_EACH=${1:-180}
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${2:-"$SRC/../build-fuzz"}
JOBS=${FUZZ_BUILD_JOBS:-2}

cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DKESTRIN_FUZZ=ON -DKESTRIN_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target fuzz_TextFileCodec fuzz_PassphraseCipher fuzz_IniFile fuzz_MeasurementRecord fuzz_TargetList

OUT="$BUILD/fuzz-out"
mkdir -p "$OUT"

# Small seeds so the fuzzer starts from each kind of input it must tell apart.
seed_text() {
    dir="$OUT/corpus-TextFileCodec"
    mkdir -p "$dir"
    printf '\377\376A\000B\000\r\000\n\000' > "$dir/utf16le"
    printf '\376\377\000A\000B' > "$dir/utf16be"
    printf '\357\273\277abc\r\n' > "$dir/utf8bom"
    printf '\343\203\206\343\202\271\343\203\210\r\n' > "$dir/utf8"
    printf '\203e\203X\203g\223\372\226{\r\n' > "$dir/sjis"
    printf '\245\306\245\271\245\310\306\374\313\334\r\n' > "$dir/eucjp"
    printf '\033$B%%F%%9%%H\033(B\r\n' > "$dir/iso2022jp"
    printf 'caf\351 au lait\r\n' > "$dir/cp1252"
    printf '\216\261\216\262\216\263' > "$dir/halfwidth"
}

seed_cipher() {
    dir="$OUT/corpus-PassphraseCipher"
    mkdir -p "$dir"
    printf 'cSbiNNm4jiClaQ==' > "$dir/abcde"
    printf 'SH0=XY' > "$dir/trailing"
    printf 'AvA10n5BqhIydDKCJx/cpbP/nobLPAAeKzB7i7u8I1/jcHRL1wEMBM2Dxl8dqw==' > "$dir/date"
    printf 'S\nH*0=' > "$dir/junk"
}

seed_ini() {
    dir="$OUT/corpus-IniFile"
    mkdir -p "$dir"
    printf '\357\273\277[COMMON]\r\nLOG=1000\r\nURL= http://a/b.jpg \r\n; note\r\n\r\n[SPEED]\r\nMAXKBPS=87500\r\n' > "$dir/settings"
    printf '[a]\nk=v\n[A]\nK = w\n=x\n[\n]\n' > "$dir/odd"
}

seed_history() {
    dir="$OUT/corpus-MeasurementRecord"
    mkdir -p "$dir"
    printf '2022/07/07 (木) 21:05:33,speed.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,0' > "$dir/verified"
    printf '?2022/07/07 (木) 21:05:33,[::1]:8080,-1,byte,0.000,Kbps,0.000,Mbps' > "$dir/unverified"
}

seed_list() {
    dir="$OUT/corpus-TargetList"
    mkdir -p "$dir"
    printf 'ZmlsZSwgaHR0cDovL2EvYi5qcGcNCg==' > "$dir/one"
    printf '77u/U3VpdGUgIDI4TUIsaHR0cDovL3gvbm5uMjguanBnDQpiLGM=' > "$dir/bom"
}

seed_text
seed_cipher
seed_ini
seed_history
seed_list

for target in TextFileCodec PassphraseCipher IniFile MeasurementRecord TargetList; do
    echo "== fuzz_$target for ${SECONDS_EACH}s"
    (cd "$OUT" && "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
        -max_len=4096 "$OUT/corpus-$target") 2>&1 | tail -25
done
