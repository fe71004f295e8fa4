#!/usr/bin/env bash
# The benchmark: measures the analyzer (Release build) side by side with a
# reference for each figure, in one run, and prints the medians of several
# rounds as a table. The machine may be shared and noisy, so read the ratios.
#
#   census    GET /api/pages over HTTP on a 1 GiB file of 65,536 pages
#             (written by orvik-mkdemo --pages 65536) vs `cat FILE >/dev/null`,
#             warm page cache; GET /api/check beside them when the analyzer
#             has it
#   space     the space report of a file of about 5,000,000 rows in real
#             tables (orvik-mkdemo --rows, about 1 GB): GET /api/space over
#             HTTP and `orvik-space --json` vs `cat FILE >/dev/null`, warm
#             page cache; the analyzer's peak resident memory while it runs
#             above its resident memory before, and the tool's peak above
#             its own when it reads no file (--version)
#   rows      the biggest table of the same file: GET /api/rows as CSV and
#             as NDJSON, and a search by a field's value that matches no row
#             (the whole table read), vs `cat FILE >/dev/null`, warm cache;
#             the exports also vs nginx sending their bytes as files (the
#             most a loopback connection carries to curl here); the
#             analyzer's peak resident memory above its memory before
#   data page GET /api/data-page?id=$DATA_PAGE: req/s with wrk -t1 -c16 and
#             p50 latency with wrk -t1 -c1 (kept alive), vs nginx serving the
#             same reply bytes as a static file (one worker, port 8082)
#   memory    resident memory (VmRSS) after start, with the file open and
#             after the census; a 256 MiB POST body to /api/open-db: resident
#             memory before/after and the peak (VmHWM) while it is received
#   idle      a fresh request with 500 idle kept-alive connections open vs
#             with none
#   hostile   the open of a 148 KiB file whose table entries share one long
#             index-meta chain (with /api/stats asked meanwhile), and a data
#             page whose rows take their versions from 1,632 tables
#   diff      GET /api/diff of two files of $DIFF_ROWS rows (orvik-mkdemo
#             --rows, and its changed copy with --changed) vs `cat` of both
#             files, warm cache; orvik-diff beside it; the analyzer's peak
#             resident memory during the comparison above its resident
#             memory before
#   browser   tests/browser/bench/*.bench.mjs, when present
#
# Everything runs in a private network namespace (unshare -n, as root), so
# ports 8081 and 8082 never collide with other servers on the machine.
# Installs what it needs (wrk, nginx-light, curl; Chromium and Node for the
# browser figures) with scripts/deps.sh. The 1 GiB file goes to a temporary
# directory under $TMPDIR (or /tmp) and is removed at the end.
#
# Settings (environment): ROWS (rows of the space report's and the rows
# export's file, 5000000; 0 skips both), ROUNDS (census and space rounds, 5), WEB_ROUNDS (wrk rounds,
# 5), DURATION (seconds per wrk run, 3), DATA_PAGE (183: the first data page
# of the demo's events table, a 19 KB reply; page 100 of this file is an
# index page), IDLE (500), BODY_MIB (256; 0 skips the request body),
# BROWSER=0 skips the browser figures, BUILD (the build directory,
# build-release).
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$here/build-release}"
ROUNDS="${ROUNDS:-5}"
WEB_ROUNDS="${WEB_ROUNDS:-5}"
DURATION="${DURATION:-3}"
DATA_PAGE="${DATA_PAGE:-183}"
IDLE="${IDLE:-500}"
BODY_MIB="${BODY_MIB:-256}"
BROWSER="${BROWSER:-1}"
ROWS="${ROWS:-5000000}"
DIFF_ROWS="${DIFF_ROWS:-4000000}"
PAGES=65536
PORT=8081
NGINX_PORT=8082
browser_benches=("$here"/tests/browser/bench/*.bench.mjs)
[[ -e "${browser_benches[0]}" ]] || browser_benches=()

# ---------------------------------------------------------------- set-up
# Outside the namespace, where the package registry can be reached.
if [[ "${ORVIK_BENCH_INSIDE:-0}" != 1 ]]; then
  deps=(--bench)
  ((${#browser_benches[@]})) && [[ "$BROWSER" == 1 ]] && deps+=(--test)
  bash "$here/scripts/deps.sh" "${deps[@]}"
  if ((${#browser_benches[@]})) && [[ "$BROWSER" == 1 ]]; then
    (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error)
  fi
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target orvik-analyzer orvik-mkdemo orvik-mkfixture bench-probe \
    orvik-space orvik-diff
  export ORVIK_BENCH_INSIDE=1 BUILD="$build"
  if unshare -n true 2>/dev/null; then
    exec unshare -n bash "$0" "$@"
  fi
  echo "note: cannot make a private network namespace (unshare -n needs root); using this one"
  for p in $PORT $NGINX_PORT; do
    if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$p/"; then
      echo "bench: port $p is in use here; run as root to measure in a private namespace" >&2
      exit 1
    fi
  done
  ORVIK_BENCH_NETNS=shared exec bash "$0" "$@"
fi

# ---------------------------------------------------------------- helpers
[[ "${ORVIK_BENCH_NETNS:-}" == shared ]] || ip link set lo up

# Median of the numbers given (mean of the middle two for an even count).
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1}
    END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
          else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }
ms_since() { calc "($EPOCHREALTIME - $1) * 1000"; }

# Display forms: milliseconds, a latency in ms shown in µs below 1 ms,
# kB as MiB, a count with thousands separators, a ratio.
fmt_ms() { awk -v v="$1" 'BEGIN { if (v < 1) printf "%.0f µs", v * 1000;
  else if (v < 10) printf "%.2f ms", v; else if (v < 100) printf "%.1f ms", v;
  else if (v < 10000) printf "%.0f ms", v; else printf "%.1f s", v / 1000 }'; }
fmt_mib() { awk -v v="$1" 'BEGIN { v /= 1024; printf (v < 100 ? "%.1f MiB" : "%.0f MiB"), v }'; }
fmt_count() { awk -v v="$1" 'BEGIN { v = sprintf("%.0f", v); s = "";
  while (length(v) > 3) { s = "," substr(v, length(v) - 2) s; v = substr(v, 1, length(v) - 3) }
  print v s }'; }
fmt_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) { print "–"; exit }
  r = a / b; if (r < 0.1) printf "%.3f×", r; else if (r < 10) printf "%.2f×", r;
  else printf "%.0f×", r }'; }

status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }

analyzer_pid="" nginx_pid="" dir=""
stop() {
  if [[ -n "$1" ]]; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
cleanup() {
  set +e
  stop "$analyzer_pid"
  stop "$nginx_pid"
  [[ -n "$dir" ]] && rm -rf "$dir"
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

alive() {
  kill -0 "$analyzer_pid" 2>/dev/null && return 0
  echo "bench: the analyzer exited; its log:" >&2
  tail -20 "$dir/analyzer.log" >&2
  exit 1
}

# Waits until a server answers on port $1.
wait_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  echo "bench: nothing answers on port $1" >&2
  exit 1
}

# Runs wrk and prints "REQ_PER_S P50_MS ERRORS" (errors: socket errors and
# replies other than 2xx/3xx, summed).
run_wrk() {
  local out
  out=$(wrk "$@")
  awk '
    function ms(s) { if (s ~ /us$/) return s * 0.001; if (s ~ /ms$/) return s + 0;
                     if (s ~ /m$/) return s * 60000; return s * 1000 }
    /^Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /Socket errors:/ { gsub(",", ""); err += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx/ { err += $NF }
    END { printf "%s %s %d\n", rps, (p50 == "" ? "nan" : p50), err }' <<<"$out"
}

# Starts nginx (one worker, port $NGINX_PORT, sendfile) serving the files
# of directory $1 as type $2; sets nginx_pid and nginx_base.
start_nginx() {
  local user_line=""
  [[ $(id -u) -eq 0 ]] && user_line="user root;"
  mkdir -p "$dir/nginx"
  cat >"$dir/nginx/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $dir/nginx/nginx.pid;
error_log $dir/nginx/error.log;
events { worker_connections 2048; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  keepalive_timeout 65;
  types { }
  default_type "$2";
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $1;
  }
}
EOF
  local nginx_bin
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  "$nginx_bin" -p "$dir/nginx" -c "$dir/nginx/nginx.conf" -e "$dir/nginx/error.log" \
    -g 'daemon off;' &
  nginx_pid=$!
  nginx_base="http://127.0.0.1:$NGINX_PORT"
  wait_port "$NGINX_PORT"
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }

# ---------------------------------------------------------------- the file
tmp="${TMPDIR:-/tmp}"
# The rows file: about 210 bytes a row, and its biggest table's exports
# (for nginx) about 120 more.
# The comparison's two files: as much again each.
need=$((PAGES * 16384 + ROWS * 330 + DIFF_ROWS * 420 + 512 * 1048576))
avail=$(df -P -B1 "$tmp" | awk 'NR == 2 { print $4 }')
if ((avail < need)); then
  echo "bench: skipped: $((avail >> 20)) MiB free in $tmp, the benchmark file needs $((need >> 20)) MiB"
  exit 0
fi
dir=$(mktemp -d "$tmp/orvik-bench.XXXXXX")
db="$dir/bench.db"

commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$here" status --porcelain 2>/dev/null | grep -q . && echo " (with uncommitted changes)" || true)
echo "Orvik Analyzer benchmark: commit $commit$dirty, Release build, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
  "network namespace: ${ORVIK_BENCH_NETNS:-private}"
echo

t0=$EPOCHREALTIME
"$build/orvik-mkdemo" --pages "$PAGES" "$db" >/dev/null
echo "wrote $db: $(stat -c %s "$db") bytes in $(fmt_ms "$(ms_since "$t0")")"

# ---------------------------------------------------------------- analyzer
(cd "$dir" && exec "$build/orvik-analyzer" >"$dir/analyzer.log" 2>&1) &
analyzer_pid=$!
base="http://127.0.0.1:$PORT"
wait_port "$PORT"
alive
rss_started=$(status_kb "$analyzer_pid" VmRSS)

opened=$(curl -s -X POST --data-binary "{\"p\":\"$db\"}" "$base/api/open-db")
if [[ "$opened" != *'"ok":true'* ]]; then
  echo "bench: the analyzer did not open $db: $opened" >&2
  exit 1
fi
rss_open=$(status_kb "$analyzer_pid" VmRSS)

# ---------------------------------------------------------------- census
# GET /api/check is timed only when it answers with JSON (an analyzer
# without it serves the page there).
check_type=$(curl -s -o /dev/null -w '%{content_type}' "$base/api/check")
have_check=0
[[ "$check_type" == application/json* ]] && have_check=1

# Times GET $1 with curl; sets got_bytes and got_ms.
timed_get() {
  local code secs
  read -r code got_bytes secs < <(curl -s -o /dev/null -w '%{http_code} %{size_download} %{time_total}\n' "$base$1")
  if [[ "$code" != 200 ]]; then
    echo "bench: GET $1 answered $code" >&2
    exit 1
  fi
  got_ms=$(calc "$secs * 1000")
}

echo
echo "census of $PAGES pages, warm cache, $ROUNDS rounds (ms):"
cat "$db" >/dev/null
cat "$db" >/dev/null
timed_get /api/pages
((have_check)) && timed_get /api/check
cat_ms=() census_ms=() check_ms=()
for r in $(seq "$ROUNDS"); do
  t0=$EPOCHREALTIME
  cat "$db" >/dev/null
  cat_ms+=("$(ms_since "$t0")")
  timed_get /api/pages
  census_bytes=$got_bytes
  census_ms+=("$got_ms")
  line="  round $r: cat ${cat_ms[-1]}, /api/pages $got_ms"
  if ((have_check)); then
    timed_get /api/check
    check_bytes=$got_bytes
    check_ms+=("$got_ms")
    line+=", /api/check $got_ms"
  fi
  echo "$line"
done
alive
rss_census=$(status_kb "$analyzer_pid" VmRSS)
hwm_census=$(status_kb "$analyzer_pid" VmHWM)
cat_med=$(median "${cat_ms[@]}")
census_med=$(median "${census_ms[@]}")
row "census \`GET /api/pages\`, end to end ($(fmt_count "$census_bytes") bytes of JSON)" \
  "$(fmt_ms "$census_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
  "$(fmt_ratio "$census_med" "$cat_med")" "≤ 0.4×"
if ((have_check)); then
  check_med=$(median "${check_ms[@]}")
  row "integrity check \`GET /api/check\`, end to end ($(fmt_count "$check_bytes") bytes)" \
    "$(fmt_ms "$check_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$check_med" "$cat_med")" ""
else
  echo "  /api/check: not in this analyzer, skipped"
fi

# ---------------------------------------------------------------- space report
# The analyzer's peak is reset before each report where the kernel allows it
# (clear_refs 5); the tool's peak is its VmHWM as GNU time reports it.
space_report() {
  if ((ROWS == 0)); then
    echo
    echo "space report: skipped (ROWS=0)"
    return
  fi
  local rows_db="$dir/rows.db" t0 r line
  echo
  t0=$EPOCHREALTIME
  "$build/orvik-mkdemo" --rows "$ROWS" "$rows_db" >/dev/null
  echo "wrote $rows_db: $(stat -c %s "$rows_db") bytes, about $(fmt_count "$ROWS") rows, in" \
    "$(fmt_ms "$(ms_since "$t0")")"
  opened=$(curl -s -X POST --data-binary "{\"p\":\"$rows_db\"}" "$base/api/open-db")
  if [[ "$opened" != *'"ok":true'* ]]; then
    echo "bench: the analyzer did not open $rows_db: $opened" >&2
    exit 1
  fi
  local timer=""
  [[ -x /usr/bin/time ]] && timer=/usr/bin/time
  local tool_idle_kb=0
  [[ -n "$timer" ]] && tool_idle_kb=$("$timer" -f %M "$build/orvik-space" --version 2>&1 >/dev/null | tail -1)
  echo "space report of $rows_db, warm cache, $ROUNDS rounds (ms):"
  cat "$rows_db" >/dev/null
  cat "$rows_db" >/dev/null
  timed_get /api/space
  local cat_ms=() api_ms=() tool_ms=() api_extra=() tool_extra=() hwm_reset=0 before after
  for r in $(seq "$ROUNDS"); do
    t0=$EPOCHREALTIME
    cat "$rows_db" >/dev/null
    cat_ms+=("$(ms_since "$t0")")
    echo 5 2>/dev/null >"/proc/$analyzer_pid/clear_refs" && hwm_reset=1
    before=$(status_kb "$analyzer_pid" VmRSS)
    timed_get /api/space
    space_bytes=$got_bytes
    api_ms+=("$got_ms")
    after=$(status_kb "$analyzer_pid" VmHWM)
    api_extra+=("$((after - before))")
    t0=$EPOCHREALTIME
    if [[ -n "$timer" ]]; then
      local tool_kb
      tool_kb=$("$timer" -f %M "$build/orvik-space" --json "$rows_db" 2>&1 >/dev/null | tail -1)
      tool_extra+=("$((tool_kb - tool_idle_kb))")
    else
      "$build/orvik-space" --json "$rows_db" >/dev/null
    fi
    tool_ms+=("$(ms_since "$t0")")
    line="  round $r: cat ${cat_ms[-1]}, /api/space ${api_ms[-1]}, orvik-space ${tool_ms[-1]}"
    echo "$line"
  done
  alive
  local cat_med api_med tool_med
  cat_med=$(median "${cat_ms[@]}") api_med=$(median "${api_ms[@]}") tool_med=$(median "${tool_ms[@]}")
  row "space report \`GET /api/space\`, end to end, $(fmt_count "$ROWS") rows ($(fmt_count "$space_bytes") bytes)" \
    "$(fmt_ms "$api_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$api_med" "$cat_med")" "≤ 1×"
  row "space report \`orvik-space --json\`, $(fmt_count "$ROWS") rows" \
    "$(fmt_ms "$tool_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$tool_med" "$cat_med")" "≤ 1×"
  local note=""
  ((hwm_reset)) || note=" (peak not reset: includes earlier work)"
  row "space report: analyzer's peak memory above its resident memory before$note" \
    "$(fmt_mib "$(median "${api_extra[@]}")")" "" "" "≤ 32 MiB"
  if [[ -n "$timer" ]]; then
    row "space report: \`orvik-space\` peak memory above its own reading no file" \
      "$(fmt_mib "$(median "${tool_extra[@]}")")" "" "" "≤ 32 MiB"
  fi
  # The census's file again, for what follows.
  curl -s -o /dev/null -X POST --data-binary "{\"p\":\"$db\"}" "$base/api/open-db"
}
space_report

# ---------------------------------------------------------------- rows export
# The biggest table of the rows file (the space report's, written there):
# GET /api/rows as CSV and as NDJSON, and a search by a text field's value
# that reads the whole table, vs `cat` of the file, warm cache; the
# analyzer's peak resident memory during each above its resident memory
# before (the peak reset first where the kernel allows it).
rows_export() {
  if ((ROWS == 0)); then
    echo
    echo "rows export: skipped (ROWS=0)"
    return
  fi
  local rows_db="$dir/rows.db" t0 r
  [[ -f "$rows_db" ]] || "$build/orvik-mkdemo" --rows "$ROWS" "$rows_db" >/dev/null
  opened=$(curl -s -X POST --data-binary "{\"p\":\"$rows_db\"}" "$base/api/open-db")
  if [[ "$opened" != *'"ok":true'* ]]; then
    echo "bench: the analyzer did not open $rows_db: $opened" >&2
    exit 1
  fi
  # The table with the most rows, and its last text field that is not dropped.
  local big field
  read -r big field < <(curl -s "$base/api/tables" | python3 -c '
import json, sys
tables = json.load(sys.stdin)
t = max(tables, key=lambda t: int(t["rowN"]))
text = [f["name"] for f in t["masterFields"] or [] if not f["dropped"] and f["type"] >= 5]
print(t["name"], text[-1] if text else "pk")')
  local search="/api/rows?tb=$big&f=$field&eq=no-such-value"
  echo
  echo "rows export of table $big of $rows_db, warm cache, $ROUNDS rounds (ms; peak memory above before, kB):"
  cat "$rows_db" >/dev/null
  # The same bytes from nginx, a plain server sending files: what a
  # connection of this machine carries to curl at the most.
  mkdir -p "$dir/export"
  curl -s -o "$dir/export/rows.csv" "$base/api/rows?tb=$big&fmt=csv"
  curl -s -o "$dir/export/rows.ndjson" "$base/api/rows?tb=$big"
  start_nginx "$dir/export" application/octet-stream
  local cat_ms=() csv_ms=() nd_ms=() find_ms=() extra=() hwm_reset=0 before path kind
  local csv_bytes nd_bytes nginx_csv_ms=() nginx_nd_ms=() secs
  for r in $(seq "$ROUNDS"); do
    t0=$EPOCHREALTIME
    cat "$rows_db" >/dev/null
    cat_ms+=("$(ms_since "$t0")")
    line="  round $r: cat ${cat_ms[-1]}"
    for kind in csv ndjson; do
      secs=$(curl -s -o /dev/null -w '%{time_total}' "$nginx_base/rows.$kind")
      case $kind in
        csv) nginx_csv_ms+=("$(calc "$secs * 1000")") ;;
        ndjson) nginx_nd_ms+=("$(calc "$secs * 1000")") ;;
      esac
    done
    line+=", nginx csv ${nginx_csv_ms[-1]}, nginx ndjson ${nginx_nd_ms[-1]}"
    for kind in csv ndjson find; do
      case $kind in
        csv) path="/api/rows?tb=$big&fmt=csv" ;;
        ndjson) path="/api/rows?tb=$big" ;;
        find) path="$search" ;;
      esac
      echo 5 2>/dev/null >"/proc/$analyzer_pid/clear_refs" && hwm_reset=1
      before=$(status_kb "$analyzer_pid" VmRSS)
      timed_get "$path"
      extra+=("$(($(status_kb "$analyzer_pid" VmHWM) - before))")
      case $kind in
        csv) csv_ms+=("$got_ms") csv_bytes=$got_bytes ;;
        ndjson) nd_ms+=("$got_ms") nd_bytes=$got_bytes ;;
        find) find_ms+=("$got_ms") ;;
      esac
      line+=", $kind $got_ms (+${extra[-1]})"
    done
    echo "$line"
  done
  alive
  local cat_med csv_med nd_med find_med note=""
  cat_med=$(median "${cat_ms[@]}") csv_med=$(median "${csv_ms[@]}")
  nd_med=$(median "${nd_ms[@]}") find_med=$(median "${find_ms[@]}")
  row "rows export \`GET /api/rows?fmt=csv\` of $big ($(fmt_count "$csv_bytes") bytes)" \
    "$(fmt_ms "$csv_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$csv_med" "$cat_med")" "≤ 1.5×"
  row "rows export \`GET /api/rows\` (NDJSON) of $big ($(fmt_count "$nd_bytes") bytes)" \
    "$(fmt_ms "$nd_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$nd_med" "$cat_med")" "≤ 2×"
  local nginx_csv_med nginx_nd_med
  nginx_csv_med=$(median "${nginx_csv_ms[@]}") nginx_nd_med=$(median "${nginx_nd_ms[@]}")
  row "the same CSV export against nginx sending its bytes as a file" \
    "$(fmt_ms "$csv_med")" "nginx $(fmt_ms "$nginx_csv_med")" \
    "$(fmt_ratio "$csv_med" "$nginx_csv_med")" ""
  row "the same NDJSON export against nginx sending its bytes as a file" \
    "$(fmt_ms "$nd_med")" "nginx $(fmt_ms "$nginx_nd_med")" \
    "$(fmt_ratio "$nd_med" "$nginx_nd_med")" ""
  row "row search \`f=$field&eq=...\` over $big (no row matches: the whole table read)" \
    "$(fmt_ms "$find_med")" "\`cat\` of the file $(fmt_ms "$cat_med")" \
    "$(fmt_ratio "$find_med" "$cat_med")" "≤ 1×"
  ((hwm_reset)) || note=" (peak not reset: includes earlier work)"
  local most
  most=$(printf '%s\n' "${extra[@]}" | sort -g | tail -1)
  row "rows export and search: analyzer's peak memory above its resident memory before, the most of all runs$note" \
    "$(fmt_mib "$most")" "" "" "≤ 16 MiB"
  stop "$nginx_pid"
  nginx_pid=""
  rm -rf "$dir/export"
  curl -s -o /dev/null -X POST --data-binary "{\"p\":\"$db\"}" "$base/api/open-db"
  rm -f "$rows_db"
}
rows_export

# ---------------------------------------------------------------- data page
page_path="/api/data-page?id=$DATA_PAGE"
mkdir -p "$dir/www"
headers=$(curl -s -D - -o "$dir/www/page.json" "$base$page_path")
if [[ "$(head -c 6 "$dir/www/page.json")" != '{"id":' ]]; then
  echo "bench: $page_path is not a data page: $(head -c 100 "$dir/www/page.json")" >&2
  exit 1
fi
content_type=$(awk -F': ' 'tolower($1) == "content-type" { sub(/\r$/, "", $2); print $2 }' <<<"$headers")
start_nginx "$dir/www" "$content_type"
if ! curl -s "$nginx_base/page.json" | cmp -s - "$dir/www/page.json"; then
  echo "bench: nginx does not serve the same bytes" >&2
  exit 1
fi
page_bytes=$(stat -c %s "$dir/www/page.json")

echo
echo "data page $page_path ($(fmt_count "$page_bytes") bytes, $content_type), nginx serving the"
echo "same bytes; wrk -t1, ${DURATION} s per run, $WEB_ROUNDS rounds (req/s at -c16, p50 ms at -c1):"
a_rps=() n_rps=() a_p50=() n_p50=() a_err=0
for r in $(seq "$WEB_ROUNDS"); do
  read -r ar _ ae <<<"$(run_wrk -t1 -c16 -d"${DURATION}s" "$base$page_path")"
  read -r nr _ _ <<<"$(run_wrk -t1 -c16 -d"${DURATION}s" "$nginx_base/page.json")"
  read -r _ al ae1 <<<"$(run_wrk -t1 -c1 -d"${DURATION}s" --latency "$base$page_path")"
  read -r _ nl _ <<<"$(run_wrk -t1 -c1 -d"${DURATION}s" --latency "$nginx_base/page.json")"
  a_rps+=("$ar") n_rps+=("$nr") a_p50+=("$al") n_p50+=("$nl")
  a_err=$((a_err + ae + ae1))
  echo "  round $r: analyzer $ar req/s, p50 $al; nginx $nr req/s, p50 $nl"
done
alive
((a_err)) && echo "  analyzer: $a_err socket errors or error replies during the wrk runs"
a_rps_med=$(median "${a_rps[@]}") n_rps_med=$(median "${n_rps[@]}")
a_p50_med=$(median "${a_p50[@]}") n_p50_med=$(median "${n_p50[@]}")
row "data page, wrk -t1 -c16" "$(fmt_count "$a_rps_med") req/s" \
  "nginx $(fmt_count "$n_rps_med") req/s" "$(fmt_ratio "$a_rps_med" "$n_rps_med")" "≥ 0.5×"
row "data page, latency p50, kept alive, -c1" "$(fmt_ms "$a_p50_med")" \
  "nginx $(fmt_ms "$n_p50_med")" "$(fmt_ratio "$a_p50_med" "$n_p50_med")" "≤ 2×"
rss_load=$(status_kb "$analyzer_pid" VmRSS)

# ---------------------------------------------------------------- memory
row "resident memory, started, no file open" "$(fmt_mib "$rss_started")" "" "" "≤ 10 MiB"
row "resident memory, 1 GiB file open" "$(fmt_mib "$rss_open")" "" "" "≤ 10 MiB"
row "resident memory, after the census" "$(fmt_mib "$rss_census")" \
  "peak so far $(fmt_mib "$hwm_census")" "" ""
row "resident memory, after the wrk runs" "$(fmt_mib "$rss_load")" "" "" ""

# ---------------------------------------------------------------- idle
# The request without idle connections is timed before and after the one
# with them, and the median taken of both.
echo
echo "a fresh request for $page_path, with none and with $IDLE idle kept-alive connections:"
fresh_times() {
  "$build/bench-probe" idle "$PORT" "$1" "$page_path" 9 "$analyzer_pid" | tr '=' ' ' |
    awk '{ print $2, $4, $6 }'
}
read -r _ none1 _ <<<"$(fresh_times 0)"
read -r answered with rss_idle <<<"$(fresh_times "$IDLE")"
read -r _ none2 _ <<<"$(fresh_times 0)"
alive
echo "  none open: $none1,$none2 ms"
echo "  $IDLE open ($answered of them answered): $with ms; resident memory meanwhile $(fmt_mib "$rss_idle")"
failed=""
[[ ",$with," == *,-1,* ]] && failed=", some failed or took over 30 s"
none_med=$(median ${none1//,/ } ${none2//,/ }) with_med=$(median ${with//,/ })
row "fresh request with $IDLE idle kept-alive connections open ($answered answered)" \
  "$(fmt_ms "$with_med")$failed" "none open $(fmt_ms "$none_med")" \
  "$(fmt_ratio "$with_med" "$none_med")" "≤ 100 ms"
row "resident memory with the $IDLE idle connections open" "$(fmt_mib "$rss_idle")" "" "" ""

# ---------------------------------------------------------------- small hostile files
# Files of a few pages that describe far more (orvik-mkfixture): one whose
# 190 table entries all name one index-meta chain of 7 x 272 descriptors
# (opened while another client asks for /api/stats), and a data page whose
# rows take their version from among 1,632 tables of 240 versions.
echo
echo "small hostile files, $ROUNDS rounds:"
"$build/orvik-mkfixture" shared-index-chain "$dir/chain.db" >/dev/null
versions_page=$("$build/orvik-mkfixture" many-versions "$dir/versions.db" | tr -dc 0-9)
open_ms=() stats_ms=() vpage_ms=()
for ((r = 1; r <= ROUNDS; r++)); do
  start=$EPOCHREALTIME
  curl -s -o /dev/null -X POST --data-binary "{\"p\":\"$dir/chain.db\"}" "$base/api/open-db" &
  opener=$!
  sleep 0.02
  timed_get /api/stats
  stats_ms+=("$got_ms")
  wait "$opener"
  open_ms+=("$(ms_since "$start")")
  curl -s -o /dev/null -X POST --data-binary "{\"p\":\"$dir/versions.db\"}" "$base/api/open-db"
  timed_get "/api/data-page?id=$versions_page"
  vpage_ms+=("$got_ms")
done
alive
open_med=$(median "${open_ms[@]}") stats_med=$(median "${stats_ms[@]}")
vpage_med=$(median "${vpage_ms[@]}")
echo "  open $open_med ms, /api/stats during it $stats_med ms, version-scan data page $vpage_med ms"
row "open of a $(( $(stat -c %s "$dir/chain.db") / 1024 )) KiB file: 190 table entries sharing an index-meta chain of 7 × 272 descriptors" \
  "$(fmt_ms "$open_med")" "\`/api/stats\` meanwhile $(fmt_ms "$stats_med")" "" "well under 1 s"
row "data page of 1,100 rows, versions looked up among 1,632 tables × 240 versions" \
  "$(fmt_ms "$vpage_med")" "" "" "well under 1 s"

# ---------------------------------------------------------------- comparison
# Two files of DIFF_ROWS rows, the second the changed copy of the first; the
# analyzer opens the first and compares it with the second. The analyzer's
# peak is reset before each comparison where the kernel allows it
# (clear_refs 5); orvik-diff's peak is its VmHWM as GNU time reports it,
# above its own with no file read.
if ((DIFF_ROWS > 0)); then
  echo
  t0=$EPOCHREALTIME
  "$build/orvik-mkdemo" --rows "$DIFF_ROWS" "$dir/rows-a.db" >/dev/null
  "$build/orvik-mkdemo" --rows "$DIFF_ROWS" --changed "$dir/rows-b.db" >"$dir/changed.txt"
  diff_bytes=$(( $(stat -c %s "$dir/rows-a.db") + $(stat -c %s "$dir/rows-b.db") ))
  echo "wrote rows-a.db and its changed copy rows-b.db ($(fmt_count "$diff_bytes") bytes) in $(fmt_ms "$(ms_since "$t0")")"
  sed -n '/^changed from/,$p' "$dir/changed.txt" | sed 's/^/  /'
  echo "comparison of the two, warm cache, $ROUNDS rounds (ms):"
  curl -s -o /dev/null -X POST --data-binary "{\"p\":\"$dir/rows-a.db\"}" "$base/api/open-db"
  cat "$dir/rows-a.db" "$dir/rows-b.db" >/dev/null
  timed_get "/api/diff?with=$dir/rows-b.db"
  timer=""
  [[ -x /usr/bin/time ]] && timer=/usr/bin/time
  diff_idle_kb=0
  [[ -n "$timer" ]] && diff_idle_kb=$("$timer" -f %M "$build/orvik-diff" --version 2>&1 >/dev/null | tail -1)
  pair_cat_ms=() diff_ms=() tool_ms=() diff_extra=() tool_extra=() hwm_reset=0
  for r in $(seq "$ROUNDS"); do
    t0=$EPOCHREALTIME
    cat "$dir/rows-a.db" "$dir/rows-b.db" >/dev/null
    pair_cat_ms+=("$(ms_since "$t0")")
    echo 5 2>/dev/null >"/proc/$analyzer_pid/clear_refs" && hwm_reset=1
    before=$(status_kb "$analyzer_pid" VmRSS)
    timed_get "/api/diff?with=$dir/rows-b.db"
    diff_reply=$got_bytes
    diff_ms+=("$got_ms")
    diff_extra+=("$(($(status_kb "$analyzer_pid" VmHWM) - before))")
    t0=$EPOCHREALTIME
    if [[ -n "$timer" ]]; then
      # orvik-diff exits 1: the files differ.
      tool_kb=$({ "$timer" -f %M "$build/orvik-diff" "$dir/rows-a.db" "$dir/rows-b.db" 2>&1 >"$dir/diff.txt" || true; } | tail -1)
      tool_extra+=("$((tool_kb - diff_idle_kb))")
    else
      "$build/orvik-diff" "$dir/rows-a.db" "$dir/rows-b.db" >"$dir/diff.txt" || true
    fi
    tool_ms+=("$(ms_since "$t0")")
    echo "  round $r: cat of both ${pair_cat_ms[-1]}, /api/diff ${diff_ms[-1]}, orvik-diff ${tool_ms[-1]}"
  done
  alive
  sed 's/^/  /' "$dir/diff.txt"
  pair_cat_med=$(median "${pair_cat_ms[@]}") diff_med=$(median "${diff_ms[@]}") tool_med=$(median "${tool_ms[@]}")
  row "comparison \`GET /api/diff\` of two files of $(fmt_count "$DIFF_ROWS") rows, one the changed copy of the other ($(fmt_count "$diff_reply") bytes)" \
    "$(fmt_ms "$diff_med")" "\`cat\` of both files $(fmt_ms "$pair_cat_med")" \
    "$(fmt_ratio "$diff_med" "$pair_cat_med")" "≤ 2×"
  row "the same comparison by \`orvik-diff\`" "$(fmt_ms "$tool_med")" \
    "\`cat\` of both files $(fmt_ms "$pair_cat_med")" "$(fmt_ratio "$tool_med" "$pair_cat_med")" "≤ 2×"
  note=""
  ((hwm_reset)) || note=" (peak not reset: includes earlier work)"
  row "comparison: analyzer's peak memory above its resident memory before$note" \
    "$(fmt_mib "$(median "${diff_extra[@]}")")" "" "" "≤ 256 MiB"
  if [[ -n "$timer" ]]; then
    row "comparison: \`orvik-diff\` peak memory above its own reading no file" \
      "$(fmt_mib "$(median "${tool_extra[@]}")")" "" "" "≤ 256 MiB"
  fi
  rm -f "$dir/rows-a.db" "$dir/rows-b.db"
fi

# ---------------------------------------------------------------- request body
# The peak is reset first where the kernel allows it (clear_refs 5), so
# VmHWM afterwards is the peak while the body was received.
if ((BODY_MIB > 0)); then
  echo
  echo "a $BODY_MIB MiB POST body to /api/open-db:"
  hwm_reset=0
  echo 5 2>/dev/null >"/proc/$analyzer_pid/clear_refs" && hwm_reset=1
  rss_before=$(status_kb "$analyzer_pid" VmRSS)
  hwm_before=$(status_kb "$analyzer_pid" VmHWM)
  post=$("$build/bench-probe" post "$PORT" /api/open-db $((BODY_MIB << 20)))
  alive
  rss_after=$(status_kb "$analyzer_pid" VmRSS)
  hwm_after=$(status_kb "$analyzer_pid" VmHWM)
  read -r status ms < <(tr "=" " " <<<"$post" | awk '{ print $2, $6 }')
  echo "  $post; resident $(fmt_mib "$rss_before") before, $(fmt_mib "$rss_after") after," \
    "peak $(fmt_mib "$hwm_after")$( ((hwm_reset)) || echo " (peak not reset: includes earlier work)")"
  peak_note="peak $(fmt_mib "$hwm_after")"
  ((hwm_reset)) || peak_note="peak $(fmt_mib "$hwm_before") → $(fmt_mib "$hwm_after")"
  row "a $BODY_MIB MiB POST body to \`/api/open-db\`: resident before → after" \
    "$(fmt_mib "$rss_before") → $(fmt_mib "$rss_after")" \
    "$peak_note while receiving; reply $status after $(fmt_ms "$ms")" "" "a few MiB"
fi

stop "$nginx_pid"
nginx_pid=""
stop "$analyzer_pid"
analyzer_pid=""

# ---------------------------------------------------------------- browser
echo
if ((${#browser_benches[@]} == 0)); then
  echo "browser figures: no tests/browser/bench/*.bench.mjs, skipped"
elif [[ "$BROWSER" != 1 ]]; then
  echo "browser figures: skipped (BROWSER=$BROWSER)"
else
  echo "browser figures (${browser_benches[*]#"$here/tests/browser/"}):"
  (cd "$here/tests/browser" && ORVIK_BUILD="$build" ORVIK_BENCH_DB="$db" \
    node --test --test-concurrency=1 "${browser_benches[@]}") || echo "  (browser benchmark failed)"
fi

# ---------------------------------------------------------------- table
echo
echo "medians; ratio = analyzer / reference; goal = the target figure"
echo
echo "| | analyzer | reference | ratio | goal |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
