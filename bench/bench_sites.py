"""The benchmark's synthetic sites: each generated once by gen_site.py under the
scratch folder and kept between runs, and what bench.py reads of a copy: its
pages, a digest of their bytes, and their size."""
import glob
import hashlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

MB = 1_000_000
PAGES = dict(kind="pages", pages=800, page_size=32768, sections=3, section_size=1024)


def big_site(mb, sections):
    return dict(kind="big", size=int(mb * MB), sections=sections, ids=100)


# Linearity: the page size with 5,000 sections per MB, and the number of
# sections on a 100 MB page.
SIZE_SWEEP = [(25, 125_000), (50, 250_000), (100, 500_000), (200, 1_000_000)]
SECTION_SWEEP = [(100, 62_500), (100, 125_000), (100, 250_000), (100, 500_000)]


def site_key(site):
    return "-".join("%s%s" % (k, site[k]) for k in sorted(site))


def make_site(root, site):
    """The master copy of a site, generated once and kept between runs."""
    path = os.path.join(root, "sites", site_key(site))
    stamp = os.path.join(path, ".complete")
    if os.path.exists(stamp):
        return path
    shutil.rmtree(path, ignore_errors=True)
    cmd = [sys.executable, os.path.join(HERE, "gen_site.py"), site["kind"], path]
    for k, v in site.items():
        if k != "kind":
            cmd += ["--" + k.replace("_", "-"), str(v)]
    subprocess.run(cmd, check=True)
    open(stamp, "w").close()
    return path


def pages_of(directory):
    return sorted(os.path.basename(p) for p in glob.glob(os.path.join(directory, "*.htm")))


def digest(directory):
    h = hashlib.sha256()
    for name in pages_of(directory):
        h.update(name.encode() + b"\0")
        with open(os.path.join(directory, name), "rb") as f:
            while True:
                chunk = f.read(1 << 22)
                if not chunk:
                    break
                h.update(chunk)
    return h.hexdigest()


def site_bytes(directory):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in pages_of(directory))
