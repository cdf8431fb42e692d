#!/usr/bin/env bash
# npm ci in the page's folder, skipped when node_modules was installed from
# this very package-lock.json (its SHA-256 is kept in node_modules), so more
# build trees of one checkout and fresh build folders install only once.
# Usage: npm_ci.sh <npm> <ui folder>
set -euo pipefail
npm=$1
cd "$2"
summe=$(sha256sum package-lock.json | cut -d' ' -f1)
marke=node_modules/.kv-lock-sha256
if [ -f "$marke" ] && [ "$(cat "$marke")" = "$summe" ]; then
  exit 0
fi
"$npm" ci --no-audit --no-fund --loglevel=error
echo "$summe" > "$marke"
