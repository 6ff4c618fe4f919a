#!/bin/sh
# wine_prefix.sh PREFIX up [PROGRAM.exe=VERSION...] | PREFIX down
# up: creates the build's Wine prefix (once; some seconds) and keeps its
# server running, so that test programs started in parallel share one server
# instead of racing to create the prefix; each PROGRAM.exe named is told it
# runs on that Windows version (win95, win98, ...).
# down: stops the server and whatever still runs in the prefix.
set -eu
prefix=$1
action=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
unset DISPLAY || true
if [ "$action" = down ]; then
  wineserver -k 2>/dev/null || true
  exit 0
fi
mkdir -p "$prefix"
# Kept up a minute past the last program, should the cleanup test not run.
wineserver -p60 </dev/null >/dev/null 2>&1
# No display, and no offer to fetch the .NET and HTML runtimes (a dialog).
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
for pair in "$@"; do
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\${pair%%=*}" /v Version /d "${pair#*=}" /f \
    </dev/null >/dev/null 2>&1
done
