#!/usr/bin/env bash
# scripts/setup keeps package services from starting only while it installs: the policy-rc.d it
# writes is gone again after it ends, also when the install fails, and one that stood there
# before stays as it was. Runs a copy of the script pointed at a folder of its own, with an
# apt-get that fails, so that nothing on the machine is touched.
set -euo pipefail
setup=$1
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
mkdir "$d/bin"
printf '#!/bin/sh\nexit 1\n' >"$d/bin/apt-get"
printf '#!/bin/sh\ncat >/dev/null\n' >"$d/bin/debconf-set-selections"
printf '#!/bin/sh\n"$@"\n' >"$d/bin/sudo"
chmod +x "$d/bin/"*
# One package that is never installed, so that the script goes as far as installing.
sed "s#/usr/sbin/policy-rc.d#$d/policy-rc.d#g; s#^build_pkgs=(#build_pkgs=(varkonda-nincs-ilyen-csomag #" \
  "$setup" >"$d/setup"

rossz=0
if PATH="$d/bin:$PATH" bash "$d/setup" build >"$d/ki.log" 2>&1; then
  echo "setup did not fail with a failing apt-get"; rossz=1
fi
if [ -e "$d/policy-rc.d" ]; then
  echo "the policy-rc.d that setup wrote is still there after it failed"; rossz=1
fi

printf '#!/bin/sh\nexit 0\n' >"$d/policy-rc.d"
cp "$d/policy-rc.d" "$d/elotte"
PATH="$d/bin:$PATH" bash "$d/setup" build >"$d/ki.log" 2>&1 || true
if ! cmp -s "$d/policy-rc.d" "$d/elotte"; then
  echo "a policy-rc.d that stood there before was changed or removed"; rossz=1
fi
exit $rossz
