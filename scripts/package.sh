#!/usr/bin/env bash
# Builds Tesvira in Release into build-package/ (or $TESVIRA_PACKAGE_DIR) and makes its Debian
# package there, tesvira_<version>_<arch>.deb, for the prefix /usr. The package is then checked:
# lintian (any E: fails), desktop-file-validate, appstreamcli, file modes, manual pages, stripping.
set -euo pipefail
# CPack keeps the modes the staged files get: folders and programs 0755, data 0644.
umask 022
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TESVIRA_PACKAGE_DIR:-$root/build-package}"

"$root/scripts/bootstrap.sh"
# Debian's hardening flags (bind-now included); -g is left out, the binaries are stripped anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1" | sed -e 's/\(^\| \)-g\( \|$\)/ /g'; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTESVIRA_BUILD_TESTS=OFF -DTESVIRA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/tesvira_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build"

debs=("$build"/tesvira_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package: expected one .deb, found: ${debs[*]}" >&2; exit 1; }
deb="${debs[0]}"
failed=0
fail() { echo "package: $*" >&2; failed=1; }

echo "== lintian $deb"
lint="$(lintian --display-info "$deb" || true)"
[ -z "$lint" ] || printf '%s\n' "$lint"
if grep -q '^E:' <<<"$lint"; then fail "lintian reports errors"; fi

contents="$(mktemp -d)"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"

echo "== desktop-file-validate"
for desktop in "$contents"/usr/share/applications/*.desktop; do
  desktop-file-validate "$desktop" || fail "desktop-file-validate failed on ${desktop#"$contents"}"
done

echo "== appstreamcli validate --no-net"
for metainfo in "$contents"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "appstreamcli failed on ${metainfo#"$contents"}"
done

echo "== file modes and owners"
while read -r mode owner _ _ _ path; do
  path="${path#./}"
  case "$mode" in
    d*) want=drwxr-xr-x ;;
    -*) case "$path" in usr/bin/*) want=-rwxr-xr-x ;; *) want=-rw-r--r-- ;; esac ;;
    *) want="$mode" ;;
  esac
  [ "$mode" = "$want" ] || fail "$path has mode $mode, wants $want"
  [ "$owner" = root/root ] || fail "$path belongs to $owner"
done < <(dpkg-deb -c "$deb")

echo "== programs: stripped, each with its manual page"
for program in "$contents"/usr/bin/*; do
  name="$(basename "$program")"
  file -b "$program" | grep -q ', stripped' || fail "usr/bin/$name is not stripped"
  [ -s "$contents/usr/share/man/man1/$name.1.gz" ] || fail "usr/bin/$name has no manual page"
done

version="$(dpkg-deb -f "$deb" Version)"
changelog_version="$(zcat "$contents/usr/share/doc/tesvira/changelog.gz" | sed -n '1s/^tesvira (\([^)]*\)).*/\1/p')"
[ "$changelog_version" = "$version" ] || fail "changelog's latest entry is ${changelog_version:-missing}, the package is $version"

if [ "$failed" -ne 0 ]; then
  echo "package: $deb FAILED its checks" >&2
  exit 1
fi
echo "== $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Section
