# Sourced by scripts/test, scripts/fuzz and scripts/run: each build prints one line and keeps its
# output in DIR/build.log, shown when it fails. NK_JOBS: fewer build jobs on a shared machine.

jobs=${NK_JOBS:-$(nproc)}

# logged_build NAME DIR TITLE SOURCE TARGET CMAKE-ARGS...: configures SOURCE into DIR and builds TARGET
# ("all" for everything); NAME starts the printed lines.
logged_build() {
  local name=$1 dir=$2 title=$3 source=$4 target=$5
  shift 5
  mkdir -p "$dir"
  printf '%s: build %s (%s) ... ' "$name" "$dir" "$title"
  if cmake -S "$source" -B "$dir" -G Ninja "$@" >"$dir/build.log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" --target "$target" >>"$dir/build.log" 2>&1; then
    echo ok
    return
  fi
  echo FAILED
  # No matching line must not end the caller (set -e, pipefail) before it says where the log is.
  grep -E -A12 'error:|FAILED:|CMake Error' "$dir/build.log" | head -n 80 | sed 's/^/  | /' || true
  echo "$name: full build log in $dir/build.log"
  return 1
}
