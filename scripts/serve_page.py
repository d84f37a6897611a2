"""Serves the built page (./web.sh): a static web server on 127.0.0.1 only.

    python3 scripts/serve_page.py SITE [PORT]

With PORT it serves there or says that the port is taken (exit status 1; a PORT that is no
port number, 1 to 65535, is exit status 2); without it, it takes the first free port from 8000
up (from FLYOVER_WEB_FIRST_PORT, for the page's tests). Either way it prints the address before
serving, and Ctrl+C ends it quietly. A request whose path (not its query) holds a null byte is
answered 400; a connection that sends nothing for 30 seconds (FLYOVER_WEB_IDLE_SECONDS) is
closed, and its thread ends. A setting that is no number in its range is refused in one line.
"""
import functools
import http.server
import os
import sys
import urllib.parse

PORTS_TRIED = 100


def setting(name, default, low, high, whole):
    """A number from the environment, low..high, or a one-line refusal (exit status 2)."""
    text = os.environ.get(name, default)
    try:
        value = float(text)
    except ValueError:
        value = None
    if value is None or not low <= value <= high or (whole and not value.is_integer()):
        kind = "a whole number" if whole else "a number"
        print(f"./web.sh: {name} takes {kind}, {low} to {high} (not \"{text}\")", file=sys.stderr)
        sys.exit(2)
    return int(value) if whole else value


FIRST_PORT = setting("FLYOVER_WEB_FIRST_PORT", "8000", 1, 65535, whole=True)
IDLE_SECONDS = setting("FLYOVER_WEB_IDLE_SECONDS", "30", 0.1, 86400, whole=False)
# The ports tried without --port: from FIRST_PORT, at most PORTS_TRIED, none past 65535.
LAST_PORT = min(FIRST_PORT + PORTS_TRIED - 1, 65535)


class PageHandler(http.server.SimpleHTTPRequestHandler):
    # Each read of a connection waits this long at most: an idle one is closed.
    timeout = IDLE_SECONDS

    def send_head(self):
        # No file name holds a null byte; the file system would refuse it with an exception.
        if "\0" in urllib.parse.unquote(urllib.parse.urlsplit(self.path).path):
            self.send_error(400, "Bad request: a null byte in the path")
            return None
        return super().send_head()


class PageServer(http.server.ThreadingHTTPServer):
    # A browser that goes away in the middle of an answer is one line, not a traceback.
    def handle_error(self, request, client_address):
        print(f"./web.sh: an answer to {client_address[0]}:{client_address[1]} was cut off "
              f"({sys.exc_info()[1]})", file=sys.stderr)


def bind(site, port):
    handler = functools.partial(PageHandler, directory=site)
    return PageServer(("127.0.0.1", port), handler)


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: serve_page.py SITE [PORT]", file=sys.stderr)
        return 2
    site = sys.argv[1]
    asked = sys.argv[2] if len(sys.argv) == 3 and sys.argv[2] != "" else None
    if asked is not None and not (asked.isascii() and asked.isdigit() and 1 <= int(asked) <= 65535):
        print(f"./web.sh: --port takes a port number, 1 to 65535 (not \"{asked}\")", file=sys.stderr)
        return 2
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"./web.sh: there is no page in {site} (./web.sh build makes it)", file=sys.stderr)
        return 1
    server = None
    if asked is not None:
        try:
            server = bind(site, int(asked))
        except OSError as error:
            print(f"./web.sh: cannot serve on port {asked}: {error.strerror} "
                  f"(another program may have it; ./web.sh --port N takes another, "
                  f"./web.sh alone the first free one from {FIRST_PORT})", file=sys.stderr)
            return 1
    else:
        for port in range(FIRST_PORT, LAST_PORT + 1):
            try:
                server = bind(site, port)
                break
            except OSError:
                continue
        if server is None:
            print(f"./web.sh: no free port from {FIRST_PORT} to {LAST_PORT}; "
                  f"./web.sh --port N takes another", file=sys.stderr)
            return 1
        if server.server_address[1] != FIRST_PORT:
            print(f"Port {FIRST_PORT} is taken; port {server.server_address[1]} is free.")
    port = server.server_address[1]
    shown = os.path.relpath(site) if not os.path.relpath(site).startswith("..") else site
    print(f"Serving {shown}/ on http://127.0.0.1:{port}/ (Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
