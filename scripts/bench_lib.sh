# Shared by the scripts that time whole commands (bench_processes.sh, bench_backup_processes.sh).

# The median wall times (seconds) of commands given as strings for sh -c, into `med`, and the
# median processor times (user + system of the command and its children) into `cpu`: each of
# `runs` rounds runs every command once, in turn, so that a machine whose speed drifts (it is
# shared) moves all of them alike.
side_by_side() {
  local round i line
  local -a times=() cpus=()
  local TIMEFORMAT="%R %U %S"
  for ((round = 0; round < runs; round++)); do
    for ((i = 0; i < $#; i++)); do
      line=$({ time sh -c "${@:i+1:1}" >/dev/null 2>&1; } 2>&1)
      times[i]+="$(echo "$line" | awk '{print $1}') "
      cpus[i]+="$(echo "$line" | awk '{print $2 + $3}') "
    done
  done
  med=() cpu=()
  for ((i = 0; i < $#; i++)); do
    med[i]=$(median ${times[i]})
    cpu[i]=$(median ${cpus[i]})
  done
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%.4f", v[int((NR + 1) / 2)]}'
}

# How many times as fast the first time is as the second.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", b / a}'; }
