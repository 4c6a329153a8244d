# Shared by scripts/windows and scripts/windows-test (sourced): the cache's components and the
# cross-build of the source tree.

# The cache, built when missing (scripts/windows-deps), and its component folders.
win_cache() {
  cache=$(bash scripts/windows-deps | tail -1)
  qt=$(ls -d "$cache"/qt-*/ | head -1); qt=${qt%/}
  curl=$(ls -d "$cache"/curl-*/ | head -1); curl=${curl%/}
  icu=$(ls -d "$cache"/icu-*/ | head -1); icu=${icu%/}
  gtest=$(ls -d "$cache"/googletest-*/ | head -1); gtest=${gtest%/}
  # Libraries outside MinGW's own folder are found through the toolchain's root path.
  export VARKONDA_WIN_ROOTS="$curl;$icu;$gtest"
}

# win_configure <build dir> [cmake args…]: the build-time settings start from the shipped
# defaults on every run, as in scripts/package.
win_configure() {
  local b=$1; shift
  cmake -S . -B "$b" -G Ninja -U 'VARKONDA_*' \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$(pwd)/scripts/windows.d/toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DICU_ROOT="$icu" -DCMAKE_PREFIX_PATH="$curl;$gtest" "$@" >&2
}

# The DLLs a Windows binary loads, found in the cache and MinGW's folders; Windows' own ones
# (not found there) stay out. Prints full paths, each once.
dll_kereso_mappak() {
  local d
  for d in "$qt/bin" "$curl/bin" "$icu/bin" "$icu/lib" "$gtest/bin" /usr/x86_64-w64-mingw32/lib \
    /usr/x86_64-w64-mingw32/bin "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}
fuggosegek() {
  local -A latott=()
  local sor=("$@") f n d
  while [ ${#sor[@]} -gt 0 ]; do
    f=${sor[0]}; sor=("${sor[@]:1}")
    for n in $(x86_64-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/{print $3}'); do
      [ -n "${latott[${n,,}]:-}" ] && continue
      latott[${n,,}]=1
      for d in $(dll_kereso_mappak); do
        local talalt
        talalt=$(find "$d" -maxdepth 1 -iname "$n" 2>/dev/null | head -1)
        if [ -n "$talalt" ]; then
          echo "$talalt"; sor+=("$talalt"); break
        fi
      done
    done
  done
}
