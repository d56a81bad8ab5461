#!/usr/bin/env bash
# The desktop footprint: how long the real window takes to come up and to
# answer the page's first command, and how much memory the application and its
# WebKit processes hold once idle (PSS, so that shared pages are counted once).
#
# Each round starts the program on a private Xvfb display with its own D-Bus
# session bus, as the tests of the real window do. The first round runs on a
# fresh home directory (first start: database, WebKit caches); the later rounds
# reuse it (an ordinary start).
#
#   bench/footprint.sh [PROGRAM] [ROUNDS]
#
# PROGRAM defaults to build-bench/kelvarine (a Release build: a sanitizer build
# says nothing about the footprint); ROUNDS to 5. When bench/webkit-floor is
# built beside PROGRAM, the same is measured of it: our window, web context and
# settings showing one line of text, which is what WebKitGTK itself costs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build-bench/kelvarine}
rounds=${2:-5}
floor=$(dirname "$app")/bench/webkit-floor
# How long to wait for the window, the first answer and a steady memory figure.
start_limit_s=${FOOTPRINT_START_LIMIT:-60}
idle_limit_s=${FOOTPRINT_IDLE_LIMIT:-30}

[[ -x $app ]] || { echo "footprint: no program at $app" >&2; exit 1; }
for tool in Xvfb dbus-daemon xwininfo; do
  command -v "$tool" >/dev/null || { echo "footprint: $tool is missing, skipped" >&2; exit 0; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvarine-footprint.XXXXXX")
home=$work/home
mkdir -p "$home"
pids=()

stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pid "${pids[i]}"; done
  pids=()
  [[ -n ${FOOTPRINT_KEEP:-} ]] && echo "footprint: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

now_ns() { date +%s%N; }

# Waits until FILE holds a line; prints it.
wait_line() {
  local file=$1 limit=$2 start
  start=$(now_ns)
  until grep -q . "$file" 2>/dev/null; do
    (($(now_ns) - start < limit * 1000000000)) || return 1
    sleep 0.01
  done
  head -n1 "$file"
}

# The program and every process it started (WebKit's web and network processes).
process_tree() {
  local root=$1 pid stat ppid
  local -A parent=()
  for stat in /proc/[0-9]*/stat; do
    pid=${stat#/proc/}
    pid=${pid%/stat}
    # The command name may hold spaces and parentheses: the parent follows the last ")".
    ppid=$(sed -E 's/.*\) [A-Za-z] ([0-9]+) .*/\1/' "$stat" 2>/dev/null) || continue
    parent[$pid]=$ppid
  done
  local -a tree=("$root") queue=("$root")
  while ((${#queue[@]})); do
    local p=${queue[0]}
    queue=("${queue[@]:1}")
    for pid in "${!parent[@]}"; do
      if [[ ${parent[$pid]} == "$p" ]]; then
        tree+=("$pid")
        queue+=("$pid")
      fi
    done
  done
  echo "${tree[@]}"
}

# "name pss_kb anon_kb" for each process of the tree, then "pss_kb anon_kb" of
# the whole tree. The anonymous part (heaps, JavaScript) is what the program
# itself holds; the rest is mapped files, which the kernel may drop and read
# back when the machine is short of memory.
pss_of_tree() {
  local total=0 anon_total=0 pid pss anon name
  for pid in $(process_tree "$1"); do
    read -r pss anon < <(awk '/^Pss:/ {p=$2} /^Pss_Anon:/ {a=$2} END {print p, a}' "/proc/$pid/smaps_rollup" 2>/dev/null) ||
      continue
    [[ -n $pss ]] || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
    echo "$name $pss ${anon:-0}"
    total=$((total + pss))
    anon_total=$((anon_total + ${anon:-0}))
  done
  echo "$total $anon_total"
}

# Seconds (with milliseconds) from the log line's time stamp to the start.
log_time_ns() {
  local stamp
  stamp=$(awk '{print $1}' <<<"$1")
  date -d "$stamp" +%s%N
}

# Whether a top-level window titled "Kelvarine" is mapped and viewable on DISPLAY
# (GTK's unmapped leader window carries the same title).
window_viewable() {
  local id
  for id in $(DISPLAY=$1 xwininfo -root -children 2>/dev/null | awk '/"Kelvarine"/ {print $1}'); do
    DISPLAY=$1 xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && return 0
  done
  return 1
}

ms() { echo $((($1) / 1000000)); }

# One start: writes "window_ms answer_ms pss_kb breakdown" to <name>/result.
# The program (default: the application) is ready once its log holds PATTERN
# (default: the first answer handed to the page).
measure_round() {
  local name=$1 program=${2:-$app} pattern=${3:-"[App] answer #"}
  local dir=$work/$name
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"

  Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  pids+=($!)
  local display
  display=:$(wait_line "$dir/display" 30) || { echo "footprint: Xvfb did not start" >&2; return 1; }
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" >"$dir/dbus.log" 2>&1 &
  pids+=($!)
  local bus
  bus=$(wait_line "$dir/bus" 30) || { echo "footprint: the session bus did not start" >&2; return 1; }

  local start
  start=$(now_ns)
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u WAYLAND_DISPLAY \
    DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" HOME="$home" XDG_RUNTIME_DIR="$dir/runtime" \
    GDK_BACKEND=x11 NO_AT_BRIDGE=1 NO_COLOR=1 LANG=C.UTF-8 \
    KELVARINE_LOG="info,kelvarine::platform::bridge=debug" \
    "$program" >"$dir/app.log" 2>&1 &
  local app_pid=$!
  pids+=("$app_pid")

  # The window is up when the X server shows it; the first command is answered
  # when the back end has handed the page its first answer.
  local window_ns="" answer_ns="" line
  while [[ -z $window_ns || -z $answer_ns ]]; do
    kill -0 "$app_pid" 2>/dev/null || { echo "footprint: the program ended; its log:" >&2; cat "$dir/app.log" >&2; return 1; }
    if [[ -z $window_ns ]] && window_viewable "$display"; then
      window_ns=$(($(now_ns) - start))
    fi
    if [[ -z $answer_ns ]] && line=$(grep -m1 -F "$pattern" "$dir/app.log"); then
      # The application's log lines carry their time; the floor's line does not.
      if [[ $pattern == "[App] answer #"* ]]; then
        answer_ns=$(($(log_time_ns "$line") - start))
      else
        answer_ns=$(($(now_ns) - start))
      fi
    fi
    (($(now_ns) - start < start_limit_s * 1000000000)) || { echo "footprint: no window or answer within ${start_limit_s} s" >&2; return 1; }
    sleep 0.01
  done

  # Idle: the anonymous memory moves by less than 1 MB across four readings half
  # a second apart. Then ten readings over five seconds; the largest stands, as
  # the kernel may have dropped mapped pages of a busy machine from the others.
  local -a anons=()
  local report="" idle_start
  idle_start=$(now_ns)
  while :; do
    report=$(pss_of_tree "$app_pid")
    anons+=("$(tail -n1 <<<"$report" | awk '{print $2}')")
    if ((${#anons[@]} >= 4)); then
      local lo hi t
      lo=${anons[-1]} hi=${anons[-1]}
      for t in "${anons[@]: -4}"; do
        ((t < lo)) && lo=$t
        ((t > hi)) && hi=$t
      done
      ((hi - lo < 1024)) && break
    fi
    (($(now_ns) - idle_start < idle_limit_s * 1000000000)) || break
    sleep 0.5
  done
  local best="" best_pss=0 pss
  for _ in $(seq 10); do
    report=$(pss_of_tree "$app_pid")
    pss=$(tail -n1 <<<"$report" | awk '{print $1}')
    ((pss > best_pss)) && best_pss=$pss best=$report
    sleep 0.5
  done
  local breakdown
  breakdown=$(head -n -1 <<<"$best" | awk '{p[$1]+=$2; a[$1]+=$3} END {for (n in p) printf "%s %d/%d MB, ", n, p[n]/1024, a[n]/1024}')
  echo "$(ms "$window_ns") $(ms "$answer_ns") $(tail -n1 <<<"$best") ${breakdown%, }" >"$dir/result"

  stop_pid "$app_pid"
  local p
  for p in "${pids[@]}"; do stop_pid "$p"; done
  pids=()
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

# PSS splits a shared page among every process that maps it: WebKit processes
# of other programs would take their share of ours and make the figures low.
others=$(pgrep -c -f 'WebKit(Web|Network)Process' || true)
if ((others > 0)); then
  echo "footprint: $others other WebKit processes are running; the memory figures read low until they end" >&2
fi

echo "Desktop footprint of $app ($rounds rounds; goals: window up within 500 ms, idle at most 150 MB)"
printf '%-6s %10s %14s %9s %9s  %s\n' round window_ms first_answer idle_MB anon_MB "processes (PSS/anonymous)"
declare -a windows=() answers=() memories=() anon_memories=()
for ((r = 1; r <= rounds; r++)); do
  measure_round "round$r" || exit 1
  read -r window answer pss anon breakdown <"$work/round$r/result"
  label=$r
  ((r == 1)) && label="1 (new)"
  printf '%-8s %8s %14s %9s %9s  %s\n' "$label" "$window" "$answer" "$((pss / 1024))" "$((anon / 1024))" "$breakdown"
  if ((r > 1 || rounds == 1)); then
    windows+=("$window")
    answers+=("$answer")
    memories+=("$((pss / 1024))")
    anon_memories+=("$((anon / 1024))")
  fi
done
printf '%-8s %8s %14s %9s %9s\n' median \
  "$(printf '%s\n' "${windows[@]}" | median)" \
  "$(printf '%s\n' "${answers[@]}" | median)" \
  "$(printf '%s\n' "${memories[@]}" | median)" \
  "$(printf '%s\n' "${anon_memories[@]}" | median)"

if [[ -x $floor ]]; then
  echo
  echo "The same window showing one line of text instead of the front end ($floor):"
  declare -a floor_memories=()
  for r in 1 2 3; do
    measure_round "floor$r" "$floor" "[Floor] page loaded" || exit 1
    read -r window answer pss anon breakdown <"$work/floor$r/result"
    printf '%-8s %8s %14s %9s %9s  %s\n' "floor $r" "$window" "$answer" "$((pss / 1024))" "$((anon / 1024))" "$breakdown"
    floor_memories+=("$((pss / 1024))")
  done
  printf '%-8s %8s %14s %9s\n' median "" "" "$(printf '%s\n' "${floor_memories[@]}" | median)"
fi
