#!/usr/bin/env bash
# A batch played through a one-node Slurm cluster (scripts/slurm-local) gives the same rows as the
# same batch played locally, but for the wall times; a partition Slurm does not have and a job it
# refuses are bad input. Skipped (exit 77) only when the daemons are not installed.
#   slurm_local_test.sh VELLOMARK SOURCE_DIR
set -euo pipefail
vellomark=$1
source_dir=$2
export PATH="$PATH:/usr/sbin"
for p in munged slurmctld slurmd sbatch sinfo; do
    if ! command -v "$p" >/dev/null; then
        echo "skipped: $p is not installed (scripts/deps installs slurm-wlm and munge)"
        exit 77
    fi
done

work=$(mktemp -d /tmp/vm-slurm-test.XXXXXX)
cluster=""
cleanup() {
    if [[ -n "$cluster" ]]; then "$source_dir/scripts/slurm-local" stop "$cluster" || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

start=$("$source_dir/scripts/slurm-local" start)
eval "$start"
cluster=$SLURM_LOCAL_DIR

printf '{"scene": "Arena", "seconds": 25, "steps": [{"at": 1, "log": "go"}]}\n' >"$work/short.json"
common=(--script "$work/short.json" --seeds 1-16 --content "$source_dir/content")

"$vellomark" batch "${common[@]}" --jobs 4 --out "$work/local" >"$work/local.txt"
"$vellomark" batch "${common[@]}" --slurm --jobs 4 --out "$work/slurm" >"$work/slurm.txt"

strip() { sed -E 's/,"wallSeconds":[0-9.eE+-]+//' "$1"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(wc -l <"$work/local/runs.jsonl") == 16 ]] || fail "the local batch has $(wc -l <"$work/local/runs.jsonl") rows, not 16"
diff <(strip "$work/local/runs.jsonl") <(strip "$work/slurm/runs.jsonl") || fail "the cluster's rows differ from the local ones"
for n in $(seq 1 16); do
    diff <(strip "$work/local/runs/$n/row.json") <(strip "$work/slurm/runs/$n/row.json") >/dev/null || fail "run $n's row differs"
    cmp -s "$work/local/runs/$n/events.jsonl" "$work/slurm/runs/$n/events.jsonl" || fail "run $n's events differ"
done
grep -q "Slurm job array of 4 tasks" "$work/slurm.txt" || fail "the batch did not go through Slurm: $(cat "$work/slurm.txt")"

# Started again on a finished folder, it plays nothing and leaves the rows as they are.
before=$(cat "$work/slurm/runs.jsonl")
"$vellomark" batch "${common[@]}" --slurm --jobs 4 --out "$work/slurm" >"$work/again.txt"
[[ "$(cat "$work/slurm/runs.jsonl")" == "$before" ]] || fail "the rows changed when the batch was started again"

# Bad input: exit 2, one line.
expect_bad() {
    local what=$1
    shift
    set +e
    "$vellomark" batch "$@" >"$work/bad.out" 2>"$work/bad.err"
    local status=$?
    set -e
    [[ $status == 2 ]] || fail "$what: exit $status, not 2: $(cat "$work/bad.err")"
    [[ $(wc -l <"$work/bad.err") == 1 ]] || fail "$what: not one line: $(cat "$work/bad.err")"
    grep -q "$what" "$work/bad.err" || fail "$what: not said: $(cat "$work/bad.err")"
}
expect_bad "no such partition" "${common[@]}" --slurm --partition nosuch --out "$work/bad1"
[[ ! -e "$work/bad1" ]] || fail "a refused partition left a folder"
# More tasks than the cluster's largest array (1001 by default): Slurm refuses the job.
expect_bad "Slurm refused the job" --script "$work/short.json" --seeds 1-1500 --content "$source_dir/content" --slurm --jobs 1500 --out "$work/bad2"
SLURM_CONF="$work/nothing.conf" expect_bad "no Slurm configuration" "${common[@]}" --slurm --out "$work/bad3"
echo "ok: 16 runs through Slurm match the local batch"
