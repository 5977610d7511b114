# Sourced by the benchmark scripts.
# median_wall_ms RUNS COMMAND [ARGS...]: runs the command RUNS times (its output discarded) and
# prints the median wall time in milliseconds; fails when any run does not exit with status 0.
median_wall_ms() {
  local runs=$1 times=() start end i
  shift
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'
}
