"""Shared fixtures: the project's samples and small pictures built here."""
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = sorted((ROOT / "samples").glob("*.vkt"))
assert SAMPLES, "no samples/*.vkt beside the package"  # pytest would otherwise run nothing


def title_image(width, height, planes=1, palette=(0x0000, 0xFFFE), rows=b"", comment=b"",
                word_a=0, word_b=0):
    """The bytes of a title image with the rows given as they are stored (or none)."""
    words = b"".join(w.to_bytes(2, "big") for w in palette)
    return (b"QV27" + comment + b"\x1a" + bytes([planes]) + word_a.to_bytes(2, "big") +
            word_b.to_bytes(2, "big") + width.to_bytes(2, "big") + height.to_bytes(2, "big") +
            words + rows)


@pytest.fixture(params=SAMPLES, ids=[p.stem for p in SAMPLES])
def sample(request):
    return request.param
