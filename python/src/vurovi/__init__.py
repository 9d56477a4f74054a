"""Read and write "Vesk Title(4bit)" title images (*.vkt, *.tft, magic QV27).

    import vurovi
    info = vurovi.info("title.vkt")           # size, palette, comment, how much is there
    rgba = vurovi.decode("title.vkt")         # bytes, 4 per pixel, top row first
    array = vurovi.decode_array("title.vkt")  # the same as a NumPy array (height, width, 4)
    data = vurovi.encode(indexes, palette=[(0, 0, 0), (248, 248, 248)], comment="Title")

Importing the package also registers the Pillow plug-in when Pillow is installed, so that
`PIL.Image.open("title.vkt")` works (format "VKT"). Functions take the bytes of a title
image (any bytes-like object), a path, or a binary file object. The library releases the
GIL while it decodes and encodes; any number of threads may call it at once.
"""
from __future__ import annotations

import dataclasses
import os
from typing import Any, Sequence

from . import _vurovi

__all__ = [
    "DEFAULT_MAX_PIXELS",
    "ArgumentError",
    "EncodeError",
    "Error",
    "FormatError",
    "Info",
    "NoMemoryError",
    "TooLargeError",
    "__version__",
    "colour_word",
    "decode",
    "decode_array",
    "decode_scaled",
    "encode",
    "encode_image",
    "info",
]

__version__ = _vurovi.version()

# The largest picture, in pixels, that decode() and decode_array() accept unless told
# otherwise (4096 x 4096): a 14-byte header may claim 65535 x 65535.
DEFAULT_MAX_PIXELS = _vurovi.DEFAULT_MAX_PIXELS


# ---- Errors ---------------------------------------------------------------------------------


class Error(Exception):
    """An error of the library. `code` is its number (stable, as in vurovi.h)."""

    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code


class FormatError(Error):
    """The bytes are no title image, or its header is cut short or damaged."""


class ArgumentError(Error, ValueError):
    """A value given is out of range (a layout, a size, a stride)."""


class EncodeError(Error, ValueError):
    """The picture cannot be written as given: an index, plane count, palette or comment."""


class TooLargeError(Error):
    """The picture is larger than this machine can address, or than max_pixels allows."""


class NoMemoryError(Error, MemoryError):
    """The encoder could not get its working memory."""


# The library's codes (vurovi.h), and the class each is raised as.
_ARGUMENT, _LAYOUT, _TOO_LARGE = 1, 7, 10
_CLASSES = {
    1: ArgumentError,
    2: FormatError,
    3: FormatError,
    4: FormatError,
    5: FormatError,
    6: FormatError,
    7: ArgumentError,
    8: ArgumentError,
    9: ArgumentError,
    10: TooLargeError,
    12: EncodeError,
    13: EncodeError,
    14: EncodeError,
    15: EncodeError,
    16: NoMemoryError,
}
_vurovi._set_error_classes(Error, _CLASSES)


def _raise(code: int, detail: str):
    raise _CLASSES.get(code, Error)(code, "%s: %s" % (_vurovi.strerror(code), detail))


# ---- Reading --------------------------------------------------------------------------------

_LAYOUTS = {
    "rgba": (_vurovi.LAYOUT_RGBA8, 4),
    "rgb": (_vurovi.LAYOUT_RGB8, 3),
    "index": (_vurovi.LAYOUT_INDEX8, 1),
}


def _read(source: Any) -> Any:
    """The bytes of a title image given as bytes-like, path or binary file."""
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as file:
            return file.read()
    if hasattr(source, "read"):
        return source.read()
    return source


def _decode_comment(raw: bytes) -> tuple[str, str]:
    """Comment bytes as text: UTF-8 when they are valid UTF-8, else CP932 (Shift-JIS), as
    comments written on Japanese systems are. A byte that is no character becomes U+FFFD."""
    try:
        return raw.decode("utf-8"), "utf-8"
    except UnicodeDecodeError:
        # Python's CP932 gives the lone bytes A0, FD, FE and FF private-use characters, which
        # other readers (iconv, vkt) take for no character at all.
        text = raw.decode("cp932", errors="replace")
        return text.translate(_NO_CHARACTER), "cp932"


_NO_CHARACTER = dict.fromkeys(range(0xF8F0, 0xF8F4), "\ufffd")


@dataclasses.dataclass(frozen=True)
class Info:
    """What the header and palette of a title image say, and how much of it is there."""

    width: int
    height: int
    planes: int  # 0 to 4: the picture has 2 ** planes colours
    palette: tuple[tuple[int, int, int], ...]  # the RGB a viewer shows, 2 ** planes entries
    palette_words: tuple[int, ...]  # the colour words as stored
    comment: str  # decoded, one trailing line end removed
    comment_encoding: str  # "utf-8" or "cp932"
    comment_bytes: bytes  # exactly as stored, line end included
    word_a: int  # two header words that no reader interprets
    word_b: int
    truncated: bool  # the palette or the rows end early (the rest is colour 0)
    complete_rows: int  # rows from the top whose bytes are all there
    palette_offset: int  # first colour word, from the magic
    pixel_offset: int  # first byte of the rows
    image_length: int  # bytes the image takes (less than given when data follows it)


def info(source: Any) -> Info:
    """The header, palette and extent of a title image; decodes no pixel."""
    data = _read(source)
    (width, height, planes, words, rgb, word_a, word_b, comment, palette_offset,
     pixel_offset, complete_rows, truncated, image_length) = _vurovi.info(data)
    text, encoding = _decode_comment(comment)
    # The comment as stored runs from the magic to the 0x1A that ends it, which the plane
    # count and four header words follow.
    stored = bytes(memoryview(data)[4:palette_offset - 10])
    return Info(
        width=width,
        height=height,
        planes=planes,
        palette=tuple(tuple(rgb[i:i + 3]) for i in range(0, len(rgb), 3)),
        palette_words=words,
        comment=text,
        comment_encoding=encoding,
        comment_bytes=stored,
        word_a=word_a,
        word_b=word_b,
        truncated=truncated,
        complete_rows=complete_rows,
        palette_offset=palette_offset,
        pixel_offset=pixel_offset,
        image_length=image_length,
    )


def _layout(layout: str) -> tuple[int, int]:
    try:
        return _LAYOUTS[layout]
    except (KeyError, TypeError):
        _raise(_LAYOUT, "layout %r is not one of %s" % (layout, ", ".join(_LAYOUTS)))


def _check_pixels(data: Any, max_pixels: int | None) -> None:
    if max_pixels is None:
        return
    header = _vurovi.info(data)
    pixels = header[0] * header[1]
    if pixels > max_pixels:
        _raise(_TOO_LARGE, "%d x %d pixels is above max_pixels (%d); pass a larger "
               "max_pixels, or None, to decode it" % (header[0], header[1], max_pixels))


def decode(source: Any, layout: str = "rgba", *, max_pixels: int | None = DEFAULT_MAX_PIXELS
           ) -> bytes:
    """The pixels, top row first, rows without padding: "rgba" (4 bytes a pixel, alpha 255),
    "rgb" (3) or "index" (1 byte a pixel, the palette index). A picture of more than
    `max_pixels` pixels raises TooLargeError (None: no limit)."""
    data = _read(source)
    code, _ = _layout(layout)
    _check_pixels(data, max_pixels)
    return _vurovi.decode(data, code, False)


def decode_array(source: Any, layout: str = "rgba", *,
                 max_pixels: int | None = DEFAULT_MAX_PIXELS):
    """decode() as a writable NumPy array of shape (height, width, 4 or 3), or (height,
    width) for "index", over the memory the library decoded into (no copy). Needs NumPy."""
    import numpy

    data = _read(source)
    code, channels = _layout(layout)
    _check_pixels(data, max_pixels)
    header = _vurovi.info(data)
    pixels = numpy.frombuffer(_vurovi.decode(data, code, True), dtype=numpy.uint8)
    shape = (header[1], header[0]) + ((channels,) if channels > 1 else ())
    return pixels.reshape(shape)


def decode_scaled(source: Any, width: int, height: int, layout: str = "rgb") -> bytes:
    """The picture scaled to `width` x `height` (1 to 65535 each), "rgb" or "rgba", each
    pixel the mean of those it covers: for thumbnails. Memory is the output and a few
    rows, whatever the picture's size, so no pixel limit applies."""
    data = _read(source)
    code, _ = _layout(layout)
    for value in (width, height):
        if not isinstance(value, int) or not 1 <= value <= 65535:
            _raise(_ARGUMENT, "a scaled size is 1 to 65535, not %r" % (value,))
    return _vurovi.decode_scaled(data, code, width, height)


# ---- Writing --------------------------------------------------------------------------------


def colour_word(red: int, green: int, blue: int) -> int:
    """The colour word nearest an 8-bit RGB colour (5 bits a component)."""
    return _vurovi.colour_word(red, green, blue)


def _comment_bytes(comment: str | bytes | None) -> bytes:
    """Text is written in CP932 when it can be, else UTF-8, with CR LF after it; bytes are
    stored as they are."""
    if comment is None:
        return b""
    if isinstance(comment, str):
        if not comment:
            return b""
        try:
            raw = comment.encode("cp932")
        except UnicodeEncodeError:
            raw = comment.encode("utf-8")
        return raw + b"\r\n"
    return bytes(comment)


def _word(value: int, name: str) -> int:
    if not isinstance(value, int) or not 0 <= value <= 0xFFFF:
        _raise(_ARGUMENT, "%s is 0 to 65535, not %r" % (name, value))
    return value


def encode(indexes: Any, palette: Sequence[Sequence[int]] | None = None, *,
           palette_words: Sequence[int] | None = None, comment: str | bytes | None = None,
           planes: int | None = None, width: int | None = None, height: int | None = None,
           word_a: int = 0, word_b: int = 0) -> bytes:
    """A title image of a picture of palette indexes (0 to 15), every row in its smallest
    form.

    `indexes` is a 2-D array (height, width) of integers, a sequence of rows, or bytes-like
    with `width` and `height` given. The colours are `palette`, (red, green, blue) triples
    rounded to the 5 bits a component the format stores, or `palette_words` as stored.
    `planes` (0 to 4) defaults to the fewest that hold every index. A str `comment` is
    written in CP932 when it can be, else UTF-8, followed by CR LF; bytes as they are."""
    if (palette is None) == (palette_words is None):
        _raise(_ARGUMENT, "give either palette or palette_words")
    if palette is not None:
        palette_words = [colour_word(*colour) for colour in palette]
    data, width, height = _index_bytes(indexes, width, height)
    return _vurovi.encode(data, width, height, list(palette_words), _comment_bytes(comment),
                          _vurovi.PLANES_AUTO if planes is None else planes,
                          _word(word_a, "word_a"), _word(word_b, "word_b"))


def _index_bytes(indexes: Any, width: int | None, height: int | None) -> tuple[Any, int, int]:
    """The indexes as width * height bytes, with the size."""
    shape = getattr(indexes, "shape", None)
    if shape is not None and len(shape) == 2:  # a NumPy array, or anything shaped like one
        import numpy

        array = numpy.asarray(indexes)
        if array.dtype != numpy.uint8:
            if array.size and (array.min() < 0 or array.max() > 255):
                _raise(12, "indexes are 0 to 15")
            array = array.astype(numpy.uint8)
        return numpy.ascontiguousarray(array).tobytes(), shape[1], shape[0]
    if width is None or height is None:
        if isinstance(indexes, (bytes, bytearray, memoryview)):
            _raise(_ARGUMENT, "bytes of indexes need width and height")
        rows = [bytes(row) for row in indexes]  # a sequence of rows
        height = len(rows)
        width = len(rows[0]) if rows else 0
        if any(len(row) != width for row in rows):
            _raise(_ARGUMENT, "rows of different lengths")
        return b"".join(rows), width, height
    return indexes, width, height


def encode_image(image: Any, *, comment: str | bytes | None = None, planes: int | None = None,
                 word_a: int | None = None, word_b: int | None = None) -> bytes:
    """A title image of a Pillow image of at most 16 colours, fully opaque.

    An image of mode "P" whose pixels use only indexes below 16 keeps its indexes and
    palette. Any other image gets a palette of its colours in the order they first appear
    from the top left, except that colour 0 is the one that gives the smallest file. More
    than 16 colours, or a pixel not fully opaque, raises EncodeError. The comment and the
    header words default to the image's info, as an opened title image carries them."""
    from ._pillow import indexed_pixels

    if planes is not None and (not isinstance(planes, int) or not 0 <= planes <= 4):
        _raise(13, "planes is 0 to 4 or None, not %r" % (planes,))
    if comment is None:
        comment = image.info.get("comment_bytes", image.info.get("comment"))
    extras = (
        _comment_bytes(comment),
        _vurovi.PLANES_AUTO if planes is None else planes,
        _word(image.info.get("word_a", 0) if word_a is None else word_a, "word_a"),
        _word(image.info.get("word_b", 0) if word_b is None else word_b, "word_b"),
    )
    width, height = image.size
    data, colours, highest = indexed_pixels(image)
    words = [colour_word(*colour) for colour in colours]
    if highest is not None:  # the image's own indexes
        used = _smallest_planes(highest) if planes is None else planes
        return _vurovi.encode(data, width, height, words[:1 << used], *extras)
    return _smallest_over_colour_zero(data, words, width, height, extras)


def _smallest_planes(highest: int) -> int:
    planes = 0
    while (1 << planes) <= highest:
        planes += 1
    return planes


def _smallest_over_colour_zero(data: bytes, words: list[int], width: int, height: int,
                               extras: tuple) -> bytes:
    """Encodes with each colour as index 0 in turn (pixels outside the picture read as
    colour 0, so the choice changes the size) and keeps the smallest stream; ties keep the
    earlier colour, so the order of appearance stands where it makes no difference."""
    best = _vurovi.encode(data, width, height, words, *extras)
    for chosen in range(1, len(words)):
        swap = bytearray(range(256))
        swap[0], swap[chosen] = chosen, 0
        swapped = list(words)
        swapped[0], swapped[chosen] = words[chosen], words[0]
        stream = _vurovi.encode(data.translate(swap), width, height, swapped, *extras)
        if len(stream) < len(best):
            best = stream
    return best


# ---- The Pillow plug-in ---------------------------------------------------------------------

try:
    from . import _pillow
except ImportError:  # no Pillow: the rest of the package works without it
    _pillow = None
else:
    _pillow.register()
