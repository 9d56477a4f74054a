// vurovi.js: title images ("Vesk Title(4bit)", *.vkt, *.tft) decoded by libvurovi compiled
// to WebAssembly, in any browser or in Node. Nothing leaves the machine.
//
//   import { decode, toPng } from './vurovi.js';
//   const picture = await decode(bytes);             // a Uint8Array or an ArrayBuffer
//   context.putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
//
// decode(bytes, options) gives a picture:
//   width, height       pixels, 0 to 65535
//   planeCount          0 to 4; the picture has paletteLength = 2 ** planeCount colours
//   palette             [{ index, word, rgb: [r, g, b] }]: each colour word as stored and
//                       the colour a viewer shows for it
//   rgba                Uint8ClampedArray of width * height * 4, top row first (ImageData's)
//   dib4                Uint8Array: the 4-bit rows a Susie viewer gets, bottom row first,
//                       each padded to 4 bytes (what toBmp and toPng are made from)
//   comment             the comment as text; commentEncoding says which decoding gave it
//                       ('utf-8' or 'shift_jis', see decodeComment); commentBytes as stored
//   storedComment       the bytes from the magic to the 0x1A, line end included
//   truncated           true when the file is cut short inside the palette or the rows:
//                       completeRows rows from the top are whole, the rest shows colour 0
//   completeRows, imageLength, paletteOffset, pixelOffset, wordA, wordB: as vurovi_info
// A file that is not a title image, or whose header is cut short, throws a VuroviError
// whose `code` is the library's error number (see `errors`); the module stays usable.
//
// options.maxPixels (default DEFAULT_MAX_PIXELS, 16,777,216 = 4096 x 4096) refuses larger
// pictures with errors.TOO_LARGE before any memory is taken for them; Infinity lifts it
// (the module's 4 GiB still bound what fits). getInfo(bytes) reads only the header, palette
// and row extent.
//
// Thumbnails are decoded straight to their own size, so that their memory is the thumbnail
// and a few rows of the picture whatever size its header claims (no limit needed):
//   const small = await thumbnail(bytes, { maxWidth: 160, maxHeight: 100 });
//   context.putImageData(new ImageData(small.rgba, small.width, small.height), 0, 0);
// thumbnail(bytes, { maxWidth, maxHeight }) gives { width, height, rgba, info }: the largest
// size within maxWidth x maxHeight (default 160 x 160) with the picture's aspect, at least
// 1 x 1 and never larger than the picture; `info` is what getInfo gives. A picture of 0
// pixels gives width and height 0 and an empty rgba. decodeScaled(bytes, width, height)
// is the same at a size of the caller's, 1 to 65535 each way. A size or box outside that,
// or a picture of 0 pixels in decodeScaled, is errors.ARGUMENT. Each thumbnail pixel is
// the mean of the picture's pixels it covers (a box filter, as vurovi_decode_scaled).
//
// Into memory of the caller's, with no new arrays (for a canvas shown again and again):
//   const info = await decodeInto(bytes, imageData);  // an ImageData, or a Uint8ClampedArray
//   context.putImageData(imageData, 0, 0);             // or Uint8Array of width * height * 4
// decodeInto(bytes, target, options) writes the RGBA pixels (ImageData's rows) at the start
// of `target` and gives what getInfo gives; a target too small is errors.BUFFER_TOO_SMALL,
// an ImageData of another size errors.ARGUMENT, and options.maxPixels is as in decode().
//
// Into the module's own memory, with no copy at all (for pictures shown as they decode):
//   const codec = await load();
//   const image = codec.imageBuffer(width, height);   // RGBA pixels kept in the module
//   codec.decodeInto(bytes, image);                     // decodes straight into them
//   context.putImageData(new ImageData(image.data, image.width, image.height), 0, 0);
//   image.release();                                    // when it is no longer shown
// image.data is a Uint8ClampedArray over the module's memory, made anew when read. A
// WebAssembly memory that grows (a call for a larger picture than before may grow it) leaves
// the arrays made before it empty: read image.data again after each call of the codec, and
// never keep it (nor an ImageData made of it) past one. The image keeps its bytes until
// release(), which gives them back to the codec for its next images (the memory itself never
// shrinks); a released image, or one of another codec, is errors.ARGUMENT in decodeInto, and
// its data throws. decodeInto into an image of another size than the picture is
// errors.ARGUMENT; a side of 0 or more than 65535 pixels in imageBuffer is errors.ARGUMENT.
//
// load() gives a codec with the same decode, decodeInto, getInfo, decodeScaled and thumbnail
// as plain functions, for callers that decode many pictures in a loop. The module it runs is
// the one built with WebAssembly SIMD where the browser has SIMD, else the one without;
// load({ simd: false }) takes the latter anyway, and codec.simd says which. Only a codec has
// imageBuffer (above). wasmMemoryPeak() is the largest WebAssembly memory, in bytes, any codec
// of this module has held so far: what the decodes have cost at most.
import { wasmBase64, wasmSimdBase64 } from './vurovi-wasm.js';

// The library's error numbers (vurovi_error); they never change.
export const errors = Object.freeze({
    ARGUMENT: 1,
    TOO_SHORT: 2,
    NOT_TITLE_IMAGE: 3,
    NO_COMMENT_END: 4,
    HEADER_CUT: 5,
    TOO_MANY_PLANES: 6,
    LAYOUT: 7,
    STRIDE: 8,
    BUFFER_TOO_SMALL: 9,
    TOO_LARGE: 10,
    ABORTED: 11,
    NO_MEMORY: 16,
});

export class VuroviError extends Error {
    constructor(code, message) {
        super(message);
        this.name = 'VuroviError';
        this.code = code;
    }
}

// The largest picture decode() takes unless told otherwise: VUROVI_DEFAULT_MAX_PIXELS of
// the library (include/vurovi/vurovi.h), 4096 x 4096, the limit of every front end.
export const DEFAULT_MAX_PIXELS = 16777216;

const LAYOUT_DIB4 = 0;
const LAYOUT_RGBA8 = 3;
const MAX_SIDE = 65535;
const DEFAULT_THUMBNAIL_SIDE = 160;
// A memory that has grown past this for one picture is dropped after it, so that a single
// large picture does not keep its memory for the life of the page.
const KEEP_MEMORY_BYTES = 64 * 1024 * 1024;

// vurovi_info on wasm32 (web/wasm/vurovi_web.cpp checks these offsets at compile time).
const INFO = {
    width: 0,
    height: 4,
    planeCount: 8,
    paletteLength: 12,
    paletteWords: 16,
    paletteRgb: 48,
    wordA: 96,
    wordB: 98,
    comment: 100,
    commentLength: 104,
    paletteOffset: 108,
    pixelOffset: 112,
    completeRows: 116,
    truncated: 120,
    imageLength: 124,
    size: 128,
};
// The arena: two size_t results, the info record, then the image bytes and the pixels.
const SIZE_SLOT = 0;
const INFO_AT = 16;
const DATA_AT = INFO_AT + INFO.size;

const compiled = { scalar: null, simd: null }; // the compiled modules, shared by every codec
let shared = null; // the codec behind the plain functions
let memoryPeak = 0; // the largest memory of any codec, in bytes

// A module of one function that uses a SIMD instruction: it validates where SIMD runs.
const SIMD_PROBE = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253,
    15, 253, 98, 11,
]);

function simdRuns() {
    try {
        return WebAssembly.validate(SIMD_PROBE);
    } catch {
        return false;
    }
}

function moduleBytes(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
}

function asBytes(bytes) {
    if (bytes instanceof Uint8Array) return bytes;
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
    if (ArrayBuffer.isView(bytes)) {
        return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    }
    throw new TypeError('vurovi: the image must be a Uint8Array, an ArrayBuffer or a typed array');
}

function align16(n) {
    return Math.ceil(n / 16) * 16;
}

// The codec over one instance of the module: plain functions, each call independent of the
// ones before (a failed call leaves nothing behind).
function makeCodec(instance, simd) {
    const wasm = instance.exports;
    memoryPeak = Math.max(memoryPeak, wasm.memory.buffer.byteLength);

    function memoryBytes() {
        return new Uint8Array(wasm.memory.buffer);
    }

    function fail(code) {
        throw new VuroviError(code, readText(wasm.vurovi_strerror(code)));
    }

    function readText(address) {
        const memory = memoryBytes();
        let end = address;
        while (memory[end] !== 0) ++end;
        return new TextDecoder().decode(memory.subarray(address, end));
    }

    // The image buffers (imageBuffer) take the first `reserved` bytes of the module's arena,
    // in blocks of { at, size, image } (image null when free), in address order; each call
    // lays out its own buffers after them.
    const blocks = [];
    let reserved = 0;
    const heapBase = wasm.vurovi_web_arena(0);

    // The arena with `bytes` bytes after the image buffers; its base address. Views of the
    // memory taken before are stale after it.
    function arena(bytes) {
        return reservedArena(reserved + bytes) + reserved;
    }

    // The module's arena with `bytes` bytes from its start; its start.
    function reservedArena(bytes) {
        // A size_t parameter takes the number modulo 2^32: larger sizes must not get that far.
        if (bytes >= 2 ** 32) {
            throw new VuroviError(errors.TOO_LARGE, 'the picture does not fit the 4 GiB a WebAssembly module can address');
        }
        const base = wasm.vurovi_web_arena(bytes);
        if (base === 0) {
            const mib = Math.ceil(bytes / (1024 * 1024));
            throw new VuroviError(errors.NO_MEMORY, `the picture needs ${mib} MiB, more memory than there is`);
        }
        return base;
    }

    // RGBA pixels of width x height that stay in the module's memory until released: the first
    // free block large enough, else a new one at the end of the reserved bytes.
    function imageBuffer(width, height) {
        checkSides('an image buffer', width, height);
        const size = align16(width * height * 4);
        let index = blocks.findIndex((block) => block.image === null && block.size >= size);
        if (index < 0) {
            reservedArena(reserved + size); // throws, and reserves nothing, when it cannot grow
            blocks.push({ at: reserved, size, image: null });
            reserved += size;
            index = blocks.length - 1;
        }
        const block = blocks[index];
        if (block.size > size) {
            blocks.splice(index + 1, 0, { at: block.at + size, size: block.size - size, image: null });
            block.size = size;
        }
        const image = new ModuleImage(width, height, () => {
            if (block.image !== image) throw new VuroviError(errors.ARGUMENT, 'the image buffer was released');
            return new Uint8ClampedArray(wasm.memory.buffer, heapBase + block.at, width * height * 4);
        }, () => release(block, image));
        block.image = image;
        return image;
    }

    // Frees the block of an image, joined with free neighbours; free blocks at the end are no
    // longer reserved. Releasing again does nothing.
    function release(block, image) {
        if (block.image !== image) return;
        block.image = null;
        let index = blocks.indexOf(block);
        const next = blocks[index + 1];
        if (next?.image === null) {
            block.size += next.size;
            blocks.splice(index + 1, 1);
        }
        const before = blocks[index - 1];
        if (before?.image === null) {
            before.size += block.size;
            blocks.splice(index, 1);
            index -= 1;
        }
        if (index === blocks.length - 1) {
            reserved -= blocks[index].size;
            blocks.pop();
        }
    }

    // The address of an image buffer of this codec's, for decodeInto.
    function imageAddress(image) {
        const block = blocks.find((b) => b.image === image);
        if (block === undefined) {
            throw new VuroviError(errors.ARGUMENT, 'the image buffer was released, or is another codec’s');
        }
        return heapBase + block.at;
    }

    // Copies the image into the arena and fills the info record with `read`
    // (vurovi_get_info, or vurovi_get_header); returns the base.
    function readRecord(data, read) {
        const base = arena(DATA_AT + data.length);
        memoryBytes().set(data, base + DATA_AT);
        const error = read(base + DATA_AT, data.length, base + INFO_AT);
        if (error !== 0) fail(error);
        return base;
    }

    // Copies the image into the arena and reads its info; returns the base and the info.
    function readInfo(data) {
        const base = readRecord(data, wasm.vurovi_get_info);
        return { base, info: infoRecord(base, data) };
    }

    function infoRecord(base, data) {
        const view = new DataView(wasm.memory.buffer, base + INFO_AT, INFO.size);
        const u32 = (at) => view.getUint32(at, true);
        const paletteLength = u32(INFO.paletteLength);
        const palette = [];
        for (let i = 0; i < paletteLength; ++i) {
            const at = INFO.paletteRgb + 3 * i;
            const rgb = [view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2)];
            palette.push({ index: i, word: view.getUint16(INFO.paletteWords + 2 * i, true), rgb });
        }
        // The comment points into the copy of the image (or is NULL): take the caller's bytes.
        const commentLength = u32(INFO.commentLength);
        const commentAt = commentLength > 0 ? u32(INFO.comment) - (base + DATA_AT) : 0;
        const commentBytes = data.slice(commentAt, commentAt + commentLength);
        const comment = decodeComment(commentBytes);
        // The comment as stored, from the magic to the 0x1A with its line end: what a PNG
        // keeps so that encoding it again gives the same header.
        const paletteOffset = u32(INFO.paletteOffset);
        const storedComment = data.slice(4, paletteOffset - 10);
        return {
            width: u32(INFO.width),
            height: u32(INFO.height),
            planeCount: u32(INFO.planeCount),
            paletteLength,
            palette,
            comment: comment.text,
            commentEncoding: comment.encoding,
            commentBytes,
            storedComment,
            wordA: view.getUint16(INFO.wordA, true),
            wordB: view.getUint16(INFO.wordB, true),
            paletteOffset,
            pixelOffset: u32(INFO.pixelOffset),
            completeRows: u32(INFO.completeRows),
            truncated: u32(INFO.truncated) !== 0,
            imageLength: u32(INFO.imageLength),
        };
    }

    function decodedSize(info, layout, base) {
        const error = wasm.vurovi_decoded_size(info.width, info.height, layout, 0, base + SIZE_SLOT);
        if (error !== 0) fail(error);
        return sizeResult(base);
    }

    function sizeResult(base) {
        return new DataView(wasm.memory.buffer).getUint32(base + SIZE_SLOT, true);
    }

    function getInfo(bytes) {
        return readInfo(asBytes(bytes)).info;
    }

    // Copies the image into the arena and reads its header alone (the decode finds the
    // extent of the rows itself); refuses a picture of more pixels than options.maxPixels.
    // Returns the base and the size.
    function readHeader(data, options) {
        const maxPixels = options?.maxPixels ?? DEFAULT_MAX_PIXELS;
        const base = readRecord(data, wasm.vurovi_get_header);
        const view = new DataView(wasm.memory.buffer, base + INFO_AT, INFO.size);
        const width = view.getUint32(INFO.width, true);
        const height = view.getUint32(INFO.height, true);
        if (width * height > maxPixels) {
            throw new VuroviError(
                errors.TOO_LARGE,
                `a picture of ${width} x ${height} pixels is larger than the limit of ` +
                    `${maxPixels.toLocaleString('en')} pixels (options.maxPixels)`,
            );
        }
        return { base, width, height };
    }

    // Decodes the image that readHeader copied to RGBA at `rgbaAt`, and returns its info,
    // which the decode fills.
    function decodeRgba(base, data, rgbaAt, rgbaSize) {
        const error = wasm.vurovi_decode_with_info(
            base + DATA_AT, data.length, LAYOUT_RGBA8, rgbaAt, rgbaSize, 0, 0, 0, base + INFO_AT,
        );
        if (error !== 0) fail(error);
        return infoRecord(base, data);
    }

    function decode(bytes, options) {
        const data = asBytes(bytes);
        const header = readHeader(data, options);
        let { base } = header;
        const rgbaSize = decodedSize(header, LAYOUT_RGBA8, base);
        const dibSize = decodedSize(header, LAYOUT_DIB4, base);
        const rgbaAt = align16(DATA_AT + data.length);
        const dibAt = align16(rgbaAt + rgbaSize);
        base = arena(dibAt + dibSize);
        const info = decodeRgba(base, data, base + rgbaAt, rgbaSize);
        const error = wasm.vurovi_decode(base + DATA_AT, data.length, LAYOUT_DIB4, base + dibAt, dibSize, 0, 0, 0);
        if (error !== 0) fail(error);
        const memory = wasm.memory.buffer;
        return {
            ...info,
            rgba: new Uint8ClampedArray(memory.slice(base + rgbaAt, base + rgbaAt + rgbaSize)),
            dib4: new Uint8Array(memory.slice(base + dibAt, base + dibAt + dibSize)),
        };
    }

    // One decode to RGBA in the module's memory, and one copy of it into the target: no array
    // is made, so a page that shows picture after picture leaves nothing to collect.
    function decodeInto(bytes, target, options) {
        if (target instanceof ModuleImage) return decodeInPlace(bytes, target, options);
        const data = asBytes(bytes);
        const pixels = targetPixels(target);
        const header = readHeader(data, options);
        const { width, height } = header;
        if (typeof ImageData !== 'undefined' && target instanceof ImageData) {
            if (target.width !== width || target.height !== height) {
                throw new VuroviError(
                    errors.ARGUMENT,
                    `an ImageData of ${target.width} x ${target.height} for a picture of ${width} x ${height}`,
                );
            }
        }
        const rgbaSize = decodedSize(header, LAYOUT_RGBA8, header.base);
        if (pixels.length < rgbaSize) {
            throw new VuroviError(
                errors.BUFFER_TOO_SMALL,
                `${pixels.length} bytes for the ${rgbaSize} of a picture of ${width} x ${height}`,
            );
        }
        const rgbaAt = align16(DATA_AT + data.length);
        const base = arena(rgbaAt + rgbaSize);
        const info = decodeRgba(base, data, base + rgbaAt, rgbaSize);
        pixels.set(new Uint8Array(wasm.memory.buffer, base + rgbaAt, rgbaSize));
        return info;
    }

    // decodeInto an image buffer: the library writes the pixels where they stay.
    function decodeInPlace(bytes, image, options) {
        const data = asBytes(bytes);
        imageAddress(image); // before any work: a released image is refused as it is
        const { base, width, height } = readHeader(data, options);
        if (image.width !== width || image.height !== height) {
            throw new VuroviError(
                errors.ARGUMENT,
                `an image buffer of ${image.width} x ${image.height} for a picture of ${width} x ${height}`,
            );
        }
        return decodeRgba(base, data, imageAddress(image), width * height * 4);
    }

    // The picture of `data` (whose info readInfo gave) at width x height, through the
    // library's scaled decode: the arena holds the image, the output and the work memory.
    function scaled(data, base, info, width, height) {
        checkSides('a scaled size', width, height);
        let error = wasm.vurovi_scaled_work_size(info.width, width, base + SIZE_SLOT);
        if (error !== 0) fail(error);
        const workSize = sizeResult(base);
        const rgbaSize = decodedSize({ width, height }, LAYOUT_RGBA8, base);
        const rgbaAt = align16(DATA_AT + data.length);
        const workAt = align16(rgbaAt + rgbaSize);
        base = arena(workAt + workSize);
        error = wasm.vurovi_decode_scaled(
            base + DATA_AT, data.length, LAYOUT_RGBA8, width, height,
            base + rgbaAt, rgbaSize, 0, base + workAt, workSize, 0, 0,
        );
        if (error !== 0) fail(error);
        const rgba = new Uint8ClampedArray(wasm.memory.buffer.slice(base + rgbaAt, base + rgbaAt + rgbaSize));
        return { width, height, rgba, info };
    }

    function decodeScaled(bytes, width, height) {
        const data = asBytes(bytes);
        const { base, info } = readInfo(data);
        return scaled(data, base, info, width, height);
    }

    function thumbnail(bytes, options) {
        const data = asBytes(bytes);
        const { base, info } = readInfo(data);
        const { width, height } = fittedSize(info, options);
        if (width === 0) return { width, height, rgba: new Uint8ClampedArray(0), info };
        return scaled(data, base, info, width, height);
    }

    // Each call notes the memory it has left, for wasmMemoryPeak: the arena grows it before
    // the library runs, and the library itself never grows it.
    const noted =
        (call) =>
        (...args) => {
            try {
                return call(...args);
            } finally {
                memoryPeak = Math.max(memoryPeak, wasm.memory.buffer.byteLength);
            }
        };

    return {
        getInfo: noted(getInfo),
        decode: noted(decode),
        decodeInto: noted(decodeInto),
        decodeScaled: noted(decodeScaled),
        imageBuffer: noted(imageBuffer),
        simd,
        thumbnail: noted(thumbnail),
        version: readText(wasm.vurovi_version_string()),
        memoryBytes: () => wasm.memory.buffer.byteLength,
    };
}

// RGBA pixels in a codec's memory (codec.imageBuffer): `data` is a view of them made when read.
class ModuleImage {
    #width;
    #height;
    #view;
    #release;

    constructor(width, height, view, release) {
        this.#width = width;
        this.#height = height;
        this.#view = view;
        this.#release = release;
    }

    get width() {
        return this.#width;
    }

    get height() {
        return this.#height;
    }

    get data() {
        return this.#view();
    }

    release() {
        this.#release();
    }
}

// Sizes go to the module as 32-bit integers: anything else would arrive as another number.
function checkSides(what, width, height) {
    for (const side of [width, height]) {
        if (!Number.isInteger(side) || side < 1 || side > MAX_SIDE) {
            throw new VuroviError(errors.ARGUMENT, `${what} must be 1 to ${MAX_SIDE} pixels a side, not ${side}`);
        }
    }
}

// The thumbnail size of a picture: the largest within the box with its aspect, at least one
// pixel a side, never larger than the picture; 0 x 0 for a picture of 0 pixels.
function fittedSize(info, options) {
    const maxWidth = options?.maxWidth ?? DEFAULT_THUMBNAIL_SIDE;
    const maxHeight = options?.maxHeight ?? DEFAULT_THUMBNAIL_SIDE;
    checkSides('a thumbnail box', maxWidth, maxHeight);
    if (info.width === 0 || info.height === 0) return { width: 0, height: 0 };
    const scale = Math.min(1, maxWidth / info.width, maxHeight / info.height);
    return {
        width: Math.max(1, Math.round(info.width * scale)),
        height: Math.max(1, Math.round(info.height * scale)),
    };
}

// The bytes of the target of decodeInto, as bytes.
function targetPixels(target) {
    const pixels = typeof ImageData !== 'undefined' && target instanceof ImageData ? target.data : target;
    if (pixels instanceof Uint8ClampedArray || pixels instanceof Uint8Array) {
        return new Uint8Array(pixels.buffer, pixels.byteOffset, pixels.byteLength);
    }
    throw new TypeError('vurovi: decodeInto writes into an ImageData, a Uint8ClampedArray or a Uint8Array');
}

// A codec of its own. Its memory grows to the largest picture it decodes and is freed with it.
export async function load(options) {
    const simd = (options?.simd ?? true) && simdRuns();
    const kind = simd ? 'simd' : 'scalar';
    if (compiled[kind] === null) {
        compiled[kind] = WebAssembly.compile(moduleBytes(simd ? wasmSimdBase64 : wasmBase64));
    }
    let module;
    try {
        module = await compiled[kind];
    } catch (error) {
        compiled[kind] = null;
        throw error;
    }
    return makeCodec(await WebAssembly.instantiate(module, {}), simd);
}

async function sharedCodec() {
    if (shared === null) shared = load();
    try {
        return await shared;
    } catch (error) {
        shared = null;
        throw error;
    }
}

// Runs `call` on the shared codec. The codec is dropped afterwards when its memory grew large,
// and after any failure other than the file's own (a trap, or memory the browser refused),
// so that the next call starts from a fresh instance.
async function withShared(call) {
    const codec = await sharedCodec();
    let keep = true;
    try {
        return call(codec);
    } catch (error) {
        keep = error instanceof VuroviError || error instanceof TypeError;
        throw error;
    } finally {
        if (!keep || codec.memoryBytes() > KEEP_MEMORY_BYTES) shared = null;
    }
}

export async function decode(bytes, options) {
    return withShared((codec) => codec.decode(bytes, options));
}

export async function decodeInto(bytes, target, options) {
    return withShared((codec) => codec.decodeInto(bytes, target, options));
}

export async function getInfo(bytes) {
    return withShared((codec) => codec.getInfo(bytes));
}

export async function decodeScaled(bytes, width, height) {
    return withShared((codec) => codec.decodeScaled(bytes, width, height));
}

export async function thumbnail(bytes, options) {
    return withShared((codec) => codec.thumbnail(bytes, options));
}

export function wasmMemoryPeak() {
    return memoryPeak;
}

// The comment's text. 'auto' takes UTF-8 when the bytes are valid UTF-8 and Shift-JIS (the
// encoding of most old title images) otherwise; 'utf-8' and 'shift_jis' force one, with
// U+FFFD for bytes that do not decode. Gives { text, encoding }.
export function decodeComment(bytes, encoding = 'auto') {
    const data = asBytes(bytes);
    if (encoding === 'auto') {
        try {
            return { text: textDecoder('strict utf-8').decode(data), encoding: 'utf-8' };
        } catch {
            encoding = 'shift_jis';
        }
    }
    if (encoding !== 'utf-8' && encoding !== 'shift_jis') {
        throw new RangeError(`vurovi: unknown comment encoding ${encoding}`);
    }
    return { text: textDecoder(encoding).decode(data), encoding };
}

// The decoders, made once each: making one costs more than decoding a comment.
const textDecoders = new Map();

function textDecoder(kind) {
    let decoder = textDecoders.get(kind);
    if (decoder === undefined) {
        decoder = kind === 'strict utf-8' ? new TextDecoder('utf-8', { fatal: true }) : new TextDecoder(kind);
        textDecoders.set(kind, decoder);
    }
    return decoder;
}

function put32(bytes, at, value) {
    new DataView(bytes.buffer, bytes.byteOffset).setUint32(at, value, true);
}

// The .bmp file a Susie viewer makes of the picture: BITMAPFILEHEADER, BITMAPINFOHEADER
// (4 bits per pixel, bottom-up, 16 colour-table entries) and the picture's DIB rows.
export function toBmp(picture) {
    const headers = 14 + 40 + 16 * 4;
    const file = new Uint8Array(headers + picture.dib4.length);
    file.set([0x42, 0x4d]); // "BM"
    put32(file, 2, file.length);
    put32(file, 10, headers);
    put32(file, 14, 40); // biSize
    put32(file, 18, picture.width);
    put32(file, 22, picture.height); // positive: bottom row first
    file[26] = 1; // biPlanes
    file[28] = 4; // biBitCount
    put32(file, 38, 1); // biXPelsPerMeter
    put32(file, 42, 1); // biYPelsPerMeter
    put32(file, 46, 16); // biClrUsed
    for (const { index, rgb } of picture.palette) {
        file.set([rgb[2], rgb[1], rgb[0], 0], 54 + 4 * index);
    }
    file.set(picture.dib4, headers);
    return file;
}

const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, body) {
    const chunk = new Uint8Array(12 + body.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
    chunk.set(body, 8);
    view.setUint32(8 + body.length, crc32(chunk.subarray(4, 8 + body.length)));
    return chunk;
}

// zlib data of `bytes`: compressed where the platform has CompressionStream, else stored.
async function zlib(bytes) {
    if (typeof CompressionStream === 'function') {
        const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
        return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    const blocks = Math.max(1, Math.ceil(bytes.length / 65535));
    const out = new Uint8Array(2 + 5 * blocks + bytes.length + 4);
    out.set([0x78, 0x01]);
    let at = 2;
    for (let i = 0; i < blocks; ++i) {
        const part = bytes.subarray(65535 * i, 65535 * (i + 1));
        out[at] = i === blocks - 1 ? 1 : 0;
        out.set([part.length & 0xff, part.length >> 8, ~part.length & 0xff, (~part.length >> 8) & 0xff], at + 1);
        out.set(part, at + 5);
        at += 5 + part.length;
    }
    let a = 1;
    let b = 0;
    for (const byte of bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    new DataView(out.buffer).setUint32(at, ((b << 16) | a) >>> 0);
    return out;
}

const latin1 = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
const hex4 = (word) => `0x${word.toString(16).toUpperCase().padStart(4, '0')}`;

// The text chunks `vkt convert` writes, so that `vkt encode` of the PNG gives back the
// comment and the header words: "Comment" as UTF-8 text (iTXt; a NUL becomes '?'), the
// stored comment bytes in hex, and each header word that is not 0.
function pngTexts(picture) {
    const chunks = [];
    if (picture.commentBytes.length > 0) {
        const keyword = latin1('Comment');
        const text = new TextEncoder().encode(picture.comment.replace(/\0/g, '?'));
        const body = new Uint8Array(keyword.length + 5 + text.length);
        body.set(keyword); // then a NUL, no compression, and empty language and translation
        body.set(text, keyword.length + 5);
        chunks.push(pngChunk('iTXt', body));
    }
    const plain = (keyword, text) => pngChunk('tEXt', latin1(`${keyword}\0${text}`));
    const stored = picture.storedComment;
    if (stored && stored.length > 0) {
        const digits = Array.from(stored, (b) => b.toString(16).padStart(2, '0')).join('');
        chunks.push(plain('QV27 comment bytes', digits));
    }
    if (picture.wordA) chunks.push(plain('QV27 word A', hex4(picture.wordA)));
    if (picture.wordB) chunks.push(plain('QV27 word B', hex4(picture.wordB)));
    return chunks;
}

// A 4-bit indexed PNG of the picture with exactly the viewer's colours, made from its DIB
// rows, with the comment and header words as `vkt convert` keeps them. A picture of width
// or height 0 has no PNG: throws a RangeError.
export async function toPng(picture) {
    const { width, height } = picture;
    if (width === 0 || height === 0) throw new RangeError('vurovi: a PNG needs at least one pixel');
    const rowBytes = Math.ceil(width / 2);
    const stride = picture.dib4.length / height;
    const raw = new Uint8Array((rowBytes + 1) * height);
    for (let y = 0; y < height; ++y) {
        const from = stride * (height - 1 - y); // DIB rows are bottom-up
        raw.set(picture.dib4.subarray(from, from + rowBytes), (rowBytes + 1) * y + 1);
    }
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([4, 3, 0, 0, 0], 8); // 4 bits, indexed colour, deflate, no filter, no interlace
    const palette = new Uint8Array(3 * picture.paletteLength);
    for (const { index, rgb } of picture.palette) palette.set(rgb, 3 * index);
    const parts = [
        new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        pngChunk('IHDR', header),
        pngChunk('PLTE', palette),
        ...pngTexts(picture),
        pngChunk('IDAT', await zlib(raw)),
        pngChunk('IEND', new Uint8Array(0)),
    ];
    const png = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
    let at = 0;
    for (const part of parts) {
        png.set(part, at);
        at += part.length;
    }
    return png;
}
