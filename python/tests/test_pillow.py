"""The Pillow plug-in: Image.open, draft and thumbnail, save, and Pillow's pixel limit."""
import io
import warnings

import numpy
import pytest
from PIL import Image

import vurovi
from conftest import ROOT, title_image

DEMO = ROOT / "samples" / "demo.vkt"


def rgb_of(image):
    return numpy.asarray(image.convert("RGB"))


def test_every_sample_opens_as_its_bitmap(sample):
    with Image.open(sample) as image:
        assert (image.format, image.mode) == ("VKT", "P")
        assert image.get_format_mimetype() == "image/x-vesk-title"
        pixels = rgb_of(image)
    with Image.open(sample.with_suffix(".bmp")) as bitmap:
        assert (pixels == rgb_of(bitmap)).all()


def test_saved_as_png_pixel_for_pixel(tmp_path):
    Image.open(DEMO).save(tmp_path / "demo.png")
    with Image.open(tmp_path / "demo.png") as png:
        assert (rgb_of(png) == vurovi.decode_array(DEMO, "rgb")).all()


def test_info_and_palette():
    image = Image.open(DEMO)
    header = vurovi.info(DEMO)
    assert image.size == (header.width, header.height)
    assert image.info["comment"] == header.comment
    assert image.info["comment_bytes"] == header.comment_bytes
    assert (image.info["planes"], image.info["truncated"]) == (4, False)
    assert image.getpalette()[:48] == [c for colour in header.palette for c in colour]


def test_registered_names():
    assert Image.registered_extensions()[".vkt"] == "VKT"
    assert Image.registered_extensions()[".tft"] == "VKT"
    assert Image.MIME["VKT"] == "image/x-vesk-title"


def test_saving_an_opened_picture_gives_its_bytes_back(sample):
    out = io.BytesIO()
    Image.open(sample).save(out, format="VKT")
    assert out.getvalue() == sample.read_bytes()


def test_save_by_extension_with_comment_and_planes(tmp_path):
    image = Image.open(DEMO).convert("RGB")  # 16 colours, no palette: numbered anew
    image.save(tmp_path / "copy.tft", comment="タイトル", word_a=5)
    saved = Image.open(tmp_path / "copy.tft")
    assert (saved.info["comment"], saved.info["word_a"]) == ("タイトル", 5)
    assert (rgb_of(saved) == rgb_of(image)).all()
    four_colours = Image.new("P", (9, 3))
    four_colours.putpalette([0, 0, 0, 8, 8, 8, 16, 16, 16, 24, 24, 24])
    four_colours.putpixel((4, 1), 3)
    four_colours.save(tmp_path / "planes.vkt", planes=4)
    assert vurovi.info(tmp_path / "planes.vkt").planes == 4


@pytest.mark.parametrize("mode, colour", [("RGB", (250, 3, 127)), ("L", 77), ("1", 1),
                                          ("RGBA", (0, 248, 0, 255))])
def test_modes_without_a_palette(mode, colour):
    image = Image.new(mode, (20, 5), (0, 0, 0, 255) if mode == "RGBA" else 0)
    image.putpixel((13, 2), colour)
    out = io.BytesIO()
    image.save(out, format="VKT")
    saved = Image.open(io.BytesIO(out.getvalue()))
    want = rgb_of(image)
    # Five bits a component: each is rounded to the nearest multiple of 8 (at most 248).
    assert (rgb_of(saved) == numpy.minimum((want.astype(int) + 4) // 8 * 8, 248)).all()


def test_colour_0_is_the_one_giving_the_smallest_file():
    # Black appears first, but white fills the picture: copies from above the top row read
    # colour 0, so the top rows cost less with white as colour 0.
    image = Image.new("RGB", (64, 64), (248, 248, 248))
    image.putpixel((0, 0), (0, 0, 0))
    data = vurovi.encode_image(image)
    assert vurovi.info(data).palette == ((248, 248, 248), (0, 0, 0))
    swapped = vurovi.encode(vurovi.decode_array(data, "index") ^ 1,
                            [(0, 0, 0), (248, 248, 248)])
    assert len(data) <= len(swapped)


@pytest.mark.parametrize("image, message", [
    (Image.frombytes("L", (17, 1), bytes(range(0, 170, 10))), "more than 16 colours"),
    (Image.new("RGBA", (3, 3), (0, 0, 0, 128)), "not fully opaque"),
])
def test_what_cannot_be_saved_says_why_and_leaves_no_file(tmp_path, image, message):
    with pytest.raises(vurovi.EncodeError, match=message):
        image.save(tmp_path / "bad.vkt")
    assert not (tmp_path / "bad.vkt").exists()


def test_draft_decodes_straight_to_the_smaller_size():
    image = Image.open(DEMO)
    assert image.draft(None, (100, 40)) == ("RGB", (0, 0, 107, 67))  # scale 3, sides rounded up
    assert image.size == (107, 67)
    assert rgb_of(image).tobytes() == vurovi.decode_scaled(DEMO, 107, 67)
    unchanged = Image.open(DEMO)
    assert unchanged.draft(None, (200, 150)) is None and unchanged.mode == "P"
    assert Image.open(DEMO).draft("P", (10, 10)) is None


def test_thumbnail():
    image = Image.open(DEMO)
    image.thumbnail((64, 64))
    assert (image.size, image.mode) == ((64, 40), "RGB")
    # Close to the whole picture reduced by Pillow alone.
    alone = Image.open(DEMO).convert("RGB")
    alone.thumbnail((64, 64), reducing_gap=None)
    difference = numpy.abs(rgb_of(image).astype(int) - rgb_of(alone))
    assert difference.mean() < 4


def test_pillow_pixel_limit(monkeypatch):
    huge = title_image(65535, 65535)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(io.BytesIO(huge))
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 320 * 200 // 2 - 1)
    with pytest.raises(Image.DecompressionBombError):
        Image.open(DEMO)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 320 * 200 - 1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        Image.open(DEMO)
    assert any(issubclass(w.category, Image.DecompressionBombWarning) for w in caught)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", None)  # the user's choice: no limit
    assert Image.open(io.BytesIO(title_image(4096, 4097))).load() is not None


def test_other_formats_and_cut_headers_are_left_to_pillow():
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(io.BytesIO(b"QV27 but no end of the comment"))
    png = io.BytesIO()
    Image.new("RGB", (2, 2)).save(png, format="PNG")
    assert Image.open(png).format == "PNG"
