# Sourced by scripts/build and scripts/demo: installs missing Debian packages
# and configures the build trees, the same way for both.
#   need_packages PACKAGE...   installs those that are missing
#   configure DIR [CMAKE ARGS...]
#                              configures DIR once (an existing tree is kept)
#   configure_stubs            the two Windows stub trees, build/win32 and
#                              build/win64
# With the 32-bit Wine loader installed, /usr/bin/wine picks it, and every
# wine64 run fails: need_packages stops when it finds it.

need_packages() {
  local missing=() p sudo=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing: ${missing[*]}"
    # The i686 build's libraries come from the i386 architecture's packages.
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
      dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null
  fi
  if dpkg-query -W -f='${Status}\n' 'wine32:i386' 2>/dev/null | grep -q 'install ok installed'; then
    echo "wine32:i386 is installed: it breaks every wine64 run; remove it (apt-get remove wine32:i386)" >&2
    exit 1
  fi
}

configure() {  # dir [cmake args...]
  local dir=$1
  shift
  [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

configure_stubs() {
  configure build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
  configure build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
}
