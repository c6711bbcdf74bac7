#!/usr/bin/env bash
# Extraction throughput against peers, in one run: the same archive (Info-ZIP zip -6 of a
# mixed corpus) unpacked by the Parvok engine (the whole program on the host build, through
# parvok_host_extract), by Info-ZIP unzip and by an unzipsfx self-extractor. Each is run
# several times; the best time counts. Reported as ratios: Parvok time / peer time.
#   bench/extract_bench.sh [BUILD_DIR] [MEGABYTES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
megabytes=${2:-64}
runs=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A corpus of text, noise (stored by zip) and long runs, in a few folders.
mkdir -p "$work/corpus/text" "$work/corpus/bin" "$work/corpus/runs"
python3 - "$work/corpus" "$megabytes" <<'PY'
import os, random, sys
root, mb = sys.argv[1], int(sys.argv[2])
rnd = random.Random(1)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9))) for _ in range(3000)]
per = mb * 1024 * 1024 // 3
for i in range(8):
    with open(f'{root}/text/t{i}.txt', 'w') as f:
        f.write(' '.join(rnd.choice(words) for _ in range(per // 8 // 6)))
for i in range(4):
    with open(f'{root}/bin/b{i}.bin', 'wb') as f:
        f.write(os.urandom(per // 4))
for i in range(2):
    with open(f'{root}/runs/r{i}.dat', 'wb') as f:
        f.write(bytes([i]) * (per // 2))
PY
(cd "$work/corpus" && zip -q -6 -r "$work/corpus.zip" .)
"$build/tools/mksfx/mksfx" -q -o "$work/parvok.exe" "$work/corpus.zip"
cat /usr/bin/unzipsfx "$work/corpus.zip" > "$work/unzipsfx.sfx"
chmod +x "$work/unzipsfx.sfx"
zip -q -A "$work/unzipsfx.sfx"

# best NAME COMMAND...: runs the command $runs times into a fresh folder, prints the best time.
best() {
    local name=$1 best_ns= start end
    shift
    for _ in $(seq $runs); do
        rm -rf "$work/out" && mkdir "$work/out"
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        if [ -z "$best_ns" ] || [ $((end - start)) -lt "$best_ns" ]; then best_ns=$((end - start)); fi
    done
    diff -r "$work/corpus" "$work/out" > /dev/null || { echo "$name: output differs from the corpus" >&2; exit 1; }
    echo "$best_ns"
}

parvok=$(best parvok "$build/bench/parvok_host_extract" "$work/parvok.exe" "$work/out")
unzip_ns=$(best unzip unzip -q -o "$work/corpus.zip" -d "$work/out")
unzipsfx_ns=$(best unzipsfx "$work/unzipsfx.sfx" -q -o -d "$work/out")

size=$(du -sb "$work/corpus" | cut -f1)
echo "Extraction of $((size / 1048576)) MiB (zip -6, $(stat -c %s "$work/corpus.zip") bytes), best of $runs:"
awk -v p="$parvok" -v u="$unzip_ns" -v s="$unzipsfx_ns" -v b="$size" 'BEGIN {
    printf "  parvok (host engine)  %7.1f ms  %7.1f MiB/s\n", p / 1e6, b / 1048576 / (p / 1e9)
    printf "  unzip                 %7.1f ms  %7.1f MiB/s\n", u / 1e6, b / 1048576 / (u / 1e9)
    printf "  unzipsfx              %7.1f ms  %7.1f MiB/s\n", s / 1e6, b / 1048576 / (s / 1e9)
    printf "Parvok time / unzip time:    %.2f\n", p / u
    printf "Parvok time / unzipsfx time: %.2f\n", p / s
}'
