#!/usr/bin/env bash
# Builds the analyzer, writes the demo database demo.db into the working
# directory and serves the analyzer on http://localhost:8081.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build-release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$here/build-release" -j2 --target orvik-analyzer orvik-mkdemo
"$here/build-release/orvik-mkdemo" demo.db
exec "$here/build-release/orvik-analyzer"
