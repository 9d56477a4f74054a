// web/index.html in Debian's Chromium (headless, driven by puppeteer-core), loaded from a
// server on 127.0.0.1 the way a person opens it: the samples, a file cut short and a file
// that is no title image go into the file input, then the gallery, the large picture, the
// comment, the messages, the zoom and both downloads are checked. Also opened from file://.
// Screenshots go to $VUROVI_SCREENSHOTS (default build/web/screenshots).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import puppeteer from 'puppeteer-core';

import { ROOT, SAMPLES, firstDifference, hugeClaim, readBmp4, readPng, sampleBytes } from './support/images.mjs';
import { startServer } from './support/serve.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SCREENSHOTS = process.env.VUROVI_SCREENSHOTS || path.join(ROOT, 'build/web/screenshots');
const JAPANESE = '赤いハート、16 × 16';
const COMMENTS = {
    'demo.vkt': 'VUROVI - a title image made by vurovi',
    'boing.vkt': 'A chequered ball, drawn by vurovi',
    'rings.vkt': 'Moire rings in one plane, drawn by vurovi',
    'tiny.vkt': 'A heart, 16 x 16',
};
const CUT_LENGTH = 12000; // of boing.vkt's 21,609 bytes

let scratch;
let server;
let browser;
let baseUrl;
let hugeFile; // 149 bytes that claim 8192 x 8192 pixels
const files = {};

before(async () => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vurovi-page-'));
    for (const name of SAMPLES) files[`${name}.vkt`] = path.join(ROOT, 'samples', `${name}.vkt`);
    files['shift_jis_comment.vkt'] = path.join(ROOT, 'tests/web/fixtures/shift_jis_comment.vkt');
    files['cut.vkt'] = path.join(scratch, 'cut.vkt');
    fs.writeFileSync(files['cut.vkt'], sampleBytes('boing').subarray(0, CUT_LENGTH));
    files['notes.txt'] = path.join(scratch, 'notes.txt');
    fs.writeFileSync(files['notes.txt'], 'Not a picture: a few words about the pictures.\n');
    hugeFile = path.join(scratch, 'huge.vkt');
    fs.writeFileSync(hugeFile, hugeClaim(8192, 8192));

    server = await startServer(path.join(ROOT, 'web'));
    baseUrl = `http://127.0.0.1:${server.address().port}/`;
    browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: [
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            `--user-data-dir=${path.join(scratch, 'profile')}`,
        ],
    });
});

after(async () => {
    await browser?.close();
    server?.close();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A page with the page's own errors collected, opened at `url` and ready to decode.
async function openPage(url, viewport = { width: 1280, height: 860 }) {
    const page = await browser.newPage();
    page.problems = [];
    page.on('pageerror', (error) => page.problems.push(error.message));
    await page.setViewport(viewport);
    await page.goto(url);
    await page.waitForSelector('html[data-ready="true"]');
    return page;
}

async function openAll(page) {
    const input = await page.$('#files');
    await input.uploadFile(...Object.values(files));
    const count = Object.keys(files).length;
    await page.waitForFunction((n) => document.querySelectorAll('#gallery li').length === n, {}, count);
}

async function choose(page, name) {
    await page.evaluate((wanted) => {
        const buttons = Array.from(document.querySelectorAll('#gallery button'));
        const button = buttons.find((b) => b.querySelector('.caption').firstChild.textContent === wanted);
        if (!button) throw new Error(`no thumbnail for ${wanted}`);
        button.click();
    }, name);
    await page.waitForFunction((wanted) => document.getElementById('name').textContent === wanted, {}, name);
}

// The pixels of a canvas on the page, as { width, height, rgba }.
async function canvasPixels(page, selector) {
    const { width, height, data } = await page.$eval(selector, (canvas) => {
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let text = '';
        for (let i = 0; i < pixels.length; i += 0x8000) {
            text += String.fromCharCode.apply(null, pixels.subarray(i, i + 0x8000));
        }
        return { width: canvas.width, height: canvas.height, data: btoa(text) };
    });
    return { width, height, rgba: new Uint8Array(Buffer.from(data, 'base64')) };
}

function assertPixels(actual, expected, what) {
    assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], `${what}: size`);
    assert.equal(firstDifference(actual.rgba, expected.rgba, expected.width), null, what);
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const visible = (page, selector) => page.$eval(selector, (e) => !e.closest('[hidden]'));

async function screenshot(page, name, fullPage = false) {
    fs.mkdirSync(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOTS, name), fullPage });
}

async function download(page, button, name, folder) {
    const target = path.join(folder, name);
    fs.rmSync(target, { force: true });
    await page.click(button);
    for (let tries = 0; tries < 100; ++tries) {
        if (fs.existsSync(target) && !fs.existsSync(`${target}.crdownload`)) {
            return new Uint8Array(fs.readFileSync(target));
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`${name} was not downloaded`);
}

describe('the page from a local server', () => {
    let page;
    before(async () => {
        page = await openPage(`${baseUrl}index.html`);
        await openAll(page);
    });
    after(async () => {
        assert.deepEqual(page.problems, [], 'errors thrown on the page');
        await page.close();
    });

    test('the gallery has a thumbnail for every file, and the status counts them', async () => {
        const captions = await page.$$eval('#gallery .caption', (all) => all.map((c) => c.textContent));
        for (const name of Object.keys(files)) {
            assert.ok(captions.some((c) => c.startsWith(name)), `${name} in ${captions}`);
        }
        const thumbnails = await page.$$eval('#gallery canvas', (all) => all.length);
        assert.equal(thumbnails, Object.keys(files).length - 1, 'a picture for all but notes.txt');
        assert.equal(await text(page, '#status'), '6 pictures, 1 cut short, 1 file not opened.');
    });

    for (const name of SAMPLES) {
        test(`${name}.vkt: the large canvas has its exact colours, its size, planes and comment`, async () => {
            await choose(page, `${name}.vkt`);
            assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes(name, 'bmp')), `${name}.vkt`);
            const { width, height } = readBmp4(sampleBytes(name, 'bmp'));
            assert.equal(await text(page, '#size'), `${width} × ${height} pixels`);
            assert.equal(await text(page, '#comment'), COMMENTS[`${name}.vkt`]);
            assert.equal(await visible(page, '#problem'), false);
            const swatches = await page.$$eval('#palette li', (all) => all.length);
            assert.equal(swatches, 2 ** Number((await text(page, '#planes')).split(' ')[0]));
        });
    }

    test('a Shift-JIS comment shows in Japanese, and the switch reads it as UTF-8 and back', async () => {
        await choose(page, 'shift_jis_comment.vkt');
        assert.equal(await text(page, '#comment'), JAPANESE);
        assert.match(await text(page, '#encoding-used'), /Shift-JIS/);
        await page.select('#encoding', 'utf-8');
        assert.match(await text(page, '#comment'), /\uFFFD/);
        await page.select('#encoding', 'shift_jis');
        assert.equal(await text(page, '#comment'), JAPANESE);
        await page.select('#encoding', 'auto');
        assert.equal(await text(page, '#comment'), JAPANESE);
    });

    test('a file cut short shows the rows it has and says how many are missing', async () => {
        await choose(page, 'cut.vkt');
        assert.equal(await visible(page, '#problem'), true);
        const message = await text(page, '#problem');
        const picture = await canvasPixels(page, '#large');
        const rows = Number(message.match(/top (\d+) of 400 rows/)?.[1]);
        assert.ok(rows > 0 && rows < 400, message);
        assert.match(message, /cut short/);
        assert.match(message, new RegExp(`last ${400 - rows} rows`));
        const expected = readBmp4(sampleBytes('boing', 'bmp'));
        const top = (rgba) => rgba.subarray(0, 640 * 4 * rows);
        assert.equal(firstDifference(top(picture.rgba), top(expected.rgba), 640), null);
        await screenshot(page, 'web-cut.png');
    });

    test('a file that is no title image says so, and the next picture shows as before', async () => {
        await choose(page, 'notes.txt');
        assert.match(await text(page, '#problem'), /not a title image/);
        assert.equal(await visible(page, '#stage'), false);
        assert.equal(await visible(page, '#save-png'), false, 'nothing to download');
        await choose(page, 'tiny.vkt');
        assert.equal(await visible(page, '#problem'), false);
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('tiny', 'bmp')), 'tiny.vkt after');
    });

    test('zoom 1x to 8x scales the canvas by whole pixels; Fit fits it into the page', async () => {
        await choose(page, 'demo.vkt');
        for (const zoom of [1, 2, 5, 8]) {
            await page.click(`.zoom button[data-zoom="${zoom}"]`);
            const box = await page.$eval('#large', (c) => c.getBoundingClientRect().toJSON());
            assert.deepEqual([box.width, box.height], [320 * zoom, 200 * zoom], `${zoom}x`);
        }
        await page.click('.zoom button[data-zoom="fit"]');
        const fit = await page.$eval('#large', (c) => ({
            width: c.getBoundingClientRect().width,
            room: document.getElementById('stage').clientWidth,
        }));
        assert.ok(fit.width <= fit.room && fit.width >= 320, JSON.stringify(fit));
        const rendering = await page.$eval('#large', (c) => getComputedStyle(c).imageRendering);
        assert.equal(rendering, 'pixelated');
    });

    test('the PNG download has the picture’s pixels; the BMP download is the viewer’s bitmap', async () => {
        const folder = path.join(scratch, 'downloads');
        fs.mkdirSync(folder, { recursive: true });
        const session = await browser.target().createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
        for (const name of ['demo', 'tiny']) {
            await choose(page, `${name}.vkt`);
            const png = readPng(await download(page, '#save-png', `${name}.png`, folder));
            assertPixels(png, readBmp4(sampleBytes(name, 'bmp')), `${name}.png`);
            const bmp = await download(page, '#save-bmp', `${name}.bmp`, folder);
            assert.deepEqual(bmp, sampleBytes(name, 'bmp'), `${name}.bmp`);
        }
        await session.detach();
    });

    test('screenshots: the page on a desktop and on a phone, where nothing sticks out sideways', async () => {
        await choose(page, 'demo.vkt');
        await page.click('.zoom button[data-zoom="fit"]');
        await screenshot(page, 'web-viewer.png', true);
        await page.setViewport({ width: 390, height: 844 });
        await choose(page, 'shift_jis_comment.vkt');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${overflow} px wider than the window`);
        await screenshot(page, 'web-phone.png', true);
        await page.setViewport({ width: 1280, height: 860 });
    });
});

describe('a file of 149 bytes that claims 8192 x 8192 pixels', () => {
    let page;
    before(async () => {
        page = await openPage(`${baseUrl}index.html`);
        await page.evaluate(() => localStorage.clear());
    });
    after(async () => {
        await page.evaluate(() => localStorage.clear());
        assert.deepEqual(page.problems, [], 'errors thrown on the page');
        await page.close();
    });

    test('gets its thumbnail in a small memory, and the view names the limit and how to raise it', async () => {
        const input = await page.$('#files');
        await input.uploadFile(hugeFile);
        await page.waitForFunction(() => document.getElementById('name').textContent === 'huge.vkt');
        const thumbnail = await canvasPixels(page, '#gallery canvas');
        assert.deepEqual([thumbnail.width, thumbnail.height], [200, 200], 'the gallery box, square like the picture');
        const last = Array.from(thumbnail.rgba.subarray(-4));
        assert.deepEqual(last, [0, 0, 96, 255], 'colour 0 where no row is stored');
        const mib = (await page.evaluate(() => vurovi.wasmMemoryPeak())) / 2 ** 20;
        assert.ok(mib < 16, `${mib.toFixed(1)} MiB of WebAssembly memory`);

        const message = await text(page, '#problem');
        assert.match(message, /8192 × 8192 pixels/);
        assert.match(message, /4096 × 4096 pixels/, 'the limit');
        assert.match(message, /raise “Largest picture to open”/);
        assert.equal(await visible(page, '#stage'), false);
        assert.equal(await text(page, '#size'), '8192 × 8192 pixels', 'the header’s details still show');
        const label = await page.$eval('#max-pixels', (s) => s.selectedOptions[0].textContent);
        assert.match(label, /^4096 × 4096 pixels, 16\.8 megapixels/);
        await screenshot(page, 'web-limit.png');
    });

    test('raising the setting opens the picture, and the setting is remembered', async () => {
        await page.select('#max-pixels', String(8192 * 8192));
        await page.waitForFunction(() => !document.getElementById('stage').closest('[hidden]'));
        assert.match(await text(page, '#problem'), /cut short: only the top 0 of 8192 rows/, 'the limit is gone');
        const large = await page.$eval('#large', (canvas) => ({
            width: canvas.width,
            height: canvas.height,
            corner: Array.from(canvas.getContext('2d').getImageData(8191, 8191, 1, 1).data),
        }));
        assert.deepEqual(large, { width: 8192, height: 8192, corner: [0, 0, 96, 255] });
        await page.reload();
        await page.waitForSelector('html[data-ready="true"]');
        assert.equal(await page.$eval('#max-pixels', (s) => s.value), String(8192 * 8192));
    });
});

describe('the page opened from file://', () => {
    let page;
    before(async () => {
        page = await openPage(pathToFileURL(path.join(ROOT, 'web/index.html')).href);
    });
    after(async () => {
        assert.deepEqual(page.problems, [], 'errors thrown on the page');
        await page.close();
    });

    test('a whole folder opens its title images at every level and skips its other files', async () => {
        const folder = path.join(scratch, 'archive');
        fs.mkdirSync(path.join(folder, 'more'), { recursive: true });
        fs.copyFileSync(files['tiny.vkt'], path.join(folder, 'HEART.VKT'));
        fs.copyFileSync(files['rings.vkt'], path.join(folder, 'more', 'rings.tft'));
        fs.copyFileSync(files['notes.txt'], path.join(folder, 'readme.txt'));
        const input = await page.$('#folder');
        await input.uploadFile(folder);
        await page.waitForFunction(() => document.querySelectorAll('#gallery li').length === 2);
        assert.equal(await text(page, '#status'), '2 pictures, 1 other file in the folder skipped.');
        await choose(page, 'archive/more/rings.tft');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('rings', 'bmp')), 'rings.tft');
    });

    test('a file dropped on the page opens like a chosen one', async () => {
        const bytes = Buffer.from(sampleBytes('demo')).toString('base64');
        await page.evaluate((base64) => {
            const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([data], 'dropped.vkt'));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, bytes);
        await page.waitForFunction(() => document.querySelectorAll('#gallery li').length === 3);
        await choose(page, 'dropped.vkt');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('demo', 'bmp')), 'dropped.vkt');
    });
});
