# Shared by ./run and ./test: installs what the build needs on a fresh Debian machine and
# configures a build folder. Sourced, not run.

TELLARIX_PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libpng-dev libmd-dev pkg-config libsdl2-dev libx11-dev xvfb xdotool libimgui-dev"

tellarix_install() {
  local missing=()
  for p in $TELLARIX_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || true
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tellarix_configure DIR [cmake options...]
tellarix_configure() {
  local dir="$1"; shift
  cmake -G Ninja -S "$TELLARIX_ROOT" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || {
    cat "$dir.configure.log"; return 1; }
}

tellarix_jobs() { nproc 2>/dev/null || echo 2; }
