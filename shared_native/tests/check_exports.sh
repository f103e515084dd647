#!/usr/bin/env bash
# The core library must export vyk_entry and nothing else.
set -euo pipefail
lib=$1
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
if [[ "$exported" != "vyk_entry" ]]; then
  echo "unexpected exports in $lib:"
  echo "$exported" | head -50
  exit 1
fi
echo "only vyk_entry is exported"
