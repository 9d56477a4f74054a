"""vurovi.info, decode, decode_array, decode_scaled and encode, over the C library."""
import io

import numpy
import pytest

import vurovi
from conftest import ROOT, title_image

DEMO = ROOT / "samples" / "demo.vkt"
# The picture of docs/format.md's worked example: 10 x 5, one plane.
WORKED = title_image(10, 5, rows=bytes.fromhex("00F0C0 C0 80100F 80E0 80E0"))
WORKED_ROWS = ["1111000011", "1111000011", "0000111111", "0000000000", "1111000011"]


def test_info_of_the_worked_example():
    info = vurovi.info(WORKED)
    assert (info.width, info.height, info.planes) == (10, 5, 1)
    assert info.palette_words == (0x0000, 0xFFFE)
    assert info.palette == ((0, 0, 0), (248, 248, 248))
    assert (info.truncated, info.complete_rows, info.image_length) == (False, 5, len(WORKED))
    assert (info.palette_offset, info.pixel_offset) == (14, 18)


@pytest.mark.parametrize("stored, text, encoding", [
    (b"Title\r\n", "Title", "utf-8"),
    (b"ab\r\r", "ab\r", "utf-8"),  # one line end is removed, not more
    ("タイトル".encode("cp932") + b"\r\n", "タイトル", "cp932"),
    ("Grüße".encode("utf-8"), "Grüße", "utf-8"),
    (b"\x82\xa0\xff\x85\x40", "あ\ufffd\ufffd@", "cp932"),  # bytes of no character
    (b"", "", "utf-8"),
])
def test_comment_as_stored_and_as_text(stored, text, encoding):
    info = vurovi.info(title_image(8, 1, comment=stored))
    assert (info.comment, info.comment_encoding, info.comment_bytes) == (text, encoding, stored)


def test_every_kind_of_source_gives_the_same(tmp_path):
    data = DEMO.read_bytes()
    want = vurovi.decode(data)
    for source in (str(DEMO), DEMO, bytearray(data), memoryview(data), io.BytesIO(data),
                   numpy.frombuffer(data, numpy.uint8)):
        assert vurovi.decode(source) == want
    assert vurovi.info(DEMO) == vurovi.info(data)


def test_layouts_agree_with_the_palette():
    info = vurovi.info(WORKED)
    index = vurovi.decode(WORKED, "index")
    assert index == bytes(int(c) for row in WORKED_ROWS for c in row)
    rgb = b"".join(bytes(info.palette[i]) for i in index)
    assert vurovi.decode(WORKED, "rgb") == rgb
    assert vurovi.decode(WORKED, "rgba") == b"".join(rgb[i:i + 3] + b"\xff"
                                                     for i in range(0, len(rgb), 3))


@pytest.mark.parametrize("layout, shape", [("rgba", (5, 10, 4)), ("rgb", (5, 10, 3)),
                                           ("index", (5, 10))])
def test_decode_array_is_the_decoded_memory(layout, shape):
    array = vurovi.decode_array(WORKED, layout)
    assert array.shape == shape and array.dtype == numpy.uint8
    assert array.tobytes() == vurovi.decode(WORKED, layout)
    assert array.flags.writeable and not array.flags.owndata  # over the library's buffer


def test_a_cut_stream_decodes_with_colour_0_and_says_so():
    data = DEMO.read_bytes()
    full = vurovi.decode(data, "index")
    cut = data[:len(data) // 2]
    info = vurovi.info(cut)
    assert info.truncated and 0 < info.complete_rows < info.height
    rows = vurovi.decode(cut, "index")
    kept = info.complete_rows * info.width
    assert rows[:kept] == full[:kept]
    assert rows[-info.width:] == bytes(info.width)


def test_the_pixel_limit():
    huge = title_image(65535, 65535)  # 14 bytes claiming 4.3 billion pixels
    with pytest.raises(vurovi.TooLargeError) as caught:
        vurovi.decode(huge)
    assert caught.value.code == 10 and "max_pixels" in str(caught.value)
    with pytest.raises(vurovi.TooLargeError):
        vurovi.decode_array(WORKED, max_pixels=49)
    assert len(vurovi.decode(WORKED, "index", max_pixels=50)) == 50
    # A thumbnail of the huge one costs a few rows, not gigabytes.
    assert vurovi.decode_scaled(huge, 4, 4) == bytes(48)


def test_decode_scaled_is_the_box_mean():
    rgb = vurovi.decode_array(DEMO, "rgb").astype(numpy.uint32)
    want = (rgb.reshape(50, 4, 80, 4, 3).sum(axis=(1, 3)) + 8) // 16
    scaled = vurovi.decode_scaled(DEMO, 80, 50)
    assert numpy.frombuffer(scaled, numpy.uint8).reshape(50, 80, 3).tolist() == want.tolist()
    assert len(vurovi.decode_scaled(DEMO, 7, 3, "rgba")) == 7 * 3 * 4


def _bad(header_change):
    return title_image(8, 1)[:header_change]


@pytest.mark.parametrize("call, error, code", [
    (lambda: vurovi.info(b""), vurovi.FormatError, 2),
    (lambda: vurovi.info(b"GIF89a"), vurovi.FormatError, 3),
    (lambda: vurovi.info(b"QV27 no end"), vurovi.FormatError, 4),
    (lambda: vurovi.info(b"QV27\x1a\x01\x00"), vurovi.FormatError, 5),
    (lambda: vurovi.decode(title_image(8, 1, planes=5)), vurovi.FormatError, 6),
    (lambda: vurovi.decode(WORKED, "bgr"), vurovi.ArgumentError, 7),
    (lambda: vurovi.decode_scaled(WORKED, 0, 1), vurovi.ArgumentError, 1),
    (lambda: vurovi.decode_scaled(title_image(0, 5), 1, 1), vurovi.ArgumentError, 1),
    (lambda: vurovi.encode([[16]], palette_words=[0]), vurovi.EncodeError, 12),
    (lambda: vurovi.encode([[1]], palette_words=[0], planes=5), vurovi.EncodeError, 13),
    (lambda: vurovi.encode([[0]], palette_words=[0], comment=b"a\x1ab"), vurovi.EncodeError, 14),
    (lambda: vurovi.encode([[0]], palette_words=[0] * 3, planes=1), vurovi.EncodeError, 15),
    (lambda: vurovi.encode([[0]], palette_words=[0] * 17), vurovi.EncodeError, 15),
    (lambda: vurovi.encode([[0]], palette_words=[0x10000]), vurovi.ArgumentError, 1),
    (lambda: vurovi.encode([[0]], palette_words=[0], word_a=-1), vurovi.ArgumentError, 1),
])
def test_errors_carry_the_library_code(call, error, code):
    with pytest.raises(error) as caught:
        call()
    assert caught.value.code == code and isinstance(caught.value, vurovi.Error)
    assert str(caught.value)


@pytest.mark.parametrize("width, height, planes", [
    (0, 0, 0), (1, 1, 0), (7, 3, 1), (8, 8, 2), (33, 9, 3), (65, 17, 4), (100, 1, 4),
])
def test_encode_decode_round_trip(width, height, planes):
    generator = numpy.random.default_rng(width * 1000 + height)
    # Runs and copies of earlier rows, so that every row kind is used, and noise.
    indexes = generator.integers(0, 1 << planes, (height, width), dtype=numpy.uint8)
    indexes[height // 2:] = indexes[:height - height // 2]
    palette = [tuple(generator.integers(0, 32, 3) * 8) for _ in range(1 << planes)]
    data = vurovi.encode(indexes, palette, comment="題名", planes=planes, word_a=7, word_b=65535)
    info = vurovi.info(data)
    assert (info.width, info.height, info.planes) == (width, height, planes)
    assert info.palette == tuple(palette)
    assert (info.comment, info.comment_bytes) == ("題名", "題名".encode("cp932") + b"\r\n")
    assert (info.word_a, info.word_b, info.truncated) == (7, 65535, False)
    assert vurovi.decode(data, "index") == indexes.tobytes()


def test_indexes_in_every_form_encode_alike():
    rows = [[0, 1, 2], [2, 1, 0]]
    want = vurovi.encode(numpy.array(rows, dtype=numpy.int64), palette_words=[0, 1, 2])
    assert vurovi.encode(rows, palette_words=[0, 1, 2]) == want
    assert vurovi.encode(bytes([0, 1, 2, 2, 1, 0]), palette_words=[0, 1, 2], width=3,
                         height=2) == want
    with pytest.raises(ValueError):
        vurovi.encode(bytes(5), palette_words=[0], width=3, height=2)
    with pytest.raises(vurovi.ArgumentError):
        vurovi.encode([[0, 1], [0]], palette_words=[0, 1])


def test_comment_text_written_as_cp932_or_else_utf8():
    def stored(comment):
        return vurovi.info(vurovi.encode([[0]], palette_words=[0], comment=comment)).comment_bytes

    assert stored("Title") == b"Title\r\n"
    assert stored("タイトル") == "タイトル".encode("cp932") + b"\r\n"
    assert stored("Tête 🙂") == "Tête 🙂".encode("utf-8") + b"\r\n"  # no CP932 for these
    assert stored(b"raw\x00bytes") == b"raw\x00bytes"
    assert stored("") == b""


def test_colour_word():
    assert vurovi.colour_word(255, 255, 255) == 0xFFFE
    assert vurovi.colour_word(8, 0, 0) == 1 << 6
    assert vurovi.info(vurovi.encode([[0]], [(8, 16, 24)])).palette == ((8, 16, 24),)
