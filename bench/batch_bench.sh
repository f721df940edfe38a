#!/usr/bin/env bash
# The balance lab on this machine, measured:
#  1. a batch of arena seeds against the cores' ideal (one run's time x seeds / cores): efficiency;
#  2. `vellomark report` over 1,000 runs (the batch's real rows and timelines, repeated under new
#     seed numbers up to 1,000 when the batch is smaller);
#  3. what recording the gameplay events costs a session (the arena with and without --no-events);
#  4. the win rate of each faction over the batch.
#
#   bench/batch_bench.sh [SEEDS, default 200] [JOBS, default the cores] [OUT, default a temporary folder]
#
# Wall times on a machine others share move with their load: read the efficiency beside `uptime`'s
# load average, printed at the start and the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
vellomark=${VELLOMARK:-$root/build/release/vellomark}
seeds=${1:-200}
jobs=${2:-$(nproc)}
out=${3:-$(mktemp -d /tmp/vm-batch-bench.XXXXXX)}
script=$root/scenarios/arena.json
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
mkdir -p "$out"

# ---- one run, and the cost of the event record ----
play() {  # play SEED FOLDER [extra flags]
    local seed=$1 dir=$2
    shift 2
    "$vellomark" play --script "$script" --seed "$seed" --out "$dir" --prefs "$dir.sqlite" --fresh --threads 1 "$@" >/dev/null
}
play 1 "$out/warm"  # the navigation cache, the page cache
on=() off=()
for i in 1 2 3 4 5; do
    t=$(now); play 1 "$out/on"; on+=("$(since "$t")")
    t=$(now); play 1 "$out/off" --no-events; off+=("$(since "$t")")
done
single=$(printf '%s\n' "${on[@]}" | median)
without=$(printf '%s\n' "${off[@]}" | median)
echo "one arena session (seed 1, 200 s of game time, one thread): ${single} s with the event record, ${without} s without"
awk -v a="$single" -v b="$without" 'BEGIN { printf "event record cost: %+.1f %% (median of 5 each, alternated)\n", (a / b - 1) * 100 }'
echo "events.jsonl of that session: $(wc -l <"$out/on/events.jsonl") lines, $(du -k "$out/on/events.jsonl" | cut -f1) KiB"

# ---- the batch ----
rm -rf "$out/batch"
t=$(now)
"$vellomark" batch --script "$script" --seeds "1-$seeds" --jobs "$jobs" --out "$out/batch" >/dev/null
wall=$(since "$t")
cores=$(nproc)
used=$(( jobs < cores ? jobs : cores ))
awk -v s="$single" -v n="$seeds" -v c="$used" -v w="$wall" 'BEGIN {
    ideal = s * n / c
    printf "batch of %d seeds, %d at once: %.1f s; ideal (%.3f s x %d / %d) %.1f s; efficiency %.2f\n", n, c, w, s, n, c, ideal, ideal / w
}'
echo "load after the batch: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- the report over 1,000 runs ----
big=$out/report1000
rm -rf "$big"
mkdir -p "$big/runs"
cp "$out/batch/batch.json" "$big/"
n=0
: >"$big/runs.jsonl"
while [[ $n -lt 1000 ]]; do
    while read -r line && [[ $n -lt 1000 ]]; do
        n=$((n + 1))
        seed=$(sed -E 's/^\{"seed":([0-9]+).*/\1/' <<<"$line")
        echo "$line" | sed -E "s/^\\{\"seed\":[0-9]+/{\"seed\":$n/" >>"$big/runs.jsonl"
        mkdir -p "$big/runs/$n"
        cp "$out/batch/runs/$seed/timeline.json" "$big/runs/$n/"
    done <"$out/batch/runs.jsonl"
done
t=$(now)
"$vellomark" report "$big" >/dev/null
echo "report over $n runs: $(since "$t") s"

# ---- what the batch found ----
"$vellomark" report "$out/batch" >/dev/null
echo "win rates over $seeds arena seeds (95 % Wilson intervals):"
grep -E '^\| (faction [123]|none)' "$out/batch/report.md" | head -4 | awk -F'|' '{ printf "  %-32s %s wins, %s\n", $2, $3, $4 }'
echo "batch folder: $out"
