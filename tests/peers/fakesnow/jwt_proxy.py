"""A loopback proxy in front of fakesnow that checks key-pair logins as Snowflake does.

fakesnow takes any login. This proxy passes every request through to it, except that a login
request with the SNOWFLAKE_JWT authenticator must carry an RS256 token signed by the key whose
public half is given, issued as ACCOUNT.USER.SHA256:<fingerprint of that public key>; any other
login is refused with Snowflake's own error answer.

    python jwt_proxy.py UPSTREAM_PORT PUBLIC_KEY_PEM
prints "ready <port>" once it listens on a free loopback port.
"""

import base64
import gzip
import hashlib
import http.client
import http.server
import json
import sys

import jwt
from cryptography.hazmat.primitives import serialization

UPSTREAM = int(sys.argv[1])
with open(sys.argv[2], "rb") as f:
    PUBLIC = serialization.load_pem_public_key(f.read())
DER = PUBLIC.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
FINGERPRINT = "SHA256:" + base64.b64encode(hashlib.sha256(DER).digest()).decode()


def refusal(message, code):
    return json.dumps({"data": None, "code": code, "message": message, "success": False}).encode()


def check_login(body):
    data = json.loads(body).get("data", {})
    if str(data.get("AUTHENTICATOR", "")).upper() != "SNOWFLAKE_JWT":
        return None
    token = data.get("TOKEN", "")
    try:
        claims = jwt.decode(token, PUBLIC, algorithms=["RS256"], options={"verify_aud": False})
    except jwt.PyJWTError as e:
        return refusal("JWT token is invalid. " + str(e), "390144")
    issuer = claims.get("iss", "")
    if not issuer.endswith("." + FINGERPRINT):
        return refusal("JWT token is invalid: issuer " + issuer, "390144")
    return None


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def relay(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        if self.path.startswith("/session/v1/login-request"):
            plain = gzip.decompress(body) if self.headers.get("Content-Encoding", "") == "gzip" else body
            refused = check_login(plain)
            if refused is not None:
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(refused)))
                self.end_headers()
                self.wfile.write(refused)
                return
        conn = http.client.HTTPConnection("127.0.0.1", UPSTREAM, timeout=60)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        conn.request(self.command, self.path, body=body, headers=headers)
        answer = conn.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for k, v in answer.getheaders():
            if k.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        conn.close()

    do_GET = relay
    do_POST = relay


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
print("ready", server.server_address[1], flush=True)
server.serve_forever()
