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

import { unzipSync } from 'fflate';
import puppeteerAxe from 'axe-core';

import {
    ROOT,
    SAMPLES,
    firstDifference,
    hugeClaim,
    pngTexts,
    readBmp4,
    readPng,
    sampleBytes,
} from './support/images.mjs';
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

async function drag(page, paths) {
    const session = await page.createCDPSession();
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
        await session.send('Input.dispatchDragEvent', { type, x: 200, y: 200, data });
    }
    await session.detach();
}

// axe-core's violations on the page, as "rule: target" lines.
async function axeViolations(page) {
    if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: puppeteerAxe.source });
    const violations = await page.evaluate(async () => (await axe.run(document)).violations);
    return violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.target.join(' ')}`));
}

async function downloadsTo(folder) {
    fs.mkdirSync(folder, { recursive: true });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    return session;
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
            const bytes = await download(page, '#save-png', `${name}.png`, folder);
            assertPixels(readPng(bytes), readBmp4(sampleBytes(name, 'bmp')), `${name}.png`);
            assert.equal(pngTexts(bytes).Comment, COMMENTS[`${name}.vkt`], 'the comment, as vkt convert keeps it');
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

    // A real drag through the DevTools protocol: Chromium hands the page what a drag from
    // the file manager gives, where entries cannot be read from file:// (a synthetic
    // DataTransfer holds plain files and never shows that).
    test('files and a folder dragged onto the page open, the folder at every level', async () => {
        const folder = path.join(scratch, 'dragged');
        fs.mkdirSync(path.join(folder, 'inner'), { recursive: true });
        fs.copyFileSync(files['boing.vkt'], path.join(folder, 'inner', 'ball.vkt'));
        fs.copyFileSync(files['notes.txt'], path.join(folder, 'notes.txt'));
        await drag(page, [files['demo.vkt'], folder]);
        await page.waitForFunction(() => document.querySelectorAll('#gallery li').length === 4);
        assert.doesNotMatch(await text(page, '#status'), /went wrong/);
        await choose(page, 'demo.vkt');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('demo', 'bmp')), 'dragged demo.vkt');
        await choose(page, 'dragged/inner/ball.vkt');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('boing', 'bmp')), 'dragged ball.vkt');
    });
});

// A page for the tests below: served, with a fresh storage, downloads into `folder`.
async function freshPage(query = '', viewport) {
    const page = await openPage(`${baseUrl}index.html${query}`, viewport);
    page.failedRequests = [];
    page.on('requestfailed', (request) => page.failedRequests.push(request.url()));
    page.on('response', (response) => response.status() >= 400 && page.failedRequests.push(response.url()));
    await page.evaluate(() => localStorage.clear());
    return page;
}

async function upload(page, paths, count) {
    const input = await page.$('#files');
    await input.uploadFile(...paths);
    await page.waitForFunction((n) => document.querySelectorAll('#gallery li').length === n, {}, count);
}

const shownName = (page) => text(page, '#name');

describe('a folder of 300 pictures, by keyboard', () => {
    const MANY = 300;
    let page;
    let paths;
    before(async () => {
        const folder = path.join(scratch, 'many');
        fs.mkdirSync(folder, { recursive: true });
        paths = [];
        for (let i = 1; i <= MANY; ++i) {
            paths.push(path.join(folder, `p${String(i).padStart(3, '0')}.vkt`));
            fs.copyFileSync(files[i % 2 ? 'tiny.vkt' : 'demo.vkt'], paths.at(-1));
        }
        page = await freshPage();
        // Every value the progress bar shows while it is visible.
        await page.evaluate(() => {
            window.progressSeen = [];
            const bar = document.getElementById('progress');
            new MutationObserver(() => !bar.hidden && window.progressSeen.push(bar.value)).observe(bar, {
                attributes: true,
            });
            setInterval(() => !bar.hidden && window.progressSeen.push(bar.value), 5);
        });
        await upload(page, paths, MANY);
    });
    after(async () => {
        assert.deepEqual(page.problems, [], 'errors thrown on the page');
        await page.close();
    });

    test('a bar shows the progress while they load, and is gone after', async () => {
        const seen = await page.evaluate(() => window.progressSeen);
        assert.ok(seen.some((v) => v > 0 && v < MANY), `progress values ${seen.slice(0, 10)}`);
        assert.equal(await visible(page, '#progress'), false);
    });

    test('the same files chosen again are not added twice', async () => {
        const input = await page.$('#files');
        await input.uploadFile(paths[0], paths[1]);
        await page.waitForFunction(() => /already open/.test(document.getElementById('status').textContent));
        assert.equal(await page.$$eval('#gallery li', (all) => all.length), MANY);
        assert.match(await text(page, '#status'), /^300 pictures, 2 already open\.$/);
    });

    test('a thumbnail far down brings the picture into view', async () => {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.$eval('#gallery li:nth-child(280) button', (b) => b.scrollIntoView());
        await page.click('#gallery li:nth-child(280) button');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p280.vkt');
        const top = await page.$eval('#viewer', (v) => v.getBoundingClientRect().top);
        assert.ok(top >= 0 && top < 860 / 2, `the viewer's top at ${top} px`);
    });

    test('the gallery is one Tab stop: from Choose files to Download PNG in a few presses', async () => {
        await page.focus('#files');
        let presses = 0;
        while (presses < 60 && (await page.evaluate(() => document.activeElement.id)) !== 'save-png') {
            await page.keyboard.press('Tab');
            ++presses;
        }
        assert.ok(presses < 25, `${presses} presses`);
    });

    test('arrows move from the focused thumbnail, not from the picture shown', async () => {
        await page.click('#gallery li:nth-child(10) button');
        await page.$eval('#gallery li:nth-child(3) button', (b) => b.focus());
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p004.vkt');
        assert.equal(await page.evaluate(() => document.activeElement.closest('li') === document.querySelector('#gallery li:nth-child(4)')), true);
        await page.keyboard.press('End');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p300.vkt');
        await page.keyboard.press('Home');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p001.vkt');
    });

    test('with a modifier, or in a zoomed picture, the arrows leave the picture alone', async () => {
        await choose(page, 'p002.vkt'); // 320 x 200
        await page.click('.zoom button[data-zoom="8"]');
        await page.focus('#stage');
        await page.keyboard.press('ArrowRight');
        await new Promise((resolve) => setTimeout(resolve, 200));
        assert.equal(await shownName(page), 'p002.vkt');
        assert.ok((await page.$eval('#stage', (s) => s.scrollLeft)) > 0, 'the picture scrolled');
        await page.focus('#save-png');
        for (const modifier of ['Alt', 'Control', 'Shift']) {
            await page.keyboard.down(modifier);
            await page.keyboard.press('ArrowRight');
            await page.keyboard.up(modifier);
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
        assert.equal(await shownName(page), 'p002.vkt');
        await page.keyboard.press('ArrowRight');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p003.vkt');
    });

    test('+, - and 0 zoom; F shows the picture full screen', async () => {
        await page.focus('#save-png');
        await page.click('.zoom button[data-zoom="2"]');
        await page.keyboard.press('+');
        assert.equal(await page.$eval('#large', (c) => c.dataset.zoom), '3');
        await page.keyboard.press('-');
        await page.keyboard.press('-');
        assert.equal(await page.$eval('#large', (c) => c.dataset.zoom), '1');
        await page.keyboard.press('0');
        assert.equal(await page.$eval('.zoom button[data-zoom="fit"]', (b) => b.getAttribute('aria-pressed')), 'true');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
        await page.keyboard.press('f');
        await page.waitForFunction(() => document.fullscreenElement === null);
        assert.match(await text(page, '#keys'), /\+ and − zoom.*F full screen/);
    });

    test('axe-core finds nothing to fix with 300 files open', async () => {
        assert.deepEqual(await axeViolations(page), []);
    });

    test('Delete removes the focused picture and shows the next; Clear all empties the page', async () => {
        await page.$eval('#gallery li:nth-child(5) button', (b) => b.focus());
        await page.keyboard.press('Delete');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p006.vkt');
        assert.equal(await page.$$eval('#gallery li', (all) => all.length), MANY - 1);
        assert.equal(await page.evaluate(() => document.activeElement.textContent.startsWith('p006.vkt')), true);
        await page.click('#remove');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'p007.vkt');
        await page.click('#clear-all');
        assert.equal(await page.$$eval('#gallery li', (all) => all.length), 0);
        assert.equal(await visible(page, '#viewer'), false);
        await upload(page, [paths[0]], 1); // the removed are not "already open"
    });
});

describe('pictures of odd shapes, downloads and the clipboard', () => {
    let page;
    let folder;
    const odd = {};
    before(async () => {
        folder = path.join(scratch, 'downloads-2');
        for (const [name, width, height] of [
            ['thin.vkt', 1, 65535],
            ['empty.vkt', 0, 0],
        ]) {
            odd[name] = path.join(scratch, name);
            fs.writeFileSync(odd[name], hugeClaim(width, height));
        }
        page = await freshPage('', { width: 1280, height: 860 });
        await page.browserContext().overridePermissions(baseUrl.slice(0, -1), ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
        await upload(page, [...Object.values(odd), files['demo.vkt'], files['shift_jis_comment.vkt']], 4);
    });
    after(async () => {
        assert.deepEqual(page.problems, [], 'errors thrown on the page');
        assert.deepEqual(page.failedRequests, [], 'requests that failed (the icon, the manifest)');
        await page.close();
    });

    test('Fit keeps a picture 1 pixel wide and 65535 high visible', async () => {
        await choose(page, 'thin.vkt');
        await page.click('.zoom button[data-zoom="fit"]');
        const box = await page.$eval('#large', (c) => c.getBoundingClientRect().toJSON());
        assert.ok(box.width >= 8, `${box.width} px wide`);
    });

    test('a picture of 0 pixels offers no download', async () => {
        await choose(page, 'empty.vkt');
        for (const button of ['#save-png', '#save-bmp', '#copy']) assert.equal(await visible(page, button), false, button);
        assert.match(await text(page, '#size'), /^0 × 0 pixels/);
    });

    test('the large picture is named for screen readers', async () => {
        await choose(page, 'demo.vkt');
        assert.equal(await page.$eval('#large', (c) => c.getAttribute('aria-label')), 'demo.vkt, 320 × 200 pixels');
    });

    test('Copy picture puts the exact pixels on the clipboard', async () => {
        await choose(page, 'demo.vkt');
        await page.click('#copy');
        await page.waitForFunction(() => /clipboard/.test(document.getElementById('status').textContent));
        const pixels = await page.evaluate(async () => {
            const [item] = await navigator.clipboard.read();
            const bitmap = await createImageBitmap(await item.getType('image/png'));
            const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
            const context = canvas.getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return { width: bitmap.width, height: bitmap.height, data: Array.from(context.getImageData(0, 0, bitmap.width, bitmap.height).data) };
        });
        assertPixels({ ...pixels, rgba: new Uint8Array(pixels.data) }, readBmp4(sampleBytes('demo', 'bmp')), 'clipboard');
    });

    test('Download all as ZIP holds a PNG of every picture with pixels, exact', async () => {
        const session = await downloadsTo(folder);
        const zip = unzipSync(await download(page, '#zip-all', 'title-images.zip', folder));
        await session.detach();
        assert.deepEqual(Object.keys(zip).sort(), ['demo.png', 'shift_jis_comment.png', 'thin.png']);
        assertPixels(readPng(zip['demo.png']), readBmp4(sampleBytes('demo', 'bmp')), 'demo.png in the ZIP');
        assert.equal(pngTexts(zip['shift_jis_comment.png']).Comment, JAPANESE);
    });

    test('pixels as on the original screen: 1 : 1.2 shown, exact PNG kept, a stretched PNG on request, remembered', async () => {
        await choose(page, 'demo.vkt');
        await page.click('.zoom button[data-zoom="2"]');
        const sizeOf = () => page.$eval('#large', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
        assert.deepEqual(await sizeOf(), [640, 400]);
        assert.equal(await visible(page, '#save-stretched'), false, 'square pixels by default');
        await page.select('#aspect', 'screen');
        assert.deepEqual(await sizeOf(), [640, 480]);
        const session = await downloadsTo(folder);
        assertPixels(readPng(await download(page, '#save-png', 'demo.png', folder)), readBmp4(sampleBytes('demo', 'bmp')), 'exact');
        const stretched = readPng(await download(page, '#save-stretched', 'demo-screen.png', folder));
        await session.detach();
        assert.deepEqual([stretched.width, stretched.height], [320, 240]);
        await choose(page, 'shift_jis_comment.vkt'); // 16 x 16: square whatever the setting
        assert.equal(await visible(page, '#save-stretched'), false);
        await page.reload();
        await page.waitForSelector('html[data-ready="true"]');
        assert.equal(await page.$eval('#aspect', (s) => s.value), 'screen');
        await page.evaluate(() => localStorage.clear());
    });
});

describe('more ways in: a sample, a paste, an address', () => {
    let page;
    let other;
    before(async () => {
        other = await startServer(path.join(ROOT, 'samples'), 0, { 'access-control-allow-origin': '*' });
    });
    after(async () => {
        other?.close();
    });
    test('Try a sample opens one, from a server and from file://', async () => {
        for (const url of [`${baseUrl}index.html`, pathToFileURL(path.join(ROOT, 'web/index.html')).href]) {
            page = await openPage(url);
            await page.click('#sample');
            await page.waitForFunction(() => document.getElementById('name').textContent === 'demo.vkt');
            assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('demo', 'bmp')), url);
            assert.deepEqual(page.problems, []);
            await page.close();
        }
    });

    test('Ctrl+V pastes files', async () => {
        page = await openPage(`${baseUrl}index.html`);
        const bytes = Buffer.from(sampleBytes('rings')).toString('base64');
        await page.evaluate((base64) => {
            const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([data], 'pasted.vkt'));
            document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
        }, bytes);
        await page.waitForFunction(() => document.getElementById('name').textContent === 'pasted.vkt');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('rings', 'bmp')), 'pasted');
        await page.close();
    });

    test('?url= opens a file that allows it, and says why one could not be had', async () => {
        const origin = `http://127.0.0.1:${other.address().port}`;
        page = await openPage(`${baseUrl}index.html?url=${encodeURIComponent(`${origin}/boing.vkt`)}`);
        await page.waitForFunction(() => document.getElementById('name').textContent === 'boing.vkt');
        assertPixels(await canvasPixels(page, '#large'), readBmp4(sampleBytes('boing', 'bmp')), '?url=');
        await page.close();
        page = await openPage(`${baseUrl}index.html?url=missing.vkt`);
        assert.match(await text(page, '#status'), /missing\.vkt could not be opened: 404/);
        await page.close();
    });
});

describe('the page in Japanese, offline, and checked', () => {
    test('in Japanese when the browser prefers it, with a switch back that is remembered', async () => {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(() => {
            Object.defineProperty(navigator, 'languages', { get: () => ['ja-JP', 'ja', 'en'] });
        });
        await page.goto(`${baseUrl}index.html`);
        await page.waitForSelector('html[data-ready="true"]');
        await page.evaluate(() => localStorage.clear());
        await page.reload();
        await page.waitForSelector('html[data-ready="true"]');
        assert.equal(await page.$eval('html', (h) => h.lang), 'ja');
        assert.equal(await text(page, 'h1'), 'タイトル画像ビューア');
        const input = await page.$('#files');
        await input.uploadFile(files['cut.vkt']);
        await page.waitForFunction(() => document.getElementById('name').textContent === 'cut.vkt');
        assert.match(await text(page, '#problem'), /途中で切れています/);
        assert.match(await text(page, '#status'), /^画像 1 枚/);
        await page.select('#language', 'en');
        assert.equal(await text(page, 'h1'), 'Title image viewer');
        assert.match(await text(page, '#problem'), /cut short/);
        await page.reload();
        await page.waitForSelector('html[data-ready="true"]');
        assert.equal(await page.$eval('html', (h) => h.lang), 'en');
        await page.evaluate(() => localStorage.clear());
        await page.close();
    });

    test('opened once from a server, the page works offline', async () => {
        const page = await openPage(`${baseUrl}index.html`);
        await page.evaluate(() => navigator.serviceWorker.ready);
        await page.reload(); // now under the worker
        await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
        await page.setOfflineMode(true);
        await page.reload();
        await page.waitForSelector('html[data-ready="true"]');
        await page.click('#sample');
        await page.waitForFunction(() => document.getElementById('name').textContent === 'demo.vkt');
        await page.setOfflineMode(false);
        const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
        assert.equal(manifest.start_url, './index.html');
        await page.evaluate(async () => {
            for (const registration of await navigator.serviceWorker.getRegistrations()) await registration.unregister();
        });
        await page.close();
    });

    test('axe-core finds nothing to fix, with pictures open, on a desktop and a phone', async () => {
        const page = await freshPage();
        await openAll(page);
        await choose(page, 'shift_jis_comment.vkt');
        assert.deepEqual(await axeViolations(page), [], 'desktop');
        await page.setViewport({ width: 390, height: 844 });
        await choose(page, 'demo.vkt');
        assert.deepEqual(await axeViolations(page), [], 'phone');
        assert.deepEqual(page.failedRequests, []);
        await page.close();
    });

    test('on a phone the zoom buttons share one row and every control is at least 44 px tall', async () => {
        const page = await freshPage('', { width: 390, height: 844 });
        await upload(page, [files['demo.vkt']], 1);
        const tops = await page.$$eval('.zoom button', (all) => all.map((b) => b.getBoundingClientRect().top));
        assert.equal(new Set(tops).size, 1, `button tops ${tops}`);
        const short = await page.$$eval('button, select, label.button', (all) =>
            all.filter((e) => !e.closest('[hidden]') && e.getBoundingClientRect().height < 44).map((e) => e.id || e.textContent),
        );
        assert.deepEqual(short, []);
        await page.close();
    });
});
