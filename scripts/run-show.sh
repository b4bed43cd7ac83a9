#!/usr/bin/env bash
# Installs what is missing, builds the intro and runs it full-screen with sound. Where there is no
# display it says so and records the show to a video file instead (out/show.mp4).
# With --web it builds the web page instead (scripts/build-web.sh) and serves it on 127.0.0.1
# (port PORT, default 8000) until interrupted: open the address it prints in a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --web)
    source scripts/lib/apt_packages.sh
    install_missing_packages run-show python3
    bash scripts/build-web.sh
    exec python3 - "${PORT:-8000}" build-web <<'SERVE'
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])
handler.func.extensions_map = {**handler.func.extensions_map, ".wasm": "application/wasm", ".js": "text/javascript"}
handler.func.log_message = lambda *args: None
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler)
address = f"http://127.0.0.1:{server.server_address[1]}/"
print(f"run-show: the show is at {address}, the intro maker at {address}maker.html (Ctrl-C ends the server)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
SERVE
    ;;
  "") ;;
  -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "run-show: unknown option '$1' (--web or none; see --help)" >&2; exit 2 ;;
esac
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cmake --build build -j "$(nproc)" --target intro
  exec ./build/intro/intro
fi
echo "run-show: there is no display here (DISPLAY is not set), so the intro cannot open its window;" >&2
echo "run-show: recording the whole show to a video instead (about half a minute)." >&2
cmake --build build -j "$(nproc)" --target intro-capture
mkdir -p out
./build/tools/capture/intro-capture --out out/show.mp4
echo "run-show: the show is in $(pwd)/out/show.mp4"
