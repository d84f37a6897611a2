#!/bin/bash
# Makes the pictures and the clip of docs/tours.md and the README: a made-up ride and flight over
# the SRTM tile of flyover-import-examples, the tile cut around the ride by flyover-import, and
# flyover-tour's frames of them. The same files on every run.
#   tour/tour_pictures.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/flyover-import-examples" "$work" > /dev/null
cd "$work"
# The ride follows a winding way north-east across the tile, its elevations the tile's own (as a
# GPS with a barometer would record them), a point every 4 to 7 seconds; the flight takes the
# same way 400 m and more above the ground, one fix every 2 seconds, as an IGC log.
python3 - <<'PY'
import math, struct
data = open('N45E006.hgt', 'rb').read()
n = 1201
def ground(lat, lon):
    r, c = (46 - lat) * (n - 1), (lon - 6) * (n - 1)
    vals = []
    for rr, cc in ((int(r), int(c)), (int(r), int(c) + 1), (int(r) + 1, int(c)), (int(r) + 1, int(c) + 1)):
        v = struct.unpack('>h', data[2 * (rr * n + cc):2 * (rr * n + cc) + 2])[0]
        if v != -32768:
            vals.append(v)
    return sum(vals) / len(vals) if vals else 1000
def way(u):
    return 45.30 + 0.22 * u + 0.025 * math.sin(u * 9), 6.25 + 0.30 * u + 0.03 * math.sin(u * 5 + 1)
N = 900
s = ('<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="flyover" '
     'xmlns="http://www.topografix.com/GPX/1/1">\n<trk><name>Over the pass</name><trkseg>\n')
t = 0
for i in range(N):
    lat, lon = way(i / (N - 1))
    s += (f'<trkpt lat="{lat:.6f}" lon="{lon:.6f}"><ele>{ground(lat, lon) + 2:.1f}</ele>'
          f'<time>2026-07-18T{10 + t // 3600:02d}:{t // 60 % 60:02d}:{t % 60:02d}Z</time></trkpt>\n')
    t += 4 + (i % 7 == 0) * 3
open('ride.gpx', 'w').write(s + '</trkseg></trk></gpx>\n')
s = 'AXXXflyover\r\nHFDTEDATE:180726,01\r\n'
for i in range(N):
    u = i / (N - 1)
    lat, lon = way(u)
    e = round(max(ground(lat, lon) + 400 + 300 * math.sin(u * 3.1), 2600 + 400 * math.sin(u * 6)))
    tt = 11 * 3600 + 2 * i
    la, lo = round(lat * 60000), round(lon * 60000)
    s += 'B%02d%02d%02d%02d%05dN%03d%05dEA%05d%05d\r\n' % (
        tt // 3600, tt // 60 % 60, tt % 60, la // 60000, la % 60000, lo // 60000, lo % 60000, e - 30, e)
open('flight.igc', 'w').write(s)
PY
"$bin/flyover-import" --height N45E006.hgt --around ride.gpx --margin 3 --out alps > /dev/null
png_options=(-strip -define png:exclude-chunks=date,time)
"$bin/flyover-tour" ride.gpx alps --video ride.mp4 --hd 1280x720 --duration 30 --poster ride.png 2> /dev/null
convert ride.png "${png_options[@]}" "$root/docs/tour-ride.png"
"$bin/flyover-tour" flight.igc alps --video flight.mp4 --hd 1280x720 --duration 30 --poster flight.png 2> /dev/null
convert flight.png "${png_options[@]}" "$root/docs/tour-flight.png"
# The opening overview: the ride's first frame.
ffmpeg -v error -y -i ride.mp4 -frames:v 1 overview.png
convert overview.png "${png_options[@]}" "$root/docs/tour-overview.png"
# The clip: a draft of the flight, 12 seconds, small enough for the README.
"$bin/flyover-tour" flight.igc alps --video "$root/docs/tour-clip.mp4" --draft --duration 12 2> /dev/null
cp ride.gpx "$root/docs/tour-ride.gpx"
ls -l "$root/docs/"tour-*
