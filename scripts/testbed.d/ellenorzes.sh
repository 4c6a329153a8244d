#!/usr/bin/env bash
# Walks the webmail as the program does, with curl, and checks every answer against the manifest:
# login page and token, login POST (302 to ?_task=mail&_token=…), mail page with its folder list,
# every list page of every listed folder, and the download form of view source for every message
# (byte for byte, by SHA-256). Then a wrong password and the Gmail stand-in.
#   ellenorzes.sh ENV_FILE [trap]      trap: the same walk through the hostile account
# The TESTBED_* names come from the sourced env file.
# shellcheck disable=SC2153
set -euo pipefail
# shellcheck disable=SC1090
source "$1"
if [ "${2:-}" = trap ]; then
  TESTBED_USER=$TESTBED_TRAP_USER TESTBED_PASS=$TESTBED_TRAP_PASS TESTBED_MANIFEST=$TESTBED_TRAP_MANIFEST
  TESTBED_USER_BARE=${TESTBED_TRAP_USER%@*}
fi
PY=/usr/bin/python3
[ -x "$PY" ] || PY=python3
TD=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v curl >/dev/null || {
  echo "check: curl is not installed" >&2
  exit 1
}

M=$(mktemp -d)
trap 'rm -rf "$M"' EXIT
hibak=0
jo() { echo "ok    $*"; }
rossz() {
  echo "FAIL  $*"
  hibak=$((hibak + 1))
}
c() { curl -sS --cacert "$TESTBED_CA" -c "$M/jar" -b "$M/jar" "$@"; }
login_token() { grep -o 'name="_token" value="[^"]*"' "$1" | head -1 | sed 's/.*value="//;s/"$//'; }
belepes() { # user password -> headers in $M/login.h
  c -o "$M/login.html" "$TESTBED_BASE"
  local tok
  tok=$(login_token "$M/login.html")
  c -D "$M/login.h" -o "$M/login.body" "${TESTBED_BASE}?_task=login&_action=login" \
    --data-urlencode "_token=$tok" --data-urlencode "_task=login" --data-urlencode "_action=login" \
    --data-urlencode "_timezone=Europe/Budapest" --data-urlencode "_url=" \
    --data-urlencode "_user=$1" --data-urlencode "_pass=$2"
}

# 1. login page
c -D "$M/h0" -o "$M/p0" "$TESTBED_BASE"
tok=$(login_token "$M/p0")
if [[ $tok =~ ^[A-Za-z0-9]{32}$ ]]; then jo "login page: _token $tok"; else rossz "login page: no 32-character _token"; fi

# 2. login
rm -f "$M/jar"
belepes "$TESTBED_USER" "$TESTBED_PASS"
allapot=$(head -1 "$M/login.h" | tr -d '\r')
hely=$(grep -i '^location:' "$M/login.h" | tr -d '\r' | sed 's/^[^:]*: //')
if [[ $allapot == *" 302"* && $hely =~ ^/\?_task=mail\&_token=[A-Za-z0-9]+$ ]]; then
  jo "login: $allapot, Location $hely"
else
  rossz "login: $allapot, Location '$hely'"
fi
echo "      cookies: $(grep -i '^set-cookie:' "$M/login.h" | sed 's/^[^:]*: //; s/=.*//' | tr -d '\r' | tr '\n' ' ')"
url_token=${hely##*_token=}

# 3. mail page
c -o "$M/mail.html" "${TESTBED_BASE}?_task=mail"
rt=$(grep -o '"request_token":"[^"]*"' "$M/mail.html" | head -1 | sed 's/.*:"//; s/"$//')
if [ "$rt" = "$url_token" ]; then jo "mail page: request_token equals the token of the login redirect"; else
  rossz "mail page: request_token '$rt' differs from '$url_token'"
fi
lista=$(grep -o '"mailboxes_list":\[[^]]*\]' "$M/mail.html" || true)
echo "      $lista"
"$PY" - "$TESTBED_MANIFEST" "$lista" >"$M/mappak" 2>"$M/mappak.uzenet" <<'PY' || hibak=$((hibak + 1))
import json, sys
m = json.load(open(sys.argv[1]))
lista = json.loads(sys.argv[2].split(":", 1)[1]) if sys.argv[2] else []
feliratkozott = {f["name"] for f in m["folders"] if f["subscribed"]}
hiany = sorted(feliratkozott - set(lista))
rejtett = sorted({f["name"] for f in m["folders"] if not f["subscribed"] and f["selectable"]} & set(lista))
for f in m["folders"]:
    if f["name"] in lista and f["selectable"]:
        print(f["name"])
if hiany or rejtett:
    print("FAIL  folder list: missing %r, unsubscribed but listed %r" % (hiany, rejtett), file=sys.stderr)
    sys.exit(1)
print("ok    folder list: every subscribed folder listed, the unsubscribed one not", file=sys.stderr)
PY
cat "$M/mappak.uzenet"

# 4. list pages and view source of every message
urlkod() { "$PY" -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe="/"))' "$1"; }
osszes=0
while IFS= read -r mbox; do
  kod=$(urlkod "$mbox")
  oldal=1
  : >"$M/uidok"
  while :; do
    c -o "$M/list.json" -H "X-Requested-With: XMLHttpRequest" -H "X-Roundcube-Request: $rt" \
      "${TESTBED_BASE}?_task=mail&_action=list&_mbox=$kod&_page=$oldal&_remote=1&_unlock=loading1"
    lapok=$("$PY" - "$M/list.json" "$M/uidok" <<'PY'
import json, re, sys
d = json.load(open(sys.argv[1]))
with open(sys.argv[2], "a") as f:
    # Rows are statements of their own; a subject may quote one inside a string.
    for u in re.findall(r"^this\.add_message_row\((\d+),", d.get("exec", ""), re.M):
        f.write(u + "\n")
print(d.get("env", {}).get("pagecount", 0))
PY
)
    [ "$oldal" -ge "$lapok" ] && break
    oldal=$((oldal + 1))
  done
  n=0
  eltero=""
  while IFS=' ' read -r uid sha; do
    c -D "$M/v.h" -o "$M/v" "${TESTBED_BASE}?_task=mail&_action=viewsource&_uid=$uid&_mbox=$kod&_save=1&_token=$rt"
    [ "$(sha256sum <"$M/v" | cut -d' ' -f1)" = "$sha" ] || eltero+=" $uid"
    n=$((n + 1))
  done < <("$PY" - "$TESTBED_MANIFEST" "$mbox" "$M/uidok" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
f = next(f for f in m["folders"] if f["name"] == sys.argv[2])
listazott = [int(x) for x in open(sys.argv[3]).read().split()]
vart = [u["uid"] for u in f["messages"]]
if sorted(listazott) != sorted(vart):
    print("%s: listed uids %r, manifest %r" % (sys.argv[2], listazott, vart), file=open(sys.argv[3] + ".hiba", "w"))
for u in f["messages"]:
    print(u["uid"], u["sha256"])
PY
)
  if [ -s "$M/uidok.hiba" ]; then
    rossz "$(cat "$M/uidok.hiba")"
    rm -f "$M/uidok.hiba"
  fi
  if [ -n "$eltero" ]; then rossz "$mbox: $n messages, view source differs for uids$eltero"; else
    jo "$mbox: $oldal list page(s), $n messages byte-identical"
  fi
  osszes=$((osszes + n))
done <"$M/mappak"
echo "      $osszes messages compared"

# 5. a nonexistent uid, and view source without the download form
c -o "$M/nincs" -w '%{http_code}' "${TESTBED_BASE}?_task=mail&_action=viewsource&_uid=99999&_mbox=INBOX&_save=1&_token=$rt" >"$M/kod"
if [ "$(cat "$M/kod")" = 200 ] && [ ! -s "$M/nincs" ]; then jo "nonexistent uid: 200, empty body"; else
  rossz "nonexistent uid: $(cat "$M/kod"), $(stat -c %s "$M/nincs") bytes"
fi

# 6. wrong password: 401 and the login page again
rm -f "$M/jar"
belepes "$TESTBED_USER" "nem-ez-a-jelszo"
allapot=$(head -1 "$M/login.h" | tr -d '\r')
if [[ $allapot == *" 401"* ]] && grep -q 'name="_token"' "$M/login.body"; then jo "wrong password: $allapot, login page again"; else
  rossz "wrong password: $allapot"
fi

# 7. the bare user name logs in too
rm -f "$M/jar"
belepes "$TESTBED_USER_BARE" "$TESTBED_PASS"
if grep -qi '^location: /?_task=mail' "$M/login.h"; then jo "bare user name '$TESTBED_USER_BARE' logs in"; else
  rossz "bare user name refused"
fi

# 8. the Gmail stand-in
if "$PY" "$TD/gmail.py" check --env "$TESTBED_STATE/env" >"$M/gmail" 2>&1; then jo "gmail stand-in: LOGIN, CREATE, APPEND and read-back"; else
  rossz "gmail stand-in:"
  cat "$M/gmail"
fi

if [ $hibak -gt 0 ]; then
  echo "check: $hibak failure(s)"
  exit 1
fi
echo "check: everything as expected"
