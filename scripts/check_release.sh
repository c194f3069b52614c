#!/usr/bin/env bash
# Builds the release archive with scripts/release.sh and checks it as a user would meet it:
#   scripts/check_release.sh [OUTDIR]          (default build-release-out)
# - the build (BUILD_TESTING=OFF: no GoogleTest, Google Benchmark or simdjson) installs bin/tovu;
# - the archive holds one entry, `tovu`, a regular file with mode 755, and its digest file holds;
# - the unpacked binary needs nothing but glibc, no symbol version newer than GLIBC_2.34, and
#   reports the project's version;
# - `tovu update` works end to end: a copy of a release build that looks for its releases on a
#   loopback HTTPS server (certificates from a throw-away authority) installs the archive over
#   itself, and leaves itself untouched when the archive or its digest is corrupted; it does the
#   same through an HTTP proxy named by https_proxy, and a proxy that refuses its credentials
#   leaves it untouched without the password showing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-release-out}
build=${TOVU_RELEASE_BUILD_DIR:-$root/build-release}
export TOVU_RELEASE_BUILD_DIR=$build
work=$(mktemp -d)
server_pid=
proxy_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "check_release: $*" >&2
  exit 1
}

rm -rf "$out"
"$root/scripts/release.sh" "$out"
triple=$(cat "$build/tovu-target-triple")
asset=tovu-$triple.tar.gz
version=$(sed -n 's/^project(tovu VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

echo "-- contents"
listing=$(tar -tvzf "$out/$asset")
[ "$(echo "$listing" | wc -l)" -eq 1 ] || fail "the archive holds more than one entry: $listing"
case "$listing" in
  "-rwxr-xr-x "*" tovu") ;;
  *) fail "the archive's entry is not a regular file tovu with mode 755: $listing" ;;
esac

echo "-- digest"
(cd "$out" && sha256sum --quiet -c "$asset.sha256") || fail "the digest file does not match"

echo "-- portability"
mkdir "$work/unpacked"
tar -xzf "$out/$asset" -C "$work/unpacked"
bin=$work/unpacked/tovu
# Only glibc's own libraries (and the kernel's vDSO) may be needed.
others=$(ldd "$bin" | awk '{print $1}' |
  grep -Ev '^(linux-vdso\.so\.1|/lib64/ld-linux-x86-64\.so\.2|/lib/ld-linux-aarch64\.so\.1|lib(c|m|pthread|dl|rt)\.so\.[0-9]+)$' || true)
[ -z "$others" ] || fail "the binary needs more than glibc: $others"
newest=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
[ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -1)" = 2.34 ] ||
  fail "the binary needs GLIBC_$newest, newer than GLIBC_2.34"
if readelf -S "$bin" | grep -q '\.symtab'; then fail "the binary is not stripped"; fi
[ "$("$bin" --version)" = "tovu $version" ] || fail "--version says $("$bin" --version)"

echo "-- cmake --install"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmp -s "$work/prefix/bin/tovu" "$build/cli/main/tovu" || fail "cmake --install did not install bin/tovu"

echo "-- tovu update end to end"
# The machine's own proxy settings must not stand between the copy and the loopback server.
unset https_proxy HTTPS_PROXY http_proxy all_proxy ALL_PROXY no_proxy NO_PROXY
"$root/lib/https/testdata/make_test_ca.sh" "$work/pki"
mkdir -p "$work/www/releases/latest/download" "$work/www/releases/download/v$version"
python3 "$root/cli/update/testdata/release_server.py" "$work/www" \
  --tls "$work/pki/server.pem" "$work/pki/server.key" >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
[ -n "$port" ] || fail "the release server did not start: $(cat "$work/server.log")"
base=https://127.0.0.1:$port
echo "/releases/tag/v$version" >"$work/www/latest_location"

# The same release build, looking for its releases on the loopback server.
cmake -S "$root" -B "$build" -DTOVU_RELEASE_BASE_URL="$base" >/dev/null
cmake --build "$build" --target tovu >/dev/null
mkdir "$work/bin"
copy=$work/bin/tovu
export SSL_CERT_FILE=$work/pki/ca.pem
unset SSL_CERT_DIR

publish() { # DIR ARCHIVE DIGEST-FILE
  cp "$2" "$1/$asset"
  cp "$3" "$1/$asset.sha256"
}
fresh_copy() { cp "$build/cli/main/tovu" "$copy"; }

publish "$work/www/releases/latest/download" "$out/$asset" "$out/$asset.sha256"
fresh_copy
"$copy" update >"$work/update.out" 2>&1 || fail "tovu update failed: $(cat "$work/update.out")"
grep -qx "tovu update: Successfully updated tovu from $version to $version" "$work/update.out" ||
  fail "unexpected update output: $(cat "$work/update.out")"
cmp -s "$copy" "$bin" || fail "the updated binary is not the archive's"
[ "$(stat -c %a "$copy")" = 755 ] || fail "the updated binary's mode is $(stat -c %a "$copy")"
[ -z "$(find "$work/bin" -name '.tmp*')" ] || fail "a temporary file was left beside the binary"

# A corrupted archive, then a corrupted digest: refused, the copy untouched.
cp "$out/$asset" "$work/corrupt.tar.gz"
printf 'x' | dd of="$work/corrupt.tar.gz" bs=1 seek=100 conv=notrunc status=none
other=0
[ "$(head -c 1 "$out/$asset.sha256")" = 0 ] && other=1
sed "1s/^./$other/" "$out/$asset.sha256" >"$work/corrupt.sha256"
dir=$work/www/releases/download/v$version
for case in archive digest; do
  if [ $case = archive ]; then
    publish "$dir" "$work/corrupt.tar.gz" "$out/$asset.sha256"
  else
    publish "$dir" "$out/$asset" "$work/corrupt.sha256"
  fi
  fresh_copy
  if "$copy" update "v$version" >"$work/update.out" 2>&1; then
    fail "tovu update accepted a corrupted $case"
  fi
  grep -q "does not match its published SHA-256 digest" "$work/update.out" ||
    fail "unexpected output for a corrupted $case: $(cat "$work/update.out")"
  cmp -s "$copy" "$build/cli/main/tovu" || fail "a corrupted $case changed the binary"
  [ -z "$(find "$work/bin" -name '.tmp*')" ] || fail "a temporary file was left beside the binary"
done

echo "-- tovu update through a proxy"
python3 "$root/lib/https/testdata/connect_proxy.py" "$work/proxy.log" "tovu:s3cret" \
  >"$work/proxy-port" 2>"$work/proxy.err" &
proxy_pid=$!
for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.1; done
proxy=127.0.0.1:$(head -1 "$work/proxy-port")
[ "$proxy" != 127.0.0.1: ] || fail "the proxy did not start: $(cat "$work/proxy.err")"
fresh_copy
https_proxy=http://tovu:s3cret@$proxy "$copy" update >"$work/update.out" 2>&1 ||
  fail "tovu update through the proxy failed: $(cat "$work/update.out")"
cmp -s "$copy" "$bin" || fail "the binary updated through the proxy is not the archive's"
grep -q "^CONNECT 127.0.0.1:$port HTTP/1.1	Basic dG92dTpzM2NyZXQ=$" "$work/proxy.log" ||
  fail "the proxy saw no authenticated CONNECT: $(cat "$work/proxy.log")"
fresh_copy
if https_proxy=http://tovu:wrong-secret@$proxy "$copy" update >"$work/update.out" 2>&1; then
  fail "tovu update went through a proxy that refused its credentials"
fi
grep -q "the proxy $proxy refused the tunnel to 127.0.0.1:$port: \"HTTP/1.1 407" "$work/update.out" ||
  fail "unexpected output for a refusing proxy: $(cat "$work/update.out")"
if grep -q secret "$work/update.out"; then fail "the proxy password was shown"; fi
cmp -s "$copy" "$build/cli/main/tovu" || fail "a refusing proxy changed the binary"
echo "release archive $out/$asset: ok"
