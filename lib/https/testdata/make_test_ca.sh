#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate it signs, for TLS tests:
#   make_test_ca.sh DIR [NAME]
# writes DIR/ca.pem, DIR/server.pem and DIR/server.key; the server certificate is valid for the
# address 127.0.0.1 and, when given, the host NAME. A second, unrelated authority goes to
# DIR/other-ca.pem (a trust store that must not accept the server).
set -euo pipefail
dir=$1
name=${2:-}
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() {
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=tovu test $1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
}
ca ca
ca other-ca
key server.key
openssl req -new -key server.key -out server.csr -subj /CN=tovu-test-server 2>/dev/null
san="IP:127.0.0.1"
[ -n "$name" ] && san="$san,DNS:$name"
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
