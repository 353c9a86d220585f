#!/usr/bin/env bash
# Re-encrypting one key: qelt-key-export against `ssh-keygen -p`, in one hyperfine run.
# Both decrypt the same ed25519 key (aes256-ctr, bcrypt, 16 rounds, as ssh-keygen writes
# it by default) and encrypt it again the same way under a new passphrase.
# Usage: compare.sh PATH/TO/qelt-key-export [KEY-TYPE]
set -euo pipefail

tool=$(realpath "$1")
type=${2:-ed25519}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

old='old passphrase 2026'
new='new export passphrase 2026'
ssh-keygen -q -t "$type" -N "$old" -a 16 -C bench -f "$work/key"
python3 - "$work/key" "$old" "$new" > "$work/request.json" <<'PY'
import json, sys
print(json.dumps({"pem": open(sys.argv[1]).read(), "oldPassword": sys.argv[2], "password": sys.argv[3]}))
PY

# ssh-keygen rewrites its file in place, so each run starts from a fresh copy. Both commands
# go through the same shell (for the redirection), whose start hyperfine subtracts.
hyperfine --warmup 2 --min-runs 20 \
  --prepare "cp $work/key $work/copy" \
  --export-json "$work/result.json" \
  -n qelt-key-export "$tool < $work/request.json > /dev/null" \
  -n "ssh-keygen -p" "ssh-keygen -q -p -P '$old' -N '$new' -f $work/copy > /dev/null"

python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ours, peer = r["qelt-key-export"], r["ssh-keygen -p"]
print(f"qelt-key-export {ours*1000:.1f} ms, ssh-keygen -p {peer*1000:.1f} ms, ratio {ours/peer:.2f} (goal <= 1.0)")
PY
