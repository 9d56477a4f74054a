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
            await assertStillDecodes(codec);
        });
    }

    test('every file of the hostile corpus decodes or fails with a VuroviError', async () => {
        const folders = ['fuzz/corpus', 'tests/hostile/crashers'];
        const files = folders.flatMap((folder) =>
            fs.readdirSync(path.join(ROOT, folder)).map((name) => path.join(folder, name)),
        );
        assert.ok(files.length >= 20, `${files.length} corpus files`);
        const codec = await vurovi.load();
        for (const file of files) {
            const bytes = readFileBytes(file);
            try {
                const picture = codec.decode(bytes);
                assert.equal(picture.rgba.length, 4 * picture.width * picture.height, file);
            } catch (error) {
                assert.ok(error instanceof VuroviError, `${file}: ${error}`);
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
