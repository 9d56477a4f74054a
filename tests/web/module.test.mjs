// web/vurovi.js and its WebAssembly module under Node: the samples decode to exactly the
// colours of their .bmp files, the downloads are right, and bad or cut files give errors (or
// cut pictures) without ever breaking the module for the next file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import * as vurovi from '../../web/vurovi.js';
import {
    ROOT,
    SAMPLES,
    firstDifference,
    hugeClaim,
    pngTexts,
    readBmp4,
    readPng,
    sampleBytes,
    titleImage,
} from './support/images.mjs';

const { errors, VuroviError } = vurovi;

function fixture(name) {
    return new Uint8Array(fs.readFileSync(path.join(ROOT, 'tests/web/fixtures', name)));
}

function assertSameColours(picture, expected, what) {
    assert.equal(picture.width, expected.width, `${what}: width`);
    assert.equal(picture.height, expected.height, `${what}: height`);
    assert.equal(firstDifference(picture.rgba, expected.rgba, expected.width), null, what);
}

// The expected colours of the top `rows` rows of a sample.
function topRows(rgba, width, rows) {
    return rgba.subarray(0, 4 * width * rows);
}

// Decodes a sample and checks it, to show the module still works after what came before.
async function assertStillDecodes(codec) {
    const picture = codec.decode(sampleBytes('tiny'));
    assertSameColours(picture, readBmp4(sampleBytes('tiny', 'bmp')), 'tiny.vkt afterwards');
}

describe('samples', () => {
    for (const name of SAMPLES) {
        test(`${name}.vkt decodes to the colours of ${name}.bmp, and both downloads match`, async () => {
            const picture = await vurovi.decode(sampleBytes(name));
            const bmp = sampleBytes(name, 'bmp');
            assertSameColours(picture, readBmp4(bmp), `${name}.vkt`);
            assert.equal(picture.truncated, false);
            assert.equal(picture.completeRows, picture.height);
            assert.equal(picture.imageLength, sampleBytes(name).length);
            assert.deepEqual(vurovi.toBmp(picture), bmp, 'the viewer’s .bmp, byte for byte');
            const png = readPng(await vurovi.toPng(picture));
            assert.deepEqual([png.colourType, png.bitDepth], [3, 4], 'a 4-bit indexed PNG');
            assertSameColours(png, readBmp4(bmp), `${name}.png`);
        });
    }

    test('the palette is what the .bmp colour table holds, with the stored colour words', async () => {
        const bmp = sampleBytes('demo', 'bmp');
        const info = await vurovi.getInfo(sampleBytes('demo'));
        assert.equal(info.planeCount, 4);
        assert.equal(info.paletteLength, 16);
        for (const { index, word, rgb } of info.palette) {
            const entry = 54 + 4 * index;
            assert.deepEqual(rgb, [bmp[entry + 2], bmp[entry + 1], bmp[entry]], `colour ${index}`);
            assert.deepEqual(rgb, [(word >> 6) & 31, (word >> 11) & 31, (word >> 1) & 31].map((c) => c << 3));
        }
        assert.equal(info.comment, 'VUROVI - a title image made by vurovi');
        assert.equal(info.rgba, undefined, 'getInfo decodes no pixel');
    });

    test('the modules with and without SIMD decode every sample alike, and random pictures', async () => {
        const simd = await vurovi.load();
        const scalar = await vurovi.load({ simd: false });
        assert.equal(simd.simd, true, 'Node runs WebAssembly SIMD');
        assert.equal(scalar.simd, false);
        for (const name of SAMPLES) {
            assertSameColours(scalar.decode(sampleBytes(name)), readBmp4(sampleBytes(name, 'bmp')), `${name}, no SIMD`);
        }
        // Every row kind, op and plane count, at widths off the vector steps.
        let seed = 7;
        const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 0xff;
        for (const [planes, width, height] of [[1, 67, 9], [2, 130, 7], [3, 45, 6], [4, 333, 11], [4, 16, 5]]) {
            const palette = Array.from({ length: 1 << planes }, () => (random() << 8) | random());
            const rows = Array.from({ length: 30 * width }, random);
            const bytes = titleImage({ planes, width, height, palette, rows });
            const a = simd.decode(bytes);
            const b = scalar.decode(bytes);
            assert.deepEqual(a.rgba, b.rgba, `${planes} planes, ${width} x ${height}: RGBA`);
            assert.deepEqual(a.dib4, b.dib4, `${planes} planes, ${width} x ${height}: DIB rows`);
        }
    });

    test('the modules find the same extent of the rows in wide pictures, cut anywhere', async () => {
        // The module with SIMD counts the op bytes of rows of 512 pixels or more in vectors,
        // and goes through rows of copies alone without waiting for the count.
        const simd = await vurovi.load();
        const scalar = await vurovi.load({ simd: false });
        let seed = 11;
        const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 16) & 0xff;
        for (const [planes, width] of [[4, 512], [4, 640], [1, 1000], [3, 2049], [2, 520]]) {
            const opBytes = Math.ceil(width / 32);
            const rows = [];
            for (let y = 0; y < 40; ++y) {
                if (y % 3 === 2) {
                    rows.push(...Array.from({ length: opBytes + 8 }, random));
                } else {
                    const ops = Array.from({ length: opBytes }, () => (random() % 8 === 0 ? random() : random() | 0x55));
                    rows.push(0x80, ...ops, ...Array.from({ length: 4 * planes }, random));
                }
            }
            const bytes = titleImage({ planes, width, height: 30, palette: [1, 2], rows });
            for (let length = bytes.length; length > 20; length -= 1 + (random() % 97)) {
                const cut = bytes.subarray(0, length);
                const [a, b] = [simd.getInfo(cut), scalar.getInfo(cut)];
                assert.deepEqual(
                    [a.completeRows, a.truncated, a.imageLength],
                    [b.completeRows, b.truncated, b.imageLength],
                    `${planes} planes, ${width} pixels wide, ${length} bytes`,
                );
            }
        }
    });

    test('decodeInto writes the RGBA pixels into the caller’s memory', async () => {
        const codec = await vurovi.load();
        const bytes = sampleBytes('demo');
        const picture = codec.decode(bytes);
        for (const Kind of [Uint8ClampedArray, Uint8Array]) {
            const target = new Kind(picture.rgba.length + 4).fill(7);
            const info = await vurovi.decodeInto(bytes, target);
            assert.equal(info.width, picture.width);
            assert.equal(info.rgba, undefined);
            assert.deepEqual(target.subarray(0, picture.rgba.length), new Kind(picture.rgba.buffer));
            assert.deepEqual([...target.subarray(picture.rgba.length)], [7, 7, 7, 7], 'nothing past the pixels');
        }
        const short = new Uint8ClampedArray(picture.rgba.length - 1);
        assert.throws(() => codec.decodeInto(bytes, short), (e) => e.code === errors.BUFFER_TOO_SMALL);
        assert.throws(() => codec.decodeInto(bytes, [0, 0, 0]), TypeError);
        assert.throws(() => codec.decodeInto(bytes, new Uint8Array(1 << 24), { maxPixels: 10 }), (e) => e.code === errors.TOO_LARGE);
        await assertStillDecodes(codec);
    });

    test('decodeInto an image buffer of the codec decodes in place, and the pixels outlive a growth of the memory', async () => {
        const codec = await vurovi.load();
        const bytes = sampleBytes('demo');
        const { rgba, width, height } = codec.decode(bytes);
        const image = codec.imageBuffer(width, height);
        const neighbour = codec.imageBuffer(2, 1);
        neighbour.data.fill(9);
        assert.equal(codec.decodeInto(bytes, image).width, width);
        assert.deepEqual(image.data, rgba);
        assert.equal(image.data.buffer.byteLength, codec.memoryBytes(), 'a view of the module’s memory');
        // A picture larger than any before grows the memory: the old views are left empty, the
        // pixels are kept, and data views them in the new memory.
        const before = image.data;
        const memory = codec.memoryBytes();
        codec.decode(hugeClaim(2048, 2048), { maxPixels: Infinity });
        assert.ok(codec.memoryBytes() > memory, 'the memory grew');
        assert.equal(before.length, 0);
        assert.deepEqual(image.data, rgba);
        assert.deepEqual([...neighbour.data], [9, 9, 9, 9, 9, 9, 9, 9], 'no other buffer written');
        assert.equal(codec.decodeInto(bytes, image).height, height);
        assert.deepEqual(image.data, rgba);
        await assertStillDecodes(codec);
    });

    test('image buffers: release gives the bytes back, and wrong sizes, released buffers and other codecs’ are refused', async () => {
        const codec = await vurovi.load();
        const bytes = sampleBytes('tiny');
        const { width, height } = codec.getInfo(bytes);
        const isArgument = (e) => e.code === errors.ARGUMENT;
        for (const [w, h] of [[width + 1, height], [width, height - 1], [1, 1]]) {
            const image = codec.imageBuffer(w, h);
            assert.throws(() => codec.decodeInto(bytes, image), isArgument, `${w} x ${h}`);
            image.release();
        }
        for (const [w, h] of [[0, 4], [4, 0], [65536, 1], [2.5, 2], [-1, 3]]) {
            assert.throws(() => codec.imageBuffer(w, h), isArgument, `${w} x ${h}`);
        }
        const image = codec.imageBuffer(width, height);
        image.release();
        image.release();
        assert.throws(() => image.data, isArgument);
        assert.throws(() => codec.decodeInto(bytes, image), isArgument, 'released');
        const other = (await vurovi.load({ simd: false })).imageBuffer(width, height);
        assert.throws(() => codec.decodeInto(bytes, other), isArgument, 'another codec’s');
        // Buffers of 1, 1, 1 and 3 MiB; the first three released (the middle one first, so that
        // each joins the free one after it or before it) serve one of 3 MiB: the memory grows
        // by 6 MiB and not 9, and not at all when it is done again.
        const mib = 512 * 512 * 4;
        const memory = [codec.memoryBytes()];
        for (let round = 0; round < 2; ++round) {
            const images = [1, 1, 1, 3].map((n) => codec.imageBuffer(512, 512 * n));
            for (const i of [1, 0, 2]) images[i].release();
            const joined = codec.imageBuffer(512, 512 * 3);
            assert.equal(codec.decodeInto(hugeClaim(512, 1536), joined, { maxPixels: Infinity }).width, 512);
            images[3].release();
            joined.release();
            memory.push(codec.memoryBytes());
        }
        assert.ok(memory[1] - memory[0] >= 6 * mib && memory[1] - memory[0] < 7 * mib, `${memory}`);
        assert.equal(memory[2], memory[1], 'released buffers serve the next ones');
        await assertStillDecodes(codec);
    });

    test('a PNG made without CompressionStream (stored deflate) has the same pixels', async (t) => {
        const saved = globalThis.CompressionStream;
        t.after(() => (globalThis.CompressionStream = saved));
        globalThis.CompressionStream = undefined;
        const picture = await vurovi.decode(sampleBytes('boing'));
        const png = readPng(await vurovi.toPng(picture));
        assertSameColours(png, readBmp4(sampleBytes('boing', 'bmp')), 'boing.png, stored');
    });

    test('input may be an ArrayBuffer or any typed array view', async () => {
        const bytes = sampleBytes('tiny');
        const expected = readBmp4(sampleBytes('tiny', 'bmp'));
        const padded = new Uint8Array(bytes.length + 8);
        padded.set(bytes, 3);
        for (const input of [bytes.slice().buffer, new DataView(padded.buffer, 3, bytes.length)]) {
            assertSameColours(await vurovi.decode(input), expected, input.constructor.name);
        }
        await assert.rejects(vurovi.decode('QV27'), TypeError);
        await assert.rejects(vurovi.decode(null), TypeError);
    });
});

describe('comments', () => {
    const japanese = '赤いハート、16 × 16';
    const cases = [
        // file, encoding asked for, text, encoding used
        ['shift_jis_comment.vkt', 'auto', japanese, 'shift_jis'],
        ['utf8_comment.vkt', 'auto', japanese, 'utf-8'],
        ['shift_jis_comment.vkt', 'shift_jis', japanese, 'shift_jis'],
        ['utf8_comment.vkt', 'utf-8', japanese, 'utf-8'],
    ];
    for (const [file, encoding, text, used] of cases) {
        test(`${file} read as ${encoding} gives the Japanese text as ${used}`, async () => {
            const picture = await vurovi.decode(fixture(file));
            assert.deepEqual(vurovi.decodeComment(picture.commentBytes, encoding), { text, encoding: used });
            if (encoding === 'auto') assert.equal(picture.comment, text);
            assertSameColours(picture, readBmp4(sampleBytes('tiny', 'bmp')), file);
        });
    }

    test('forcing the other encoding gives other text, not an error', async () => {
        const sjis = await vurovi.decode(fixture('shift_jis_comment.vkt'));
        assert.match(vurovi.decodeComment(sjis.commentBytes, 'utf-8').text, /\uFFFD/);
        const utf8 = await vurovi.decode(fixture('utf8_comment.vkt'));
        assert.notEqual(vurovi.decodeComment(utf8.commentBytes, 'shift_jis').text, japanese);
        assert.throws(() => vurovi.decodeComment(utf8.commentBytes, 'latin1'), RangeError);
    });

    test('no comment gives empty text; the trailing line end is not part of it', async () => {
        const tiny = sampleBytes('tiny');
        const rest = tiny.subarray(tiny.indexOf(0x1a));
        const bare = new Uint8Array([...Buffer.from('QV27'), ...rest]);
        const picture = await vurovi.decode(bare);
        assert.equal(picture.comment, '');
        assert.equal(picture.commentBytes.length, 0);
        assertSameColours(picture, readBmp4(sampleBytes('tiny', 'bmp')), 'without a comment');
        assert.equal((await vurovi.getInfo(tiny)).comment, 'A heart, 16 x 16');
    });
});

// What `vkt convert` keeps besides the pixels, so that `vkt encode` of the PNG gives it back.
describe('the PNG keeps the comment and the header words', () => {
    const hexOf = (bytes) => Buffer.from(bytes).toString('hex');
    // tiny.vkt's rest (from the 0x1A on) after a comment of our own, with both header words.
    function withWords(comment, wordA, wordB) {
        const tiny = sampleBytes('tiny');
        const rest = Uint8Array.from(tiny.subarray(tiny.indexOf(0x1a)));
        rest.set([wordA >> 8, wordA & 0xff, wordB >> 8, wordB & 0xff], 2);
        return new Uint8Array([...Buffer.from('QV27'), ...comment, ...rest]);
    }
    const sjis = fixture('shift_jis_comment.vkt');
    const cases = [
        // what, file, the texts expected
        ['a Shift-JIS comment', sjis, {
            Comment: '赤いハート、16 × 16',
            'QV27 comment bytes': hexOf(sjis.subarray(4, sjis.indexOf(0x1a))),
        }],
        ['both header words, a comment with a NUL and CR LF', withWords([0x41, 0, 0x42, 13, 10], 0x1234, 0xbeef), {
            Comment: 'A?B',
            'QV27 comment bytes': '4100420d0a',
            'QV27 word A': '0x1234',
            'QV27 word B': '0xBEEF',
        }],
        ['no comment and words 0', withWords([], 0, 0), {}],
    ];
    for (const [what, bytes, texts] of cases) {
        test(what, async () => {
            const picture = await vurovi.decode(bytes);
            const png = await vurovi.toPng(picture);
            assert.deepEqual(pngTexts(png), texts);
            assertSameColours(readPng(png), readBmp4(sampleBytes('tiny', 'bmp')), what);
        });
    }
});

describe('bad files', () => {
    const cases = [
        ['nothing', new Uint8Array(0), errors.TOO_SHORT],
        ['3 bytes of the magic', Buffer.from('QV2'), errors.TOO_SHORT],
        ['a PNG', readFileBytes('docs/images/demo.png'), errors.NOT_TITLE_IMAGE],
        ['a .bmp', sampleBytes('demo', 'bmp'), errors.NOT_TITLE_IMAGE],
        ['a comment without its end', Buffer.from('QV27 a comment that goes on'), errors.NO_COMMENT_END],
        ['a header cut after the plane count', Buffer.from('QV27\x1a\x04\x00'), errors.HEADER_CUT],
        ['five planes', titleImage({ planes: 5, width: 8, height: 1 }), errors.TOO_MANY_PLANES],
    ];
    for (const [what, bytes, code] of cases) {
        test(`${what}: VuroviError ${code}, then the next file decodes`, async () => {
            const error = await vurovi.decode(bytes).catch((e) => e);
            assert.ok(error instanceof VuroviError, `${what}: ${error}`);
            assert.equal(error.code, code);
            assert.ok(error.message.length > 0);
            const codec = await vurovi.load();
            assert.throws(() => codec.getInfo(bytes), (e) => e.code === code);
            assert.throws(() => codec.thumbnail(bytes), (e) => e.code === code, 'its thumbnail');
            await assertStillDecodes(codec);
        });
    }

    test('every file of the hostile corpus decodes or fails with a VuroviError, and so does its thumbnail', async () => {
        const folders = ['fuzz/corpus', 'tests/hostile/crashers'];
        const files = folders.flatMap((folder) =>
            fs.readdirSync(path.join(ROOT, folder)).map((name) => path.join(folder, name)),
        );
        assert.ok(files.length >= 20, `${files.length} corpus files`);
        const codec = await vurovi.load();
        for (const file of files) {
            const bytes = readFileBytes(file);
            const calls = [() => codec.decode(bytes), () => codec.thumbnail(bytes, { maxWidth: 64, maxHeight: 48 })];
            for (const call of calls) {
                try {
                    const picture = call();
                    assert.equal(picture.rgba.length, 4 * picture.width * picture.height, file);
                } catch (error) {
                    assert.ok(error instanceof VuroviError, `${file}: ${error}`);
                }
            }
            await assertStillDecodes(codec);
        }
    });

    test('every cut of tiny.vkt: an error inside the header, else the whole rows it has', async () => {
        const tiny = sampleBytes('tiny');
        const expected = readBmp4(sampleBytes('tiny', 'bmp'));
        const commentEnd = tiny.indexOf(0x1a);
        const codec = await vurovi.load();
        for (let length = 0; length < tiny.length; ++length) {
            const cut = tiny.subarray(0, length);
            let code = 0;
            if (length < 4) code = errors.TOO_SHORT;
            else if (length <= commentEnd) code = errors.NO_COMMENT_END;
            else if (length < commentEnd + 10) code = errors.HEADER_CUT;
            if (code !== 0) {
                assert.throws(() => codec.decode(cut), (e) => e instanceof VuroviError && e.code === code, `${length} bytes`);
            } else {
                const picture = codec.decode(cut);
                assert.equal(picture.truncated, true, `${length} bytes`);
                assert.ok(picture.completeRows < picture.height);
                const rows = picture.completeRows;
                assert.equal(
                    firstDifference(topRows(picture.rgba, 16, rows), topRows(expected.rgba, 16, rows), 16),
                    null,
                    `${length} bytes: the ${rows} whole rows`,
                );
                // At its own size the scaled decode is the decode, cut rows and all.
                const same = codec.decodeScaled(cut, 16, 16);
                assert.equal(firstDifference(same.rgba, picture.rgba, 16), null, `${length} bytes, scaled to 16 x 16`);
            }
            await assertStillDecodes(codec);
        }
    });

    test('cuts of boing.vkt keep the rows before the cut, more of them the more bytes there are', async () => {
        const boing = sampleBytes('boing');
        const expected = readBmp4(sampleBytes('boing', 'bmp'));
        let before = -1;
        for (let length = 200; length < boing.length; length += 1499) {
            const picture = await vurovi.decode(boing.subarray(0, length));
            const rows = picture.completeRows;
            assert.ok(picture.truncated && rows >= before && rows < 400, `${length} bytes: ${rows} rows`);
            assert.equal(firstDifference(topRows(picture.rgba, 640, rows), topRows(expected.rgba, 640, rows), 640), null);
            before = rows;
        }
        assert.ok(before > 300);
    });
});

describe('sizes', () => {
    test('a picture of 0 pixels decodes; it has a .bmp but no PNG', async () => {
        const picture = await vurovi.decode(titleImage({ width: 0, height: 3, palette: [0], rows: [0, 0, 0] }));
        assert.deepEqual([picture.width, picture.height, picture.rgba.length], [0, 3, 0]);
        assert.equal(vurovi.toBmp(picture).length, 118);
        await assert.rejects(vurovi.toPng(picture), RangeError);
    });

    test('a header claiming 65535 x 65535 pixels is refused before any memory is taken', async () => {
        const huge = titleImage({ planes: 4, width: 65535, height: 65535 });
        const codec = await vurovi.load();
        const memory = codec.memoryBytes();
        assert.throws(() => codec.decode(huge), (e) => e.code === errors.TOO_LARGE && /65535 x 65535/.test(e.message));
        // Without the limit the library itself finds that it does not fit 32-bit memory.
        assert.throws(() => codec.decode(huge, { maxPixels: Infinity }), (e) => e.code === errors.TOO_LARGE);
        assert.equal(codec.memoryBytes(), memory);
        assert.equal(codec.getInfo(huge).width, 65535, 'its header still reads');
        await assertStillDecodes(codec);
    });

    test('a picture whose buffers together pass 4 GiB is refused, not written past the memory', async () => {
        // Its RGBA alone fits 32 bits (65535 * 16384 * 4 < 2^32); with the DIB rows it does not.
        const wide = titleImage({ width: 65535, height: 16384, palette: [0] });
        const codec = await vurovi.load();
        assert.throws(() => codec.decode(wide, { maxPixels: Infinity }), (e) => e instanceof VuroviError && e.code === errors.TOO_LARGE);
        await assertStillDecodes(codec);
    });

    test('a large picture decodes, then small ones as before', async () => {
        // 4096 rows of 4096 pixels with no planes: a mode byte a row, every pixel colour 0,
        // which is green 31, red 4, blue 10.
        const word = (31 << 11) | (4 << 6) | (10 << 1);
        const large = titleImage({ width: 4096, height: 4096, palette: [word], rows: new Array(4096).fill(0) });
        const picture = await vurovi.decode(large);
        assert.equal(picture.rgba.length, 4096 * 4096 * 4);
        assert.deepEqual(Array.from(picture.rgba.subarray(-4)), [32, 248, 80, 255]);
        const codec = await vurovi.load();
        assert.throws(() => codec.decode(large, { maxPixels: 4096 * 4095 }), (e) => e.code === errors.TOO_LARGE);
        for (const name of SAMPLES) {
            assertSameColours(await vurovi.decode(sampleBytes(name)), readBmp4(sampleBytes(name, 'bmp')), name);
        }
    });

    test('the module is small and the library reports its version', async () => {
        const codec = await vurovi.load();
        const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
        assert.equal(codec.version, cmake.match(/project\(vurovi VERSION ([0-9.]+)/)[1]);
        const { wasmBase64 } = await import('../../web/vurovi-wasm.js');
        const bytes = Buffer.from(wasmBase64, 'base64').length;
        assert.ok(bytes < 64 * 1024, `${bytes} bytes`);
        const imports = WebAssembly.Module.imports(new WebAssembly.Module(Buffer.from(wasmBase64, 'base64')));
        assert.deepEqual(imports, [], 'the module needs nothing from its host');
    });
});

function readFileBytes(relative) {
    return new Uint8Array(fs.readFileSync(path.join(ROOT, relative)));
}

// What the scaled decode must give: each output pixel the mean of the picture's pixels its
// box covers (columns floor(ox * width / scaledWidth) up to floor((ox + 1) * width /
// scaledWidth), at least one; rows likewise), rounded to nearest with halves up; alpha 255.
// `pixel(x, y)` gives the picture's [r, g, b].
function boxFilter(pixel, width, height, scaledWidth, scaledHeight) {
    const span = (i, size, scaled) => {
        const from = Math.floor((i * size) / scaled);
        return [from, Math.max(from + 1, Math.floor(((i + 1) * size) / scaled))];
    };
    const rgba = new Uint8Array(4 * scaledWidth * scaledHeight);
    for (let oy = 0; oy < scaledHeight; ++oy) {
        const [y0, y1] = span(oy, height, scaledHeight);
        for (let ox = 0; ox < scaledWidth; ++ox) {
            const [x0, x1] = span(ox, width, scaledWidth);
            const sum = [0, 0, 0];
            for (let y = y0; y < y1; ++y) {
                for (let x = x0; x < x1; ++x) {
                    const rgb = pixel(x, y);
                    for (let c = 0; c < 3; ++c) sum[c] += rgb[c];
                }
            }
            const n = (x1 - x0) * (y1 - y0);
            const at = 4 * (oy * scaledWidth + ox);
            for (let c = 0; c < 3; ++c) rgba[at + c] = Math.floor((sum[c] + Math.floor(n / 2)) / n);
            rgba[at + 3] = 255;
        }
    }
    return rgba;
}

function pixelsOf(rgba, width) {
    return (x, y) => rgba.subarray(4 * (y * width + x), 4 * (y * width + x) + 3);
}

describe('thumbnails and the scaled decode', () => {
    const pictures = [
        ...SAMPLES.map((name) => [`${name}.vkt`, sampleBytes(name)]),
        ['shift_jis_comment.vkt', fixture('shift_jis_comment.vkt')],
        ['boing.vkt cut at 9000 bytes', sampleBytes('boing').subarray(0, 9000)],
    ];
    for (const [what, bytes] of pictures) {
        test(`${what}: every scaled size is the box filter of the whole decode`, async () => {
            const codec = await vurovi.load();
            const picture = codec.decode(bytes);
            const { width, height } = picture;
            const pixel = pixelsOf(picture.rgba, width);
            const sizes = [
                [1, 1],
                [Math.ceil(width / 3), Math.ceil(height / 7)], // boxes of uneven sizes
                [width, Math.max(1, height - 1)],
                [width + 3, 2 * height + 1], // larger: pixels repeat
                [7, height],
            ];
            for (const [w, h] of sizes) {
                const scaled = codec.decodeScaled(bytes, w, h);
                assert.deepEqual([scaled.width, scaled.height, scaled.info.width], [w, h, width]);
                const expected = boxFilter(pixel, width, height, w, h);
                assert.equal(firstDifference(scaled.rgba, expected, w), null, `${what} at ${w} x ${h}`);
            }
            const small = codec.thumbnail(bytes, { maxWidth: 100, maxHeight: 100 });
            const expected = boxFilter(pixel, width, height, small.width, small.height);
            assert.equal(firstDifference(small.rgba, expected, small.width), null, `${what}: thumbnail`);
            assert.equal(small.info.comment, picture.comment);
        });
    }

    test('a thumbnail fits its box with the picture’s aspect and is never larger than the picture', async () => {
        const cases = [
            // width, height, box, thumbnail size
            [640, 400, undefined, [160, 100]],
            [640, 400, { maxWidth: 320, maxHeight: 100 }, [160, 100]],
            [16, 16, { maxWidth: 320, maxHeight: 200 }, [16, 16]],
            [8192, 8192, { maxWidth: 320, maxHeight: 200 }, [200, 200]],
            [65535, 1, undefined, [160, 1]],
            [1, 65535, undefined, [1, 160]],
            [0, 3, undefined, [0, 0]],
        ];
        const codec = await vurovi.load();
        for (const [width, height, box, size] of cases) {
            const small = codec.thumbnail(titleImage({ width, height, palette: [0] }), box);
            assert.deepEqual([small.width, small.height], size, `${width} x ${height} in ${JSON.stringify(box)}`);
            assert.equal(small.rgba.length, 4 * size[0] * size[1]);
        }
    });

    test('sizes out of range, and a picture of 0 pixels, are errors.ARGUMENT; the codec carries on', async () => {
        const tiny = sampleBytes('tiny');
        const empty = titleImage({ width: 0, height: 3, palette: [0] });
        const isArgument = (e) => e instanceof VuroviError && e.code === errors.ARGUMENT;
        const codec = await vurovi.load();
        const cases = [
            [tiny, 0, 5],
            [tiny, 5, 65536],
            [tiny, 2.5, 5],
            [tiny, NaN, 5],
            [tiny, 2 ** 32 + 4, 4], // would reach the module as 4
            [empty, 4, 4],
        ];
        for (const [bytes, w, h] of cases) {
            assert.throws(() => codec.decodeScaled(bytes, w, h), isArgument, `${w} x ${h}`);
        }
        assert.throws(() => codec.thumbnail(tiny, { maxWidth: 0 }), isArgument);
        await assert.rejects(vurovi.thumbnail(tiny, { maxHeight: -1 }), isArgument);
        await assertStillDecodes(codec);
    });

    for (const side of [8192, 65535]) {
        test(`149 bytes claiming ${side} x ${side}: a thumbnail whatever the claim, in a small memory`, async () => {
            const bytes = hugeClaim(side, side);
            const codec = await vurovi.load();
            const small = codec.thumbnail(bytes, { maxWidth: 160, maxHeight: 100 });
            assert.deepEqual([small.width, small.height, small.info.width, small.info.height], [100, 100, side, side]);
            const mib = codec.memoryBytes() / 2 ** 20;
            assert.ok(mib < 16, `${mib.toFixed(1)} MiB of WebAssembly memory`);
            // The first row of the picture is all the file stores; it decodes alone when the
            // header says 1 row. Every other row is colour 0.
            const one = new Uint8Array(bytes);
            one[13] = 1; // height 1: the low byte
            one[12] = 0;
            const row = codec.decode(one).rgba;
            const colour0 = row.subarray(4 * (side - 4), 4 * (side - 3));
            assert.deepEqual(Array.from(colour0), [0, 0, 96, 255]);
            // 100 rows of the box filter: the first from row 0 and the rows below it, the others
            // from rows of colour 0.
            const pixel = (x, y) => (y === 0 ? row.subarray(4 * x, 4 * x + 3) : colour0);
            const top = boxFilter(pixel, side, Math.floor(side / 100), 100, 1);
            assert.equal(firstDifference(small.rgba.subarray(0, 400), top, 100), null, 'the first row');
            for (let i = 400; i < small.rgba.length; i += 4) {
                assert.deepEqual(Array.from(small.rgba.subarray(i, i + 4)), [0, 0, 96, 255], `byte ${i}`);
            }
            assert.ok(vurovi.wasmMemoryPeak() >= codec.memoryBytes());
        });
    }

    test('the plain functions share one codec and keep it small after a huge claim', async () => {
        const small = await vurovi.thumbnail(hugeClaim(8192, 8192));
        assert.deepEqual([small.width, small.height], [160, 160]);
        const scaled = await vurovi.decodeScaled(sampleBytes('demo'), 32, 20);
        assert.deepEqual([scaled.width, scaled.height, scaled.info.width], [32, 20, 320]);
    });
});

describe('the pixel limit of decode()', () => {
    test('the default is the library’s VUROVI_DEFAULT_MAX_PIXELS', () => {
        const header = fs.readFileSync(path.join(ROOT, 'include/vurovi/vurovi.h'), 'utf8');
        const value = Number(header.match(/#define VUROVI_DEFAULT_MAX_PIXELS (\d+)u/)[1]);
        assert.equal(vurovi.DEFAULT_MAX_PIXELS, value);
        assert.equal(value, 4096 * 4096);
    });

    test('pictures above it are refused with the limit named; maxPixels raises it', async () => {
        const cases = [
            // width, height, options, refused
            [4097, 4096, undefined, true],
            [8192, 8192, undefined, true],
            [16, 16, { maxPixels: 255 }, true],
            [16, 16, { maxPixels: 256 }, false],
            [4097, 4096, { maxPixels: 4097 * 4096 }, false],
        ];
        const codec = await vurovi.load();
        for (const [width, height, options, refused] of cases) {
            // No rows stored: they read as colour 0, with no decoding work.
            const bytes = titleImage({ width, height, palette: [0] });
            const what = `${width} x ${height} with ${JSON.stringify(options)}`;
            if (refused) {
                const memory = codec.memoryBytes();
                const limit = (options?.maxPixels ?? vurovi.DEFAULT_MAX_PIXELS).toLocaleString('en');
                assert.throws(
                    () => codec.decode(bytes, options),
                    (e) =>
                        e.code === errors.TOO_LARGE &&
                        e.message.includes(`${width} x ${height}`) &&
                        e.message.includes(limit),
                    what,
                );
                assert.equal(codec.memoryBytes(), memory, `${what}: no memory taken`);
            } else {
                assert.equal(codec.decode(bytes, options).rgba.length, 4 * width * height, what);
            }
        }
    });
});
