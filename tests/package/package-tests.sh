#!/usr/bin/env bash
# The Debian package and the desktop files it installs, checked the way a distribution would.
#
#   package-tests.sh build    BUILD_DIR VERSION   builds padloom_VERSION_amd64.deb with CPack and
#                                                 checks its name, version, dependencies and files
#   package-tests.sh lint     BUILD_DIR VERSION   lintian: no error
#   package-tests.sh validate BUILD_DIR VERSION   the shipped desktop entry and AppStream metadata
#   package-tests.sh install  BUILD_DIR VERSION   apt-get installs the package into a clean Debian
#                                                 12 root, runs it there, removes it again
#
# The clean root comes from debootstrap (minbase) once and is kept as a tarball, with the
# packages apt downloads, under ${XDG_CACHE_HOME:-~/.cache}/padloom-test; every run unpacks a
# fresh copy. The install step needs root (or sudo without a password) for chroot and mounts.
set -euo pipefail
step=$1 build=$(cd "$2" && pwd) version=$3
out="$build/package/deb"
deb="$out/padloom_${version}_amd64.deb"
rule=usr/lib/udev/rules.d/70-padloom-touchpad.rules

fail() { echo "FAIL: $*" >&2; exit 1; }
need_deb() { [ -f "$deb" ] || fail "$deb is missing (the build step makes it)"; }

case "$step" in
build)
  rm -rf "$out"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$build/package/cpack.log" 2>&1 ||
    { cat "$build/package/cpack.log" >&2; fail "cpack"; }
  debs=("$out"/*.deb)
  [ "${#debs[@]}" -eq 1 ] && [ "${debs[0]}" = "$deb" ] || fail "expected only $deb, got: ${debs[*]}"

  # One version everywhere: the project's, in the package and in the program.
  [ "$(dpkg-deb -f "$deb" Package)" = padloom ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"
  [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "architecture"
  [ "$("$build/src/app/padloom" --version)" = "Padloom $version" ] || fail "padloom --version"

  # Dependencies computed from the program's libraries, plus the run-time ones named by hand.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libqt6widgets6 libavformat59 libavcodec59 librtaudio6 librtmidi6 libevdev2 libsoundtouch1 \
             qt6-qpa-plugins fonts-inter; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib"
  done
  # Titles in Chinese, Japanese and Korean need a font the interface fonts lack.
  recommends=$(dpkg-deb -f "$deb" Recommends)
  grep -Eq "(^|, )fonts-noto-cjk( |,|$)" <<<"$recommends" || fail "Recommends lacks fonts-noto-cjk"

  files=$(dpkg-deb -c "$deb" | awk '{print $6}')
  for f in ./usr/bin/padloom "./$rule" \
           ./usr/share/applications/io.github.padloom.Padloom.desktop \
           ./usr/share/icons/hicolor/scalable/apps/io.github.padloom.Padloom.svg \
           ./usr/share/metainfo/io.github.padloom.Padloom.metainfo.xml \
           ./usr/share/man/man1/padloom.1.gz ./usr/share/doc/padloom/copyright \
           ./usr/share/padloom/screenshots/main.png \
           ./usr/share/padloom/udev/70-padloom-touchpad.rules \
           ./usr/share/padloom/scripts/install-touchpad-access.sh \
           ./usr/share/padloom/Mappings/mixxx/Padloom.midi.xml; do
    grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
  done
  # Nothing of the tests, benchmarks or build tree goes into it.
  if grep -Eq "test|bench|CMake|\.a$|/include/" <<<"$files"; then
    fail "stray files: $(grep -E "test|bench|CMake|\.a$|/include/" <<<"$files" | head -5)"
  fi
  echo "built $deb ($(du -k "$deb" | cut -f1) kB)"
  ;;

lint)
  need_deb
  # Warnings are shown; errors fail.
  lintian --fail-on error --tag-display-limit 0 "$deb"
  ;;

validate)
  need_deb
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  dpkg-deb -x "$deb" "$tree"
  desktop-file-validate "$tree/usr/share/applications/io.github.padloom.Padloom.desktop"
  appstreamcli validate --no-net --pedantic \
    "$tree/usr/share/metainfo/io.github.padloom.Padloom.metainfo.xml"
  grep -q "<release version=\"$version\"" "$tree/usr/share/metainfo/io.github.padloom.Padloom.metainfo.xml" ||
    fail "the metadata's release is not $version"
  zcat "$tree/usr/share/man/man1/padloom.1.gz" | grep -q "Padloom $version" || fail "man page version"
  # The manual page formats without a warning.
  warnings=$(zcat "$tree/usr/share/man/man1/padloom.1.gz" |
             LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1 || true)
  [ -z "$warnings" ] || fail "groff: $warnings"
  # The screenshot is a real picture of the window.
  file -b "$tree/usr/share/padloom/screenshots/main.png" | grep -q "PNG image data, 2944 x 1800" ||
    fail "screenshot: $(file -b "$tree/usr/share/padloom/screenshots/main.png")"
  echo "desktop entry and AppStream metadata valid"
  ;;

install)
  need_deb
  root_cmd=()
  if [ "$(id -u)" -ne 0 ]; then root_cmd=(sudo -n); fi
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/padloom-test
  base="$cache/bookworm-minbase.tar"
  work="$build/package/cleanroot"
  mkdir -p "$cache/archives/partial"
  # --one-file-system: never into a mount that outlived its namespace.
  cleanup() { "${root_cmd[@]}" rm -rf --one-file-system "$work"; }
  trap cleanup EXIT
  cleanup
  mkdir -p "$work"

  # A tone with a title for the program to analyse inside the clean root.
  ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
    -metadata title="Clean Root Tone" "$work/tone.flac"

  started=$(date +%s)
  # One run at a time per machine: the cached root and downloaded packages are shared.
  exec 9>"$cache/lock"
  flock 9
  if [ ! -f "$base" ]; then
    echo "making the clean Debian 12 root (once; kept in $cache)"
    # debootstrap mounts /proc and /sys into the new root; a private namespace takes them
    # away however it ends.
    "${root_cmd[@]}" unshare --mount --propagation private \
      debootstrap --variant=minbase bookworm "$work/bootstrap" http://deb.debian.org/debian \
      >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    "${root_cmd[@]}" tar -C "$work/bootstrap" -cf "$base.part" .
    "${root_cmd[@]}" mv "$base.part" "$base"
    "${root_cmd[@]}" rm -rf --one-file-system "$work/bootstrap"
  fi
  # The same suites as this machine, so the versions dpkg-shlibdeps asked for exist there.
  cat >"$work/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  # A root in which apt has already resolved and installed exactly this package's Depends
  # from these suites is kept too: a later package with the same Depends installs into a copy
  # of it without downloading and unpacking some 190 packages again. Any change to Depends
  # starts again from the bare root.
  key=$({ dpkg-deb -f "$deb" Depends; cat "$work/sources.list"; } | sha256sum | cut -c1-16)
  deps_base="$cache/bookworm-deps-$key.tar"
  from=$base update=1
  if [ -f "$deps_base" ]; then from=$deps_base update=0; fi
  root="$work/root"
  "${root_cmd[@]}" mkdir "$root"
  "${root_cmd[@]}" tar -C "$root" -xf "$from"
  echo "root unpacked from $(basename "$from") after $(( $(date +%s) - started )) s"
  cat >"$work/steps.sh" <<EOF
#!/bin/sh
set -eu
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
t0=\$(date +%s)
if [ $update = 1 ]; then
  apt-get -q update >/tmp/apt-update.log 2>&1 || { cat /tmp/apt-update.log; exit 1; }
fi
t1=\$(date +%s)
apt-get install -y -q --no-install-recommends ./tmp/$(basename "$deb") >/tmp/apt-install.log 2>&1 ||
  { tail -30 /tmp/apt-install.log; exit 1; }
t2=\$(date +%s)
echo "installed with \$(grep -c '^Setting up' /tmp/apt-install.log) packages" \
  "(apt-get update \$((t1 - t0)) s, install \$((t2 - t1)) s)"
test -f /$rule || { echo "no udev rule after installing"; exit 1; }
echo "version: \$(padloom --version)"
echo "analyze: \$(padloom --analyze /tmp/tone.flac)"
QT_QPA_PLATFORM=offscreen padloom --snapshot /tmp/shot.png
test -s /tmp/shot.png && echo "snapshot: written"
apt-get remove -y -q padloom >/tmp/apt-remove.log 2>&1 || { tail -30 /tmp/apt-remove.log; exit 1; }
if test -e /$rule; then echo "udev rule: still there"; else echo "udev rule: removed"; fi
if test -e /usr/bin/padloom; then echo "program: still there"; else echo "program: removed"; fi
EOF
  "${root_cmd[@]}" cp "$deb" "$work/tone.flac" "$work/steps.sh" "$root/tmp/"
  "${root_cmd[@]}" cp "$work/sources.list" "$root/etc/apt/sources.list"
  "${root_cmd[@]}" cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # dpkg need not sync every file of a root that is thrown away afterwards.
  echo force-unsafe-io | "${root_cmd[@]}" tee "$root/etc/dpkg/dpkg.cfg.d/unsafe-io" >/dev/null
  # The mounts live in a private namespace and end with it, whatever happens inside.
  report=$("${root_cmd[@]}" unshare --mount --propagation private sh -c '
      set -e
      mount -t proc proc "$1/proc"
      mount --rbind /dev "$1/dev"
      mount --bind "$2" "$1/var/cache/apt/archives"
      chroot "$1" sh /tmp/steps.sh' sh "$root" "$cache/archives" 2>&1) ||
    { echo "$report" >&2; fail "installing and running in the clean root"; }
  echo "$report"
  echo "clean-root test took $(( $(date +%s) - started )) s"

  grep -qxF "version: Padloom $version" <<<"$report" || fail "padloom --version in the clean root"
  analysis=$(grep '^analyze: {' <<<"$report") || fail "padloom --analyze in the clean root"
  for field in '"title":"Clean Root Tone"' '"sampleRate":44100' '"frames":88200'; do
    grep -qF "$field" <<<"$analysis" || fail "padloom --analyze in the clean root: no $field"
  done
  grep -qxF "snapshot: written" <<<"$report" || fail "padloom --snapshot in the clean root"
  grep -qxF "udev rule: removed" <<<"$report" || fail "removing the package left the udev rule"
  grep -qxF "program: removed" <<<"$report" || fail "removing the package left the program"

  if [ "$update" = 1 ]; then
    # What remains is the bare root with this Depends resolved: keep it for the next run.
    "${root_cmd[@]}" find "${root:?}/tmp" -mindepth 1 -delete
    "${root_cmd[@]}" tar -C "$root" -cf "$deps_base.part" .
    "${root_cmd[@]}" find "$cache" -maxdepth 1 -name 'bookworm-deps-*.tar' -delete
    "${root_cmd[@]}" mv "$deps_base.part" "$deps_base"
  fi
  ;;

*)
  echo "usage: $0 build|lint|validate|install BUILD_DIR VERSION" >&2
  exit 2
  ;;
esac
