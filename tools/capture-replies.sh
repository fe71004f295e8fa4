#!/usr/bin/env bash
# Saves the analyzer's replies (status, headers but Date, body) to many GET
# requests over the demo, the damaged demo and the odd fixtures, one file a
# request, so that two builds can be compared with diff -r.
#
#   tools/capture-replies.sh BUILD_DIR OUT_DIR
#
# The analyzer listens on port 8081: run this in a network namespace of its
# own (unshare -n bash -c 'ip link set lo up && tools/capture-replies.sh ...').
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: tools/capture-replies.sh BUILD_DIR OUT_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
# The databases lie in a folder of a fixed name, the analyzer's working
# directory, so that the directory listings come out the same in every run;
# everything else goes to a folder of its own.
work=/tmp/orvik-capture-replies
scratch=$(mktemp -d)
rm -rf "$work"
mkdir -p "$work"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work" "$scratch"' EXIT

"$build/orvik-mkdemo" "$work/demo.db" >/dev/null
"$build/orvik-mkdemo" --damaged "$work/damaged.db" >/dev/null
fixtures=(hostile no-tables corners shared-index-chain many-versions many-orphans)
for f in "${fixtures[@]}"; do "$build/orvik-mkfixture" "$f" "$work/$f.db" >/dev/null; done

cd "$work"
TZ=UTC "$build/orvik-analyzer" >"$scratch/banner.txt" 2>"$scratch/log.txt" &
server=$!
for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:8081/api/stats && break; sleep 0.1; done

base=http://127.0.0.1:8081
# Requests are queued with `get NAME PATH` and sent by `fetch` through one
# curl process; each reply is saved as NAME in the current directory.
queue=()
get() { queue+=("$1" "$2"); }
fetch() {
  local config=$scratch/curl.config
  : >"$config"
  for ((i = 0; i < ${#queue[@]}; i += 2)); do
    printf 'url = "%s%s"\noutput = "%s/%s"\n' "$base" "${queue[i + 1]}" "$dir" "${queue[i]}" >>"$config"
  done
  curl -s -i -K "$config" || true
  for ((i = 0; i < ${#queue[@]}; i += 2)); do sed -i -e '/^Date: /d' "$dir/${queue[i]}"; done
  queue=()
}

dir=$out/none
mkdir -p "$dir"
get home /
get stats /api/stats
get tables /api/tables
get check /api/check
get pages-bin "/api/pages?fmt=bin"
get list-dir "/api/list-dir"
get list-dir-dot "/api/list-dir?path=."
get list-dir-missing "/api/list-dir?path=nowhere"
get static-root /s/
get static-demo /s/demo.db
get static-missing /s/nowhere
get redirect "/api//stats"
fetch

for db in demo damaged "${fixtures[@]}"; do
  dir=$out/$db
  mkdir -p "$dir"
  curl -s -i -X POST --data "{\"p\":\"$db.db\"}" "$base/api/open-db" | sed -e '/^Date: /d' >"$dir/open"
  for route in stats tables header "header?times=1" free-pages pages "pages?fmt=bin" check \
    "check?scope=file" "check?owners=runs"; do
    get "${route//[\/?=&]/_}" "/api/$route"
  done
  total=$(curl -s "$base/api/pages" | jq '.total')
  last=$((total < 120 ? total + 1 : 120))
  mapfile -t names < <(curl -s "$base/api/tables" | jq -r '(. // [])[:4][] | .name | @uri')
  for n in "${names[@]}"; do get "table_$n" "/api/table/$n"; done
  get table_missing /api/table/nothing
  # Whole-file replies: the space report, every table's rows (both formats,
  # salvage), the dropped tables, and the comparison with the demo.
  get space /api/space
  get dropped /api/dropped
  for ((k = 0; k < ${#names[@]}; k++)); do
    n=${names[$k]}
    get "rows_tb$k" "/api/rows?tb=$n"
    get "rows_csv_tb$k" "/api/rows?tb=$n&fmt=csv&salvage=1"
    get "diff_rows_tb$k" "/api/diff-rows?with=demo.db&tb=$n"
  done
  get diff "/api/diff?with=demo.db"
  for ((id = 0; id <= last; id++)); do
    get "bytes_$id" "/api/page-bytes?id=$id"
    get "data_$id" "/api/data-page?id=$id"
    get "heap_$id" "/api/heap-chain?id=$id"
    for t in 1 2 3 4 5 6; do
      get "index_${id}_$t" "/api/index-page?id=$id&t=$t"
      get "bytes_${id}_$t" "/api/page-bytes?id=$id&t=$t"
    done
    get "btree_$id" "/api/btree?id=$id&t=2"
    for pk in 1 2 7 100 5000; do get "pk_${id}_$pk" "/api/find-pk?root=$id&pk=$pk"; done
    for ((k = 0; k < ${#names[@]}; k++)); do
      n=${names[$k]}
      get "data_${id}_tb$k" "/api/data-page?id=$id&tb=$n"
      get "fields_${id}_tb$k" "/api/data-page?id=$id&tb=$n&fields=1"
      get "bytes_${id}_tb$k" "/api/page-bytes?id=$id&tb=$n"
    done
  done
  fetch
done
cp "$scratch/banner.txt" "$out/banner.txt"
