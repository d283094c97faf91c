#!/bin/sh
# signed-test.sh OCX MSI CAB VERSION UPGRADE_CODE PRODUCT_CODE INF
# The signed set as the build makes it (build-signed), with a throw-away certificate: the
# module, the installer and the cabinet each verify with osslsigncode; the installer and
# the cabinet carry the signed module, not the unsigned one; the unsigned artefacts and a
# tampered copy of each signed one do not verify; no time stamp unless a server is given,
# and with one (a time-stamp server of the test's own on loopback, tsa-server.py) each
# signature carries its verified stamp.
set -eu
ocx=$1 msi=$2 cab=$3 version=$4 upgrade_code=$5 product_code=$6 inf=$7
ZELKOR_ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ZELKOR_ROOT/tests/packaging/checks.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zelkor-signed-test.XXXXXX")
tsa_pid=
trap 'if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
mkdir -p "$work/keys"

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ZELKOR throw-away test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/keys/key.pem" -out "$work/keys/cert.pem" 2>/dev/null
export ZELKOR_SIGN_CERT="$work/keys/cert.pem" ZELKOR_SIGN_KEY="$work/keys/key.pem"
verify() { osslsigncode verify -CAfile "$ZELKOR_SIGN_CERT" -in "$1" >"$work/verify.txt" 2>&1; }
not_verified() { if verify "$2"; then fail "$1 does not verify"; else ok "$1 does not verify"; fi; }
# A copy of FILE with the byte at OFFSET's bits flipped, so it differs whatever it was.
tampered() {
  cp "$1" "$3"
  byte=$(od -An -tu1 -j"$2" -N1 "$3" | tr -d ' ')
  printf "\\$(printf '%03o' $((byte ^ 255)))" | dd of="$3" bs=1 seek="$2" conv=notrunc 2>/dev/null
  ! cmp -s "$1" "$3"
}

echo "== the signed set"
check "build-signed makes it" sh "$ZELKOR_ROOT/packaging/signed/build-signed" "$work/signed" "$version" "$ocx" \
  "$inf" "$upgrade_code" "$product_code"
for file in ZELKOR.OCX zelkor.msi zelkor.cab; do
  check "signed/$file verifies" verify "$work/signed/$file"
  check "signed/$file has no time stamp (none asked for)" grep -aqx 'Timestamp is not available' "$work/verify.txt"
done
check "the signed module is still the control's version" \
  test "$(python3 "$ZELKOR_ROOT/packaging/pe-version.py" "$work/signed/ZELKOR.OCX")" = "$version"

echo "== what the installer and the cabinet carry"
mkdir -p "$work/from-msi" "$work/from-cab"
(cd "$work/from-msi" && msiextract "$work/signed/zelkor.msi" >/dev/null)
carried=$(find "$work/from-msi" -name ZELKOR.OCX)
check "the signed installer holds the signed module" cmp -s "$carried" "$work/signed/ZELKOR.OCX"
check "which verifies once installed" verify "$carried"
gcab -x -C "$work/from-cab" "$work/signed/zelkor.cab" >/dev/null
check "the signed cabinet holds the signed module" cmp -s "$work/from-cab/ZELKOR.OCX" "$work/signed/ZELKOR.OCX"
check "which verifies once unpacked" verify "$work/from-cab/ZELKOR.OCX"
check "the signed installer is the package of this version" \
  test "$(msiinfo export "$work/signed/zelkor.msi" Property | tr -d '\r' | awk '$1 == "ProductCode" {print $2}')" = "$product_code"

echo "== unsigned and tampered"
not_verified "the unsigned module" "$ocx"
not_verified "the unsigned installer" "$msi"
not_verified "the unsigned cabinet" "$cab"
# A byte of code, of the installer's embedded cabinet and of the cabinet's compressed
# data: each well inside what the signature covers.
for pair in ZELKOR.OCX:5000 zelkor.msi:150000 zelkor.cab:100000; do
  file=${pair%%:*} offset=${pair#*:}
  check "a byte of signed/$file is changed" tampered "$work/signed/$file" "$offset" "$work/tampered-$file"
  not_verified "the tampered $file" "$work/tampered-$file"
done

echo "== with a time-stamp server"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=ZELKOR throw-away test TSA" \
  -addext "extendedKeyUsage=critical,timeStamping" -keyout "$work/keys/tsa.key" -out "$work/keys/tsa.pem" 2>/dev/null
echo 01 >"$work/keys/tsa.serial"
cat >"$work/keys/tsa.cnf" <<EOF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $work/keys/tsa.serial
crypto_device = builtin
signer_cert = $work/keys/tsa.pem
certs = $work/keys/tsa.pem
signer_key = $work/keys/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
python3 "$ZELKOR_ROOT/tests/packaging/tsa-server.py" "$work/keys/tsa.cnf" >"$work/tsa.out" 2>&1 &
tsa_pid=$!
tsa_port=
i=0
while [ -z "$tsa_port" ] && [ $i -lt 200 ] && kill -0 "$tsa_pid" 2>/dev/null; do
  tsa_port=$(sed -n 's/^listening \([0-9][0-9]*\)$/\1/p' "$work/tsa.out")
  [ -n "$tsa_port" ] || sleep 0.05
  i=$((i + 1))
done
check "the time-stamp server listens" test -n "$tsa_port"
check "build-signed makes the set with time stamps" env ZELKOR_SIGN_TIMESTAMP_URL="http://127.0.0.1:$tsa_port/" \
  sh "$ZELKOR_ROOT/packaging/signed/build-signed" "$work/stamped" "$version" "$ocx" "$inf" "$upgrade_code" "$product_code"
for file in ZELKOR.OCX zelkor.msi zelkor.cab; do
  check "stamped $file verifies with its time stamp" \
    sh -c "osslsigncode verify -CAfile '$ZELKOR_SIGN_CERT' -TSA-CAfile '$work/keys/tsa.pem' -in '$work/stamped/$file' >'$work/verify.txt' 2>&1"
  check "stamped $file: the stamp is the server's and it verifies" \
    sh -c "grep -aqF 'Issuer: /CN=ZELKOR throw-away test TSA' '$work/verify.txt' && grep -aqx 'Timestamp Server Signature verification: ok' '$work/verify.txt'"
done
kill "$tsa_pid" 2>/dev/null || true
wait "$tsa_pid" 2>/dev/null || true
tsa_pid=

echo "== refusals"
if ZELKOR_SIGN_KEY="$work/keys/missing.pem" sh "$ZELKOR_ROOT/packaging/signed/sign-file" "$ocx" "$work/nokey.ocx" \
    >"$work/nokey.txt" 2>&1; then
  fail "signing without its key fails"
else
  ok "signing without its key fails"
fi
check "and leaves no output" test ! -e "$work/nokey.ocx"
# A time-stamp server that does not answer (a closed loopback port): no unstamped
# signature passes for a stamped one.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if ZELKOR_SIGN_TIMESTAMP_URL="http://127.0.0.1:$port/" sh "$ZELKOR_ROOT/packaging/signed/sign-file" "$ocx" \
    "$work/nots.ocx" >"$work/nots.txt" 2>&1; then
  fail "signing with a time-stamp server that does not answer fails"
else
  ok "signing with a time-stamp server that does not answer fails"
fi
check "and leaves no output" test ! -e "$work/nots.ocx"
check "no key or certificate text is printed" sh -c "! grep -aq 'PRIVATE KEY\|BEGIN CERT' '$work/nokey.txt' '$work/nots.txt'"
finish
