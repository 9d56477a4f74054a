"""The Pillow plug-in: format "VKT", registered when the package is imported.

Opened pictures are mode "P" with their palette; info holds "comment" (decoded),
"comment_bytes" (as stored), "comment_encoding", "planes", "word_a", "word_b" and
"truncated". draft() (and so thumbnail()) decodes straight to the smaller size. Image.save
with format "VKT" writes pictures of at most 16 colours. Pillow's decompression-bomb check
(Image.MAX_IMAGE_PIXELS) applies on open, as for every format.
"""
from __future__ import annotations

import math
from typing import Any

from PIL import Image, ImageFile, ImagePalette

import vurovi

from . import _vurovi

FORMAT = "VKT"
MIME = "image/x-vesk-title"
EXTENSIONS = (".vkt", ".tft")
_DECODER = "vurovi"


def _accept(prefix: bytes) -> bool:
    return prefix[:4] == b"QV27"


def _set_mode(image: Any, mode: str) -> None:
    # Pillow 10.1 made Image.mode a read-only property over _mode.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class VktImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Vesk Title(4bit) title image"

    def _open(self) -> None:
        # The whole file: a title image has no lengths, its rows are found by reading them.
        data = self.fp.read()
        try:
            header = vurovi.info(data)
        except vurovi.FormatError as error:
            raise SyntaxError(str(error)) from error  # Pillow: not this format
        self._vurovi_data = data
        self._vurovi_full_size = (header.width, header.height)
        self._size = (header.width, header.height)
        _set_mode(self, "P")
        self.palette = ImagePalette.raw("RGB", b"".join(bytes(c) for c in header.palette))
        self.info.update(
            comment=header.comment,
            comment_bytes=header.comment_bytes,
            comment_encoding=header.comment_encoding,
            planes=header.planes,
            word_a=header.word_a,
            word_b=header.word_b,
            truncated=header.truncated,
        )
        self.tile = [(_DECODER, (0, 0) + self._size, 0, (data, 0, 0))]

    def draft(self, mode: str | None, size: tuple[int, int] | None):
        """Picks the largest whole reduction that keeps both sides at least `size`, and has
        load() decode straight to it in RGB (mode "RGBA" gives RGBA)."""
        if size is None or self.im is not None or mode == "P" or len(self.tile) != 1:
            return None
        width, height = self._vurovi_full_size
        wanted = [math.ceil(side) for side in size]  # thumbnail() asks in floats
        if width == 0 or height == 0 or min(wanted) <= 0:
            return None
        scale = min(width // wanted[0], height // wanted[1])
        if scale < 2:
            return None
        scaled = (-(-width // scale), -(-height // scale))
        _set_mode(self, "RGBA" if mode == "RGBA" else "RGB")
        self._size = scaled
        self.palette = None
        self.tile = [(_DECODER, (0, 0) + scaled, 0, (self._vurovi_data,) + scaled)]
        return self.mode, (0, 0) + scaled


class VktDecoder(ImageFile.PyDecoder):
    """Decodes the whole picture in one call from the bytes _open read (the tile's args)."""

    _pulls_fd = True

    def decode(self, buffer: bytes):
        data, scaled_width, scaled_height = self.args
        if scaled_width:
            layout = "rgba" if self.mode == "RGBA" else "rgb"
            pixels = vurovi.decode_scaled(data, scaled_width, scaled_height, layout)
        else:
            # Pillow's own limit was checked on open.
            pixels = vurovi.decode(data, "index", max_pixels=None)
        self.set_as_raw(pixels, self.mode)
        return -1, 0


def _save(image: Any, fp: Any, filename: Any) -> None:
    options = image.encoderinfo
    fp.write(
        vurovi.encode_image(
            image,
            comment=options.get("comment"),
            planes=options.get("planes"),
            word_a=options.get("word_a"),
            word_b=options.get("word_b"),
        ))


def indexed_pixels(image: Any) -> tuple[bytes, list, int | None]:
    """The pixels of a Pillow image as indexes of at most 16 colours: (indexes, colours,
    highest), where highest is the image's highest own index when a "P" image's indexes
    are kept, else None (colours numbered in order of appearance)."""
    if image.mode == "P" and "transparency" not in image.info:
        highest = image.getextrema()[1] if image.width and image.height else 0
        if highest < 16:
            palette = image.getpalette() or []
            colours = [tuple(palette[i:i + 3]) for i in range(0, min(len(palette), 48), 3)]
            return image.tobytes(), colours, highest
    rgba = image if image.mode == "RGBA" else image.convert("RGBA")
    indexes, colours = _vurovi.index_rgba(rgba.tobytes())
    if indexes is None:
        reason, at = colours
        x, y = at % image.width, at // image.width
        if reason == "too many":
            message = ("more than 16 colours (the 17th at x %d, y %d); a title image holds "
                       "at most 16: reduce them first, e.g. image.quantize(16)" % (x, y))
        else:
            message = ("the pixel at x %d, y %d is not fully opaque; a title image has no "
                       "transparency" % (x, y))
        # The library's nearest codes: an index no plane count holds, a value out of range.
        raise vurovi.EncodeError(12 if reason == "too many" else 1, message)
    return indexes, list(colours), None


def register() -> None:
    Image.register_open(FORMAT, VktImageFile, _accept)
    Image.register_decoder(_DECODER, VktDecoder)
    Image.register_save(FORMAT, _save)
    Image.register_extensions(FORMAT, list(EXTENSIONS))
    Image.register_mime(FORMAT, MIME)
