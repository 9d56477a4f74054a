"""Many threads at once: the library keeps no state and runs without the GIL."""
import concurrent.futures
import io

from PIL import Image

import vurovi
from conftest import SAMPLES


def work(data):
    image = Image.open(io.BytesIO(data))
    image.thumbnail((40, 40))
    return (vurovi.decode(data), vurovi.decode(data, "index"),
            vurovi.decode_scaled(data, 9, 7), image.tobytes(),
            vurovi.encode_image(Image.open(io.BytesIO(data))))


def test_threads_get_what_one_thread_gets():
    inputs = [path.read_bytes() for path in SAMPLES] * 12
    want = [work(data) for data in inputs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        assert list(pool.map(work, inputs)) == want
