"""Damaged and hostile files: the package raises vurovi.Error and Pillow its own errors;
nothing crashes, hangs, or reads past the bytes given."""
import io
import random

import pytest
from PIL import Image

import vurovi
from conftest import ROOT, SAMPLES, title_image

CORPUS = sorted((ROOT / "tests" / "hostile" / "crashers").glob("*.vkt")) + sorted(
    (ROOT / "fuzz" / "corpus").glob("*.vkt"))
# Pillow's answers to a file it cannot take: not this format, too large, or cut short.
PILLOW_ERRORS = (Image.UnidentifiedImageError, Image.DecompressionBombError, OSError)


def every_way(data):
    """Reads `data` every way the package offers; returns what it could read."""
    try:
        info = vurovi.info(data)
    except vurovi.FormatError:
        with pytest.raises(PILLOW_ERRORS):
            Image.open(io.BytesIO(data)).load()
        return None
    for layout in ("index", "rgb", "rgba"):
        try:
            assert len(vurovi.decode(data, layout)) == info.width * info.height * {
                "index": 1, "rgb": 3, "rgba": 4}[layout]
        except vurovi.TooLargeError:
            pass
    if info.width and info.height:
        assert len(vurovi.decode_scaled(data, 3, 2)) == 18
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.load()
            image = Image.open(io.BytesIO(data))
            image.thumbnail((5, 5))
    except PILLOW_ERRORS:
        pass
    return info


def mutations(data, count, seed):
    generator = random.Random(seed)
    for _ in range(count):
        damaged = bytearray(data)
        for _ in range(generator.randint(1, 4)):
            damaged[generator.randrange(len(damaged))] = generator.randrange(256)
        yield bytes(damaged)


@pytest.mark.parametrize("path", CORPUS, ids=[p.name for p in CORPUS])
def test_the_corpus(path):
    every_way(path.read_bytes())


def test_every_cut_of_a_sample():
    data = (ROOT / "samples" / "tiny.vkt").read_bytes()
    for end in range(len(data) + 1):
        every_way(data[:end])


@pytest.mark.parametrize("sample", SAMPLES, ids=[p.stem for p in SAMPLES])
def test_damaged_samples(sample):
    for data in mutations(sample.read_bytes()[:400], 60, sample.name):
        every_way(data)


@pytest.mark.parametrize("data", [
    title_image(65535, 65535, rows=b"\x80" * 64),  # claims 4.3 billion pixels
    title_image(65535, 1, planes=4, palette=range(16), rows=b"\xbf\xff" * 8),
    title_image(1, 65535, planes=0, palette=[0]),
    title_image(0, 0),
])
def test_extreme_sizes(data):
    assert every_way(data) is not None
