#!/usr/bin/env python3
"""A demo of the two outside parties Quillmoor talks to, on 127.0.0.1 only.

The video site: a home page, a few video pages with the markers the program reads, and
/get_video answering with real Flash Video files (made once with ffmpeg from test sources, with
a tone). Below the old grid, today's kinds of pages, whose media are made once the same way:
/html5, a <video> with two <source>s (/media/html5-360.mp4, H.264 and AAC, and
/media/html5-180.webm, VP8 and Vorbis); /og, naming /media/og.mp4 only by og:video; /jsonld,
naming /media/jsonld.webm only by a JSON-LD VideoObject with a relative contentUrl; and
/members, whose /members/video.mp4 is refused (403) without the cookie POST /login sets (the
/login page's button, autofocused, does that). Every file is served with byte ranges, an ETag
and Last-Modified, so a paused download can continue.
The maker's server: /quillmoor_version.xml announcing a version, and /download/ffmpeg.zip
serving the converter archive the build packs.

    server.py --data DIR [--port N] [--archive ZIP] [--version V] [--port-file F] [--log F]

Prints "ready 127.0.0.1:PORT" once the videos exist and it listens.
"""

import argparse
import hashlib
import html
import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

# id, title, seconds, picture source, tone in Hz, views
VIDEOS = [
    ("hB4r_0uRd7w", "Harbour at Dawn", 12, "testsrc2=size=320x240:rate=25", 440, "12,408"),
    ("bNj0-d4y40x", "Learning the Banjo, Day 40", 30, "smptebars=size=320x240:rate=25", 660, "3,991"),
    ("c4t5_4nd_D9", "Cats & Dogs, Part 2", 6, "testsrc=size=320x240:rate=25", 330, "88,120"),
    ("n1ghtTr41nC", "Night Train: To the Coast?", 60, "gradients=size=320x240:rate=25:speed=0.02", 220, "640"),
]
# Today's media, each made once: address, file in the data folder, seconds, picture source,
# tone in Hz, content type, encoding. The two qualities of /html5 are one clip, as on a real site.
MP4 = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
       "-movflags", "+faststart", "-f", "mp4"]
WEBM = ["-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "150k",
        "-c:a", "libvorbis", "-q:a", "2", "-f", "webm"]
MEDIA = [
    ("/media/html5-360.mp4", "html5-360.mp4", 8, "sierpinski=size=640x360:rate=25", 523, "video/mp4", MP4),
    ("/media/html5-180.webm", "html5-180.webm", 8, "sierpinski=size=320x180:rate=25", 523, "video/webm", WEBM),
    ("/media/og.mp4", "og.mp4", 6, "life=size=320x240:rate=25:ratio=0.05:mold=10:seed=1", 294, "video/mp4", MP4),
    ("/media/jsonld.webm", "jsonld.webm", 6, "cellauto=size=320x240:rate=25:rule=110:seed=1", 392, "video/webm", WEBM),
    ("/members/video.mp4", "members.mp4", 8, "mandelbrot=size=320x240:rate=25", 175, "video/mp4", MP4),
]
# Streams a player builds its picture from: an HLS playlist of two qualities (each picture with
# its sound), and DASH with the picture and the sound apart. Made once into these folders.
HLS_QUALITIES = [("360", "640x360", "800k"), ("180", "320x180", "250k")]
STREAM_SECONDS = 8
STREAM_TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t",
                ".mpd": "application/dash+xml", ".m4s": "video/iso.segment"}
STREAM_FILE = re.compile(r"^/media/(hls/(?:360|180)|hls|dash)/([A-Za-z0-9_.-]+)$")
SECRET = b"quillmoor demo site"
MEMBER_COOKIE = "demo_member=" + hashlib.sha256(SECRET + b"member").hexdigest()[:16]

PAGE_STYLE = """
  body { font-family: DejaVu Sans, sans-serif; margin: 0; background: #f9f9f9; color: #222; }
  header { background: #fff; border-bottom: 1px solid #ddd; padding: 12px 20px; display: flex;
           align-items: center; gap: 16px; }
  .logo { font-weight: bold; font-size: 22px; color: #c62828; text-decoration: none; }
  input { flex: 1; max-width: 420px; padding: 6px 8px; border: 1px solid #ccc; }
  main { padding: 20px; }
  .grid { display: grid; grid-template-columns: repeat(4, 220px); gap: 18px; }
  .clip { background: #fff; border: 1px solid #e2e2e2; }
  .clip img { width: 220px; height: 124px; object-fit: cover; display: block; }
  .clip p { margin: 6px 8px; font-size: 13px; }
  .meta { color: #777; }
  .player { position: relative; width: 400px; height: 225px; background: #000; }
  .player img { width: 400px; height: 225px; object-fit: cover; opacity: 0.8; }
  .player span { position: absolute; left: 0; top: 0; width: 400px; height: 225px; display: flex;
                 align-items: center; justify-content: center; color: #fff; font-size: 64px; }
  .watch { display: flex; gap: 28px; }
  .related a { display: block; margin: 0 0 10px 0; font-size: 13px; }
  .watch h2 { margin: 10px 0 4px 0; font-size: 20px; }
  .watch p { margin: 4px 0; }
  .hint { color: #555; font-size: 13px; max-width: 400px; }
  .today a { display: block; margin: 0 0 8px 0; }
"""


def token_of(video_id):
    return hashlib.sha256(SECRET + video_id.encode()).hexdigest()[:13]


def make_videos(folder):
    """Writes each video and its picture once; later starts use them as they are."""
    os.makedirs(folder, exist_ok=True)
    for video_id, _title, seconds, picture, tone, _views in VIDEOS:
        flv = os.path.join(folder, video_id + ".flv")
        if not os.path.exists(flv):
            # A name of this run's own: two servers starting at once each write their own.
            handle, part = tempfile.mkstemp(prefix=video_id + ".", suffix=".part", dir=folder)
            os.close(handle)
            subprocess.run(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                 "-f", "lavfi", "-i", picture,
                 "-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate=22050",
                 "-t", str(seconds), "-c:v", "flv1", "-q:v", "5", "-c:a", "libmp3lame",
                 "-b:a", "64k", "-f", "flv", part],
                check=True)
            os.replace(part, flv)
        thumb = os.path.join(folder, video_id + ".jpg")
        if not os.path.exists(thumb):
            handle, part = tempfile.mkstemp(prefix=video_id + ".", suffix=".part", dir=folder)
            os.close(handle)
            subprocess.run(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-ss",
                 str(min(2, seconds - 1)), "-i", flv, "-frames:v", "1", "-f", "image2", part],
                check=True)
            os.replace(part, thumb)
    for _address, name, seconds, picture, tone, _type, encoding in MEDIA:
        target = os.path.join(folder, name)
        if not os.path.exists(target):
            handle, part = tempfile.mkstemp(prefix=name + ".", suffix=".part", dir=folder)
            os.close(handle)
            subprocess.run(
                ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                 "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", f"sine=frequency={tone}",
                 "-t", str(seconds), *encoding, part],
                check=True)
            os.replace(part, target)
    make_streams(folder)


def make_streams(folder):
    """Writes the HLS and DASH streams once, each into a folder of its own made under another
    name first, so that a half-made stream is never served."""
    source = ["-f", "lavfi", "-i", "smptehdbars=size=640x360:rate=25", "-f", "lavfi", "-i",
              "sine=frequency=494:sample_rate=44100", "-t", str(STREAM_SECONDS)]
    encode = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "25",
              "-c:a", "aac", "-b:a", "96k"]
    hls = os.path.join(folder, "hls")
    if not os.path.exists(hls):
        part = tempfile.mkdtemp(prefix="hls.", dir=folder)
        master = ["#EXTM3U", "#EXT-X-VERSION:3"]
        for name, size, rate in HLS_QUALITIES:
            os.makedirs(os.path.join(part, name))
            subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *source,
                            *encode, "-s", size, "-b:v", rate, "-f", "hls", "-hls_time", "2",
                            "-hls_playlist_type", "vod", "-hls_segment_filename",
                            os.path.join(part, name, "seg%02d.ts"), os.path.join(part, name, "index.m3u8")],
                           check=True)
            width, height = size.split("x")
            master += ["#EXT-X-STREAM-INF:BANDWIDTH=%d,RESOLUTION=%sx%s" % (int(rate[:-1]) * 1000 + 96000,
                                                                             width, height),
                       name + "/index.m3u8"]
        with open(os.path.join(part, "master.m3u8"), "w") as out:
            out.write("\n".join(master) + "\n")
        os.replace(part, hls)
    dash = os.path.join(folder, "dash")
    if not os.path.exists(dash):
        part = tempfile.mkdtemp(prefix="dash.", dir=folder)
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", *source,
                        *encode, "-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration", "2",
                        os.path.join(part, "m.mpd")], check=True)
        os.replace(part, dash)


def duration_text(seconds):
    return f"{seconds // 60}:{seconds % 60:02d}"


def home_page():
    cards = "\n".join(
        f'<div class="clip"><a href="/watch?v={video_id}" tabindex="-1"><img src="/thumb/{video_id}.jpg" alt=""></a>'
        f'<p><a href="/watch?v={video_id}">{html.escape(title)}</a></p>'
        f'<p class="meta">{duration_text(seconds)} &middot; {views} views</p></div>'
        for video_id, title, seconds, _p, _t, views in VIDEOS)
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>YouTube - Broadcast Yourself.</title>
<style>{PAGE_STYLE}</style></head>
<body><header><a class="logo" href="/" tabindex="-1">Video Site</a><input placeholder="Search" tabindex="-1"></header>
<main><div class="grid">
{cards}
</div>
<div class="today"><h3>Today's pages</h3>
<a href="/html5">HTML5 video, two qualities</a>
<a href="/og">A clip named by og:video</a>
<a href="/jsonld">A clip named by JSON-LD</a>
<a href="/hls">A stream in two qualities (HLS)</a>
<a href="/dash">A stream with the picture and the sound apart (DASH)</a>
<a href="/player">A player only an extractor reads</a>
<a href="/members">Members only</a>
<a href="/login">Log in</a>
</div></main></body></html>"""


def today_page(title, body, head=""):
    """A page of today's kinds: the site's header, then the body as given."""
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{html.escape(title)}</title>
{head}<style>{PAGE_STYLE}</style></head>
<body><header><a class="logo" href="/" tabindex="-1">Video Site</a><input placeholder="Search" tabindex="-1"></header>
<main>
{body}
</main></body></html>"""


def html5_page():
    # Relative addresses on purpose: the program resolves them against the page.
    return today_page("Harbour Lights (HTML5)", """<h2>Harbour Lights</h2>
<video controls width=640 preload="metadata">
<source src="/media/html5-360.mp4" type="video/mp4" data-res="360" label="360p">
<source src="/media/html5-180.webm" type="video/webm" data-res="180" label="180p">
</video>
<p class="hint">Press Ctrl+D to save this video; the larger picture is chosen for you.</p>""")


def og_page():
    return today_page("Open Graph clip", """<h2>Tide Pools</h2>
<p class="hint">No player here: the clip is named only in the page's og:video. Press Ctrl+D to save it.</p>""",
                      head="""<meta property="og:title" content="Tide Pools">
<meta property="og:video" content="/media/og.mp4">
<meta property="og:video:type" content="video/mp4">
""")


def jsonld_page():
    graph = {"@context": "https://schema.org", "@graph": [
        {"@type": "WebPage", "name": "Structured data clip", "url": "/jsonld"},
        # Relative: it resolves against /jsonld to /media/jsonld.webm.
        {"@type": "VideoObject", "name": "Lighthouse Keeper", "contentUrl": "media/jsonld.webm",
         "encodingFormat": "video/webm", "width": 320, "height": 240, "duration": "PT6S"},
    ]}
    # "</" would end the script early; JSON allows it escaped.
    data = json.dumps(graph, indent=1).replace("</", "<\\/")
    return today_page("Structured data clip", """<h2>Lighthouse Keeper</h2>
<p class="hint">No player here: the clip is named only in the page's structured data. Press Ctrl+D to save it.</p>""",
                      head=f"""<script type="application/ld+json">
{data}
</script>
""")


def stream_page(title, heading, playlist):
    # The player fetches its playlist and would build the picture from it; it names no file.
    return today_page(title, f"""<h2>{html.escape(heading)}</h2>
<div class="player"><span id="state">&#8987;</span></div>
<p class="hint">A player of streams: nothing here names a file. Press Ctrl+D to save what it plays.</p>
<script>
fetch("{playlist}").then(function (answer) {{ return answer.text(); }}).then(function (text) {{
  document.getElementById("state").textContent = "\u25B6";
}});
</script>""")


def hls_page():
    return stream_page("Live Harbour (HLS)", "Live Harbour", "/media/hls/master.m3u8")


def dash_page():
    return stream_page("Lock Gates (DASH)", "Lock Gates", "/media/dash/m.mpd")


def player_page():
    # A player set up by a script from a file this site does not serve: the page fetches
    # nothing and names its video only inside the script's call. Only an extractor reads it.
    return today_page("Canal Boats (player)", """<h2>Canal Boats</h2>
<div class="player" id="player"><span>&#9654;</span></div>
<p class="hint">A player set up by a script; nothing here fetches the video. Press Ctrl+D: the
extractor (yt-dlp) finds it.</p>
<script>
if (window.jwplayer) jwplayer("player").setup({"file": "/media/og.mp4", "title": "Canal Boats"});
</script>""")


def members_page():
    return today_page("Members only: Night Ferry", """<h2>Night Ferry</h2>
<video controls src="/members/video.mp4"></video>
<p class="hint">Only members may play or save this video. <a href="/login">Log in</a>, then press Ctrl+D.</p>""")


def login_page():
    # The button has the focus from the start, so Return alone logs in.
    return today_page("Log in", """<h2>Log in</h2>
<form method="post" action="/login">
<input type="hidden" name="user" value="demo">
<button type="submit" autofocus>Log in as demo</button>
</form>""")


def watch_page(video):
    video_id, title, seconds, _picture, _tone, views = video
    related = "\n".join(
        f'<a href="/watch?v={other[0]}">{html.escape(other[1])}</a>' for other in VIDEOS if other is not video)
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>YouTube - {html.escape(title)}</title>
<style>{PAGE_STYLE}</style></head>
<body><header><a class="logo" href="/">Video Site</a><input placeholder="Search" tabindex="-1"></header>
<main class="watch"><div>
<div class="player"><img src="/thumb/{video_id}.jpg" alt=""><span>&#9654;</span></div>
<h2>{html.escape(title)}</h2>
<p class="meta">{duration_text(seconds)} &middot; {views} views</p>
<p class="hint">Press Ctrl+D (File &gt; Download Video...) to save this video.</p>
</div><div class="related"><h3>Related videos</h3>
{related}
</div></main>
<script>var swfArgs = {{"video_id": "{video_id}", "l": "{seconds}", "sk": "demo", "t": "{token_of(video_id)}", "hl": "en"}};</script>
</body></html>"""


def maker_page(heading, text):
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Norvane</title><style>{PAGE_STYLE}</style></head>
<body><header><span class="logo">Norvane</span></header><main><h2>{heading}</h2><p>{text}</p></main></body></html>"""


class DemoHandler(http.server.BaseHTTPRequestHandler):
    server_version = "DemoSite/1.0"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        if self.server.log:
            self.server.log.write("%s %s\n" % (self.log_date_time_string(), format % args))
            self.server.log.flush()

    def send_bytes(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def wanted_range(self, size, etag, modified):
        """The (first, last) bytes a GET asks for, None for the whole file, or "unsatisfiable".
        Only a single range is served; anything else gets the whole file, as HTTP allows."""
        asked = self.headers.get("Range")
        if self.command != "GET" or asked is None:
            return None
        # An If-Range naming another version of the file: the whole of this one.
        condition = self.headers.get("If-Range")
        if condition is not None and condition.strip() not in (etag, modified):
            return None
        match = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", asked)
        if not match or not (match.group(1) or match.group(2)):
            return None
        if not match.group(1):
            # The last N bytes.
            length = int(match.group(2))
            if length == 0 or size == 0:
                return "unsatisfiable"
            return max(0, size - length), size - 1
        first = int(match.group(1))
        last = int(match.group(2)) if match.group(2) else None
        if last is not None and last < first:
            return None
        if first >= size:
            return "unsatisfiable"
        return first, size - 1 if last is None else min(last, size - 1)

    def send_file(self, content_type, path):
        status = os.stat(path)
        size = status.st_size
        # Strong: it changes with every rewrite of the file, so a continued download notices.
        etag = '"%d-%x"' % (size, status.st_mtime_ns)
        modified = self.date_time_string(int(status.st_mtime))
        wanted = self.wanted_range(size, etag, modified)
        if wanted == "unsatisfiable":
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        first, last = wanted or (0, size - 1)
        self.send_response(206 if wanted else 200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(last - first + 1))
        if wanted:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(path, "rb") as source:
            source.seek(first)
            left = last - first + 1
            while left > 0:
                block = source.read(min(left, 256 * 1024))
                if not block:
                    break
                self.wfile.write(block)
                left -= len(block)

    def is_member(self):
        pairs = [pair.strip() for pair in self.headers.get("Cookie", "").split(";")]
        return MEMBER_COOKIE in pairs

    def not_found(self):
        self.send_bytes(404, "text/html; charset=utf-8",
                        maker_page("Not found", html.escape(self.path)).encode())

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        # Read, and ignore, what was sent, so the connection can carry the next request.
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = 0
        if length > 0:
            self.rfile.read(length)
        if urllib.parse.urlsplit(self.path).path == "/login":
            self.send_response(303)
            self.send_header("Location", "/members")
            self.send_header("Set-Cookie", MEMBER_COOKIE + "; Path=/; HttpOnly; SameSite=Lax")
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.not_found()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        videos = {video[0]: video for video in VIDEOS}
        media = {medium[0]: medium for medium in MEDIA}
        pages = {"/html5": html5_page, "/og": og_page, "/jsonld": jsonld_page,
                 "/members": members_page, "/login": login_page, "/hls": hls_page,
                 "/dash": dash_page, "/player": player_page}
        stream = STREAM_FILE.match(url.path)
        data = self.server.data
        if url.path == "/":
            self.send_bytes(200, "text/html; charset=utf-8", home_page().encode())
        elif url.path == "/watch" and query.get("v", [""])[0] in videos:
            self.send_bytes(200, "text/html; charset=utf-8", watch_page(videos[query["v"][0]]).encode())
        elif url.path.startswith("/thumb/") and url.path[7:-4] in videos:
            self.send_file("image/jpeg", os.path.join(data, url.path[7:-4] + ".jpg"))
        elif url.path == "/get_video":
            video_id = query.get("video_id", [""])[0]
            if video_id in videos and query.get("t", [""])[0] == token_of(video_id):
                self.send_file("video/x-flv", os.path.join(data, video_id + ".flv"))
            else:
                self.send_bytes(403, "text/plain", b"wrong video or token\n")
        elif url.path in pages:
            self.send_bytes(200, "text/html; charset=utf-8", pages[url.path]().encode())
        elif url.path == "/members/video.mp4" and not self.is_member():
            self.send_bytes(403, "text/plain", b"members only\n")
        elif stream and os.path.splitext(stream.group(2))[1] in STREAM_TYPES and \
                os.path.isfile(os.path.join(data, stream.group(1), stream.group(2))):
            # The pattern lets through only the streams' own folders and plain names.
            self.send_file(STREAM_TYPES[os.path.splitext(stream.group(2))[1]],
                           os.path.join(data, stream.group(1), stream.group(2)))
        elif url.path in media:
            _address, name, _seconds, _picture, _tone, content_type, _encoding = media[url.path]
            self.send_file(content_type, os.path.join(data, name))
        elif url.path == "/quillmoor_version.xml":
            document = ('<?xml version="1.0" encoding="utf-8"?>\n<Versions><QuillmoorYouTube>%s'
                        '</QuillmoorYouTube></Versions>\n' % html.escape(self.server.version))
            self.send_bytes(200, "text/xml; charset=utf-8", document.encode())
        elif url.path == "/download/ffmpeg.zip" and self.server.archive and os.path.exists(self.server.archive):
            self.send_file("application/zip", self.server.archive)
        elif url.path in ("/download", "/download/"):
            self.send_bytes(200, "text/html; charset=utf-8",
                            maker_page("Download Quillmoor", "You have the latest version.").encode())
        else:
            self.not_found()


class DemoServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that hangs up once it has the head (a player, the program asking a size) is
        # no error of the site's.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


def project_version(source_root):
    with open(os.path.join(source_root, "CMakeLists.txt")) as cmake:
        for line in cmake:
            if line.startswith("project(") and " VERSION " in line:
                return line.split(" VERSION ")[1].split()[0]
    return "0.0.0.0"


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, help="folder for the made videos")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--archive", help="the converter archive to serve")
    parser.add_argument("--version", default=project_version(root), help="version to announce")
    parser.add_argument("--port-file", help="also write host:port here")
    parser.add_argument("--log", help="append each request here")
    options = parser.parse_args()

    make_videos(options.data)
    server = DemoServer(("127.0.0.1", options.port), DemoHandler)
    server.daemon_threads = True
    server.data = options.data
    server.archive = options.archive
    server.version = options.version
    server.log = open(options.log, "a") if options.log else None
    address = "127.0.0.1:%d" % server.server_address[1]
    if options.port_file:
        with open(options.port_file + ".part", "w") as out:
            out.write(address + "\n")
        os.replace(options.port_file + ".part", options.port_file)
    print("ready " + address, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
