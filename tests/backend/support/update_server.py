#!/usr/bin/python3
"""A local HTTPS update source for the backend's tests.

Makes its own certificate authority and a server certificate for 127.0.0.1, an
Ed25519 key that signs the feeds and a second key that does not belong, then serves
on a free port of 127.0.0.1 until its standard input ends. Its first line on
standard output is JSON: {"port", "ca" (path of the authority's certificate),
"publicKey" (Base64 of the raw signing key), "package" (path of the good package)}.

Feeds, each at /<name>/feed.json:
  good      version 9.9.0, signed, package as signed
  tampered  signed for the good package, but /tampered/package.bin serves other bytes
  badsig    signed with the other key
  newer     manifest format 2
  current   version 1.1.0 (no update)
  slow      does not answer until the server stops
  tohttp    redirects to plain HTTP
"""
import base64
import datetime
import hashlib
import http.server
import ipaddress
import json
import os
import socketserver
import ssl
import sys
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519
from cryptography.x509.oid import NameOID

out_dir = sys.argv[1]


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


now = datetime.datetime.now(datetime.timezone.utc)
ca_key = ec.generate_private_key(ec.SECP256R1())
ca_cert = (x509.CertificateBuilder().subject_name(name("Trelvik Test CA")).issuer_name(name("Trelvik Test CA"))
           .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
           .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
           .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
           .sign(ca_key, hashes.SHA256()))
server_key = ec.generate_private_key(ec.SECP256R1())
server_cert = (x509.CertificateBuilder().subject_name(name("127.0.0.1")).issuer_name(ca_cert.subject)
               .public_key(server_key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=2))
               .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                              critical=False)
               .sign(ca_key, hashes.SHA256()))

ca_path = os.path.join(out_dir, "ca.pem")
cert_path = os.path.join(out_dir, "server.pem")
with open(ca_path, "wb") as f:
    f.write(ca_cert.public_bytes(serialization.Encoding.PEM))
with open(cert_path, "wb") as f:
    f.write(server_cert.public_bytes(serialization.Encoding.PEM))
    f.write(server_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()))

signing_key = ed25519.Ed25519PrivateKey.generate()
other_key = ed25519.Ed25519PrivateKey.generate()
public_key = base64.b64encode(signing_key.public_key().public_bytes(
    serialization.Encoding.Raw, serialization.PublicFormat.Raw)).decode()

package = os.urandom(200_000) + b"Trelvik Pro 9.9.0"
package_path = os.path.join(out_dir, "package.bin")
with open(package_path, "wb") as f:
    f.write(package)

files = {}


def feed(route, manifest, key=signing_key):
    data = json.dumps(manifest).encode()
    files[f"/{route}/feed.json"] = json.dumps({
        "manifest": base64.b64encode(data).decode(),
        "signature": base64.b64encode(key.sign(data)).decode(),
    }).encode()


def manifest(route, version="9.9.0", fmt=1):
    return {"format": fmt, "version": version, "notes": "Neue Funktionen und Korrekturen.",
            "fileName": f"trelvik-pro-{version}.deb", "url": f"https://127.0.0.1:{port}/{route}/package.bin",
            "size": len(package), "sha256": hashlib.sha256(package).hexdigest()}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/slow/"):
            stopping.wait()
        if self.path == "/tohttp/feed.json":
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{port}/good/feed.json")
            self.end_headers()
            return
        body = files.get(self.path)
        if body is None:
            self.send_response(404)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


# Set when standard input ends: the slow feed's requests wait for it.
stopping = threading.Event()
httpd = Server(("127.0.0.1", 0), Handler)
port = httpd.server_address[1]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert_path)
httpd.socket = context.wrap_socket(httpd.socket, server_side=True)

for route in ("good", "tampered", "slow"):
    feed(route, manifest(route))
    files[f"/{route}/package.bin"] = package
files["/tampered/package.bin"] = package[:-1] + b"X"
feed("badsig", manifest("good"), key=other_key)
feed("newer", manifest("good", fmt=2))
feed("current", manifest("good", version="1.1.0"))

threading.Thread(target=httpd.serve_forever, daemon=True).start()
print(json.dumps({"port": port, "ca": ca_path, "publicKey": public_key, "package": package_path}), flush=True)
sys.stdin.read()
stopping.set()
httpd.shutdown()
