#!/usr/bin/env bash
# scripts/run with a simulated field or simulated meters, in a copy of the tree whose build, setup and programs are
# stubs: the demo gets the development firmware folder the development machine values name; a normal close ends
# with the program's status 0, stops the demo and leaves no named pipe, whether the demo is still serving when the
# program ends or ended before it.
#   RunCleanupTest.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: RunCleanupTest.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A stub executable at path with the given body.
stub() {
  mkdir -p "$(dirname "$1")"
  printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"
  chmod +x "$1"
}

# One run: program, its switch, the demo's path, the lines it prints (as the script reads them) and whether the
# demo keeps serving until it is stopped.
check() {
  local program=$1 switch=$2 demo=$3 lines=$4 serving=$5
  local tree=$work/$program-$serving
  mkdir -p "$tree/scripts" "$tree/tmp" "$tree/bin"
  cp "$source_dir/scripts/run" "$tree/scripts/run"
  stub "$tree/scripts/setup" 'exit 0'
  stub "$tree/bin/cmake" 'exit 0'
  # The program ends normally; with a demo that ends at once, only after the demo is gone.
  local program_body='exit 0'
  [ "$serving" = already-ended ] && program_body="tail --pid=\"\$(cat '$tree/demo.pid')\" -f /dev/null; exit 0"
  stub "$tree/build/$program/$program" "$program_body"
  # The demo prints its lines, records its process id, then serves until a signal or ends at once.
  local wait=
  [ "$serving" = still-serving ] && wait='exec sleep 600'
  stub "$tree/build/tests/$demo" "echo \$\$ >'$tree/demo.pid'; echo \"\$*\" >'$tree/demo.args'; printf '$lines'; $wait"
  local status=0
  PATH=$tree/bin:$PATH TMPDIR=$tree/tmp QT_QPA_PLATFORM=offscreen HOME=$tree \
    timeout 60 "$tree/scripts/run" "$program" "$switch" >"$tree/out" 2>&1 </dev/null || status=$?
  [ "$status" = 0 ] || fail "$program, demo $serving: ended with status $status: $(cat "$tree/out")"
  [ -z "$(ls -A "$tree/tmp")" ] || fail "$program, demo $serving: left $(ls -A "$tree/tmp")"
  # The development firmware folder, named in the development machine values and handed to the demo.
  local name=${program^} folder=$tree/build/devconfig-$program/firmware
  grep -qx "FirmwareDir=$folder" "$tree/build/devconfig-$program/Software/Tevra/$name.ini" 2>/dev/null \
    || fail "$program: no development firmware folder in the development machine values"
  grep -q -- "--firmware-dir $folder\$" "$tree/demo.args" 2>/dev/null \
    || fail "$program: the demo was not given the development firmware folder: $(cat "$tree/demo.args")"
  local pid
  pid=$(cat "$tree/demo.pid" 2>/dev/null)
  if [ -z "$pid" ]; then
    fail "$program: the demo never ran"
  elif ! timeout 30 tail --pid="$pid" -f /dev/null; then
    # A signalled demo ends a moment after the script's kill returned: wait for it, bounded.
    kill "$pid"
    fail "$program, demo $serving: the demo still runs"
  fi
}

for serving in still-serving already-ended; do
  check pelorn --simulated-meters pelorn/tools/pelorn_meters_demo '/dev/pts/98\n/dev/pts/99\n127.0.0.1:1502\n' \
    "$serving"
  check dravik --simulated-field dravik/tools/modulebus_demo '/dev/pts/98\n' "$serving"
done
[ "$failures" = 0 ] && echo "scripts/run: every close clean"
exit $((failures > 0))
