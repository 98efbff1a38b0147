#!/usr/bin/env bash
# Runs every command of the README and the guides as written, the slow ones too (they
# build everything and run the whole suite in a fresh copy of the repository, about as
# long as the suite itself). ctest's guide_commands runs all but the slow ones.
#
#   scripts/checkGuides.sh [work folder]     (default: a new folder under /tmp)
# Builds use at most VX_JOBS parallel jobs (default 6).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d "${TMPDIR:-/tmp}/vx guides.XXXXXX")}
exec python3 "$here/tests/guides/guideCommands.py" --source "$here" --work "$work" --jobs "${VX_JOBS:-6}" --all
