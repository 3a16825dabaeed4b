# Sourced by the benchmarks that time a program against exec of an empty static program.
# The machine's speed drifts over a run (a virtual machine's neighbours), so the two are timed in
# alternating rounds and the ratio is the median of the rounds' ratios: a drift then moves both
# sides of a ratio alike.
#   ROUNDS=n (default 7) rounds of RUNS/ROUNDS runs each, RUNS default 1400.

# Compiles the empty static program into $1/empty.
build_empty() {
  printf 'int main() { return 0; }\n' >"$1/empty.cpp"
  "${CXX:-g++}" -O2 -static -o "$1/empty" "$1/empty.cpp"
}

# The median of the named command in hyperfine's JSON file $2 (its "command", then its "median").
median_of() {
  awk -v name="\"$1\"" '
    /"command":/ { found = index($0, name) > 0 }
    found && /"median":/ { gsub(/[^0-9.eE+-]/, "", $2); print $2; exit }' FS=: "$2"
}

# exec_ratio LABEL GOAL WORK TESTED -- hyperfine's -n NAME COMMAND pairs, one named "empty".
# TESTED is a function that prints the tested program's time from `median NAME` of one round.
# Prints the result and returns 1 when the median ratio is above GOAL.
exec_ratio() {
  local label=$1 goal=$2 work=$3 tested=$4
  shift 5
  local rounds=${ROUNDS:-7}
  local per=$(( ${RUNS:-1400} / rounds ))
  [ "$per" -ge 10 ] || per=10
  local ratios=() times=() empties=() round
  for round in $(seq "$rounds"); do
    hyperfine -N --warmup 20 --runs "$per" --style none --export-json "$work/round.json" "$@" \
      >/dev/null 2>"$work/hyperfine.err" || { cat "$work/hyperfine.err" >&2; return 2; }
    median() { median_of "$1" "$work/round.json"; }
    local empty time
    empty=$(median empty)
    time=$($tested)
    empties+=("$empty")
    times+=("$time")
    ratios+=("$(awk -v a="$time" -v b="$empty" 'BEGIN { printf "%.3f", a / b }')")
  done
  middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  local ratio
  ratio=$(middle "${ratios[@]}")
  echo "$label: median $(awk -v t="$(middle "${times[@]}")" 'BEGIN { printf "%.3f", t * 1000 }') ms," \
    "empty $(awk -v t="$(middle "${empties[@]}")" 'BEGIN { printf "%.3f", t * 1000 }') ms:" \
    "ratio $(printf '%.2f' "$ratio") (goal at most $goal); rounds: ${ratios[*]}"
  awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r <= g) }' || { echo "$label: goal missed" >&2; return 1; }
}
