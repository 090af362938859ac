#!/usr/bin/python3
"""Serves a folder on 127.0.0.1 as python3's http.server does, but with each file compressed
(gzip, level 6, as web servers commonly send) where the request accepts it: the compressed side
of bench/web's slow-network figures.

usage: bench/serve_gzip.py FOLDER PORT
"""

import functools
import gzip
import http.server
import sys
from typing import BinaryIO, Optional


class Compressing(http.server.SimpleHTTPRequestHandler):
    """A file, whole, compressed where the request accepts gzip."""

    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".mjs": "text/javascript", ".js": "text/javascript", ".wasm": "application/wasm"}

    def send_head(self) -> Optional[BinaryIO]:
        if "gzip" not in self.headers.get("Accept-Encoding", ""):
            return super().send_head()
        path = self.translate_path(self.path)
        if path.endswith("/"):
            path += "index.html"
        try:
            with open(path, "rb") as file:
                body = gzip.compress(file.read(), 6, mtime=0)
        except OSError:
            return super().send_head()
        self.send_response(200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        return None

    def log_message(self, format: str, *args: object) -> None:
        pass


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        sys.exit(__doc__.split("usage: ", 1)[1].strip())
    handler = functools.partial(Compressing, directory=argv[1])
    with http.server.ThreadingHTTPServer(("127.0.0.1", int(argv[2])), handler) as server:
        server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
