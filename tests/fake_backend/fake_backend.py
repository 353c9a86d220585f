#!/usr/bin/python3
"""A scripted stand-in for Trelvik.Backend, for tests of the application's side
of the wire. Start it through QELT_BACKEND.

Environment:
  FAKE_BACKEND_LOG     file that gets every received line exactly as read, and
                       the markers "#eof" (end of input seen) and "#bye" (normal exit)
  FAKE_BACKEND_ARGV    file that gets the arguments as one JSON array
  FAKE_BACKEND_SCRIPT  JSON file with the behaviour (all members optional):
    "start":   actions run before the first line is read
    "methods": {"<method>": actions, ...}; a list of action lists is used one
               per call, the last one repeating ({"calls": [[...], [...]]})
    "default": actions for other methods (default: reply ok with result null)
    "on_eof":  "exit" (default) or "ignore" (keep running until killed)
  Actions (a list, run in order):
    {"reply": {"ok": true, "result": X}}  writes {"id": <request id>, ...}
    {"raw": "text"}                       writes the text as it is ("{id}" is
                                          replaced by the request id)
    {"notify": "locked"}                  writes {"notification": "locked"}
    {"sleep_ms": N}
    {"exit": code}
"""
import json
import os
import sys
import time


def load_script():
    path = os.environ.get("FAKE_BACKEND_SCRIPT")
    if not path:
        return {}
    with open(path, "rb") as f:
        return json.load(f)


def log(data):
    path = os.environ.get("FAKE_BACKEND_LOG")
    if path:
        with open(path, "ab") as f:
            f.write(data)


def write(out, text):
    out.write(text.encode("utf-8") if isinstance(text, str) else text)
    out.flush()


def run_actions(actions, out, request_id):
    for action in actions:
        if "reply" in action:
            reply = dict(action["reply"])
            reply["id"] = request_id
            write(out, json.dumps(reply, separators=(",", ":"), sort_keys=True) + "\n")
        elif "raw" in action:
            write(out, action["raw"].replace("{id}", str(request_id)))
        elif "notify" in action:
            write(out, json.dumps({"notification": action["notify"]}) + "\n")
        elif "sleep_ms" in action:
            time.sleep(action["sleep_ms"] / 1000.0)
        elif "exit" in action:
            log(b"#bye\n")
            os._exit(action["exit"])


def main():
    argv_path = os.environ.get("FAKE_BACKEND_ARGV")
    if argv_path:
        with open(argv_path, "w") as f:
            json.dump(sys.argv[1:], f)
    script = load_script()
    out = sys.stdout.buffer
    calls = {}
    run_actions(script.get("start", []), out, 0)
    default = script.get("default", [{"reply": {"ok": True, "result": None}}])
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            break
        log(line)
        try:
            request = json.loads(line)
            method, request_id = request.get("method"), request.get("id")
        except ValueError:
            continue
        actions = script.get("methods", {}).get(method, default)
        if isinstance(actions, dict):
            sequence = actions["calls"]
            n = calls.get(method, 0)
            calls[method] = n + 1
            actions = sequence[min(n, len(sequence) - 1)]
        run_actions(actions, out, request_id)
    log(b"#eof\n")
    if script.get("on_eof", "exit") == "ignore":
        while True:
            time.sleep(3600)
    log(b"#bye\n")


if __name__ == "__main__":
    main()
