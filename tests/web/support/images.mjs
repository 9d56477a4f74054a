// Readers for the files the tests compare against: the samples' 4-bit .bmp files (the
// colours a viewer shows) and PNG files (what the page downloads). Only what those files use.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const SAMPLES = ['demo', 'boing', 'rings', 'tiny'];

export function sampleBytes(name, extension = 'vkt') {
    return new Uint8Array(fs.readFileSync(path.join(ROOT, 'samples', `${name}.${extension}`)));
}

// A title image from its parts; `rows` are the row bytes as stored.
export function titleImage({ comment = [], planes = 0, width = 0, height = 0, palette = [], rows = [] }) {
    const words = palette.flatMap((word) => [word >> 8, word & 0xff]);
    return new Uint8Array([
        ...Buffer.from('QV27'),
        ...comment,
        0x1a,
        planes,
        0, 0, 0, 0,
        width >> 8, width & 0xff,
        height >> 8, height & 0xff,
        ...words,
        ...rows,
    ]);
}

// 149 bytes that claim `width` x `height` pixels: 4 planes, 16 colours and the start of a
// literal first row; every other row is cut off, so it reads as colour 0 (a dark blue).
export function hugeClaim(width, height) {
    const palette = Array.from({ length: 16 }, (_, i) => (i === 0 ? 12 << 1 : ((i * 2) << 11) | ((31 - i) << 6) | (i << 1)));
    const rows = [0x00, ...Array.from({ length: 102 }, (_, i) => (i * 37 + 11) & 0xff)];
    return titleImage({ planes: 4, width, height, palette, rows });
}

// A 4-bit bottom-up .bmp as { width, height, rgba } (top row first, alpha 255).
export function readBmp4(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (view.getUint16(0, true) !== 0x4d42 || view.getUint16(28, true) !== 4) {
        throw new Error('not a 4-bit .bmp');
    }
    const bitsAt = view.getUint32(10, true);
    const width = view.getInt32(18, true);
    const height = view.getInt32(22, true);
    const table = 14 + view.getUint32(14, true);
    const stride = Math.ceil(Math.ceil(width / 2) / 4) * 4;
    const rgba = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; ++y) {
        const row = bitsAt + stride * (height - 1 - y);
        for (let x = 0; x < width; ++x) {
            const byte = bytes[row + (x >> 1)];
            const index = x % 2 === 0 ? byte >> 4 : byte & 15;
            const entry = table + 4 * index;
            rgba.set([bytes[entry + 2], bytes[entry + 1], bytes[entry], 255], 4 * (y * width + x));
        }
    }
    return { width, height, rgba };
}

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A non-interlaced PNG of 8-bit RGB(A) or 1/2/4/8-bit indexed colour, as { width, height,
// rgba, colourType, bitDepth }.
export function readPng(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (!signature.every((b, i) => bytes[i] === b)) throw new Error('not a PNG');
    let at = 8;
    let header = null;
    let palette = null;
    const data = [];
    while (at < bytes.length) {
        const length = view.getUint32(at);
        const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            header = {
                width: view.getUint32(at + 8),
                height: view.getUint32(at + 12),
                bitDepth: body[8],
                colourType: body[9],
                interlace: body[12],
            };
        } else if (type === 'PLTE') {
            palette = body;
        } else if (type === 'IDAT') {
            data.push(body);
        } else if (type === 'IEND') {
            break;
        }
        at += 12 + length;
    }
    const { width, height, bitDepth, colourType, interlace } = header;
    if (interlace !== 0) throw new Error('interlaced PNG');
    const channels = { 2: 3, 3: 1, 6: 4 }[colourType];
    const bitsPerPixel = channels * bitDepth;
    const rowBytes = Math.ceil((width * bitsPerPixel) / 8);
    const step = Math.max(1, bitsPerPixel / 8);
    const raw = zlib.inflateSync(Buffer.concat(data));
    const rows = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (rowBytes + 1)];
        const line = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
        for (let i = 0; i < rowBytes; ++i) {
            const a = i >= step ? rows[y * rowBytes + i - step] : 0;
            const b = y > 0 ? rows[(y - 1) * rowBytes + i] : 0;
            const c = y > 0 && i >= step ? rows[(y - 1) * rowBytes + i - step] : 0;
            const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
            rows[y * rowBytes + i] = (line[i] + predictor) & 0xff;
        }
    }
    const rgba = new Uint8Array(width * height * 4);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const out = 4 * (y * width + x);
            if (colourType === 3) {
                const bit = x * bitDepth;
                const byte = rows[y * rowBytes + (bit >> 3)];
                const index = (byte >> (8 - bitDepth - (bit & 7))) & ((1 << bitDepth) - 1);
                if (3 * index + 2 >= palette.length) throw new Error(`index ${index} past the palette`);
                rgba.set([palette[3 * index], palette[3 * index + 1], palette[3 * index + 2], 255], out);
            } else {
                const from = y * rowBytes + x * channels;
                rgba.set([rows[from], rows[from + 1], rows[from + 2], channels === 4 ? rows[from + 3] : 255], out);
            }
        }
    }
    return { width, height, bitDepth, colourType, rgba };
}

// The first pixel where two RGBA images differ, as text; null when they are equal.
export function firstDifference(actual, expected, width) {
    if (actual.length !== expected.length) return `${actual.length} bytes, expected ${expected.length}`;
    for (let i = 0; i < actual.length; ++i) {
        if (actual[i] !== expected[i]) {
            const pixel = i >> 2;
            const got = Array.from(actual.subarray(4 * pixel, 4 * pixel + 4));
            const want = Array.from(expected.subarray(4 * pixel, 4 * pixel + 4));
            return `pixel (${pixel % width}, ${Math.floor(pixel / width)}) is ${got}, expected ${want}`;
        }
    }
    return null;
}

// The text chunks of a PNG as { keyword: text }: tEXt as Latin-1, iTXt (uncompressed) as UTF-8.
export function pngTexts(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const texts = {};
    for (let at = 8; at + 12 <= bytes.length; at += 12 + view.getUint32(at)) {
        const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
        const body = Buffer.from(bytes.subarray(at + 8, at + 8 + view.getUint32(at)));
        const end = body.indexOf(0);
        if (type === 'tEXt') {
            texts[body.subarray(0, end).toString('latin1')] = body.subarray(end + 1).toString('latin1');
        } else if (type === 'iTXt') {
            if (body[end + 1] !== 0) throw new Error('a compressed iTXt chunk');
            const language = body.indexOf(0, end + 3);
            const translated = body.indexOf(0, language + 1);
            texts[body.subarray(0, end).toString('latin1')] = body.subarray(translated + 1).toString('utf8');
        }
    }
    return texts;
}
