#!/usr/bin/env bash
# scripts/wine-run tries a program again only when wine itself failed, never
# when the program did. A stand-in for wine64 on PATH plays each case: it
# prints what wine or the test program would and counts its runs.
#
#   wine_run_test.sh REPOSITORY SCRATCH
set -uo pipefail
repository=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/prefix"
touch "$scratch/prefix/system.reg"  # a prefix that is set up already

cat >"$scratch/bin/wine64" <<'WINE'
#!/usr/bin/env bash
# wine64 CASE: the run number goes to $RUNS; CASE says what happens.
runs=$(($(cat "$RUNS" 2>/dev/null || echo 0) + 1))
echo "$runs" >"$RUNS"
loader="Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion \`ns != LM_ID_BASE || i == nloaded' failed!"
case "$1" in
  passes) echo "[  PASSED  ] 3 tests."; exit 0 ;;
  test-fails) echo "[  FAILED  ] Case.Fails"; exit 1 ;;
  loader-once) echo "[  PASSED  ] 3 tests."
               ((runs > 1)) && exit 0; echo "$loader" >&2; exit 127 ;;
  loader-always) echo "[  PASSED  ] 3 tests."; echo "$loader" >&2; exit 127 ;;
  loader-after-failed-test) echo "[  FAILED  ] Case.Fails"; echo "$loader" >&2; exit 1 ;;
  loopback-once) ((runs > 1)) && exit 0
                 echo "err:winsock:recvmsg: Connection reset by peer" >&2; exit 1 ;;
esac
WINE
chmod +x "$scratch/bin/wine64"

failures=0
# case, expected exit code, expected runs, expected "running again" notices
cases=(
  "passes 0 1 0"
  "test-fails 1 1 0"
  "loader-once 0 2 1"
  "loader-always 127 3 2"
  "loader-after-failed-test 1 1 0"
  "loopback-once 0 2 1"
)
for row in "${cases[@]}"; do
  read -r name want_status want_runs want_notices <<<"$row"
  export RUNS="$scratch/$name.runs"
  PATH="$scratch/bin:$PATH" WINEPREFIX="$scratch/prefix" \
    "$repository/scripts/wine-run" "$name" >"$scratch/$name.out" 2>"$scratch/$name.err"
  status=$?
  runs=$(cat "$RUNS")
  notices=$(grep -c 'running again' "$scratch/$name.err")
  if [[ "$status $runs $notices" != "$want_status $want_runs $want_notices" ]]; then
    echo "FAILED  $name: exit $status, $runs runs, $notices notices;" \
         "expected exit $want_status, $want_runs runs, $want_notices notices"
    failures=$((failures + 1))
  else
    echo "ok      $name"
  fi
done
exit $((failures > 0))
