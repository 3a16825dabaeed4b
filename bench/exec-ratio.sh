# Sourced by the benchmarks that time a program against exec of an empty static program.
# The machine's speed drifts over a run (a virtual machine's neighbours), so the programs are run
# in turn, one run each, by spawn-ratio.cpp: a drift then moves both sides of a ratio alike.
#   RUNS=n runs of each program (default 1500), after 20 of each to warm up.

# Compiles the empty static program into $1/empty, the timer into $1/spawn-ratio and the replay of
# a record update's system calls into $1/record-floor.
build_timing() {
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  printf 'int main() { return 0; }\n' >"$1/empty.cpp"
  "${CXX:-g++}" -O2 -static -o "$1/empty" "$1/empty.cpp"
  "${CXX:-g++}" -O2 -std=c++20 -o "$1/spawn-ratio" "$here/spawn-ratio.cpp"
  "${CXX:-g++}" -O2 -static -o "$1/record-floor" "$here/record-floor.cpp"
}

# Copies program $1 to $2. Every program timed is such a fresh copy, as the empty program is fresh
# from the compiler: on this machine the same bytes exec up to a fifth slower when their pages came
# into the page cache some other way (a linker's writes, a read back from disk).
fresh_copy() {
  cp "$1" "$2"
}

# Starts a process that stands in for the agent: the relay is given its process id, as an agent's
# hook command passes its own ($PPID of the hook's shell). Sets agent_pid; the caller kills it.
start_stand_in_agent() {
  sleep 1000000 &
  agent_pid=$!
}

# exec_ratio WORK LABEL -- groups for spawn-ratio, separated by "//"; the empty program comes first.
# Prints the results and returns 1 when a goal is missed, 2 when a program failed.
exec_ratio() {
  local work=$1 label=$2
  shift 3
  "$work/spawn-ratio" "${RUNS:-1500}" "$label" -- empty "$work/empty" // "$@"
}
