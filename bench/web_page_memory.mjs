// What the page's gallery costs for files whose header claims a huge picture: the 149-byte
// file of tests/web/support (8192 x 8192 claimed, one row stored) is put into the page's
// file input, once and then in several copies, in Debian's Chromium (headless). For each
// case a fresh browser; printed are the time until every thumbnail is in the gallery, the
// time until the first picture's view is done, the renderer's peak resident memory
// (VmHWM from /proc, against its size before the files came), the JavaScript heap
// (CDP Runtime.getHeapUsage) and, when vurovi.js reports it, the largest WebAssembly memory.
//
//   node bench/web_page_memory.mjs [WEB_DIR] [COPIES...]     (default: web 1 6)
//
// WEB_DIR may be an older copy of web/ (e.g. from `git archive`) to compare against.
// Linux only (it reads /proc). Needs tests/web's npm packages (scripts/web test installs them).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const require = createRequire(path.join(root, 'tests/web/package.json'));
const puppeteer = require('puppeteer-core');
const { hugeClaim } = await import(path.join(root, 'tests/web/support/images.mjs'));
const { startServer } = await import(path.join(root, 'tests/web/support/serve.mjs'));

const [webDir = path.join(root, 'web'), ...copiesText] = process.argv.slice(2);
const copiesList = (copiesText.length > 0 ? copiesText : ['1', '6']).map(Number);
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const MIB = 1024 * 1024;

function statusKib(pid, field) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]);
}

// The renderer processes of the browser (one page: its own, and perhaps a spare one).
async function renderers(browser) {
    const session = await browser.target().createCDPSession();
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    await session.detach();
    return processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}

async function measure(scratch, files) {
    const browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--no-first-run', `--user-data-dir=${path.join(scratch, 'profile')}`],
    });
    const server = await startServer(webDir);
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 860 });
        await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
        await page.waitForSelector('html[data-ready="true"]');
        const pids = await renderers(browser);
        const before = Math.max(...pids.map((pid) => statusKib(pid, 'VmRSS')));
        // Times taken on the page: from the input's change event to the mutation that adds
        // the last thumbnail and to the one that names the picture in the view.
        await page.evaluate((n) => {
            const times = (window.benchTimes = {});
            document.getElementById('files').addEventListener('change', () => (times.start = performance.now()), true);
            new MutationObserver(() => {
                const done = document.querySelectorAll('#gallery .thumb-frame canvas').length === n;
                if (done && times.thumbnails === undefined) times.thumbnails = performance.now();
                if (document.getElementById('name').textContent !== '' && times.view === undefined) {
                    times.view = performance.now();
                }
            }).observe(document.body, { childList: true, subtree: true, characterData: true });
        }, files.length);
        const input = await page.$('#files');
        await input.uploadFile(...files);
        await page.waitForFunction(() => window.benchTimes.view !== undefined, { polling: 50, timeout: 600000 });
        const times = await page.evaluate(() => window.benchTimes);
        const thumbnails = times.thumbnails - times.start;
        const view = times.view - times.start;
        const peak = Math.max(...pids.map((pid) => statusKib(pid, 'VmHWM')));
        const session = await page.createCDPSession();
        const heap = await session.send('Runtime.getHeapUsage');
        const wasmPeak = await page.evaluate(() => (vurovi.wasmMemoryPeak ? vurovi.wasmMemoryPeak() : null));
        return { thumbnails, view, before: before / 1024, peak: peak / 1024, heap: heap.usedSize / MIB, wasmPeak };
    } finally {
        server.close();
        await browser.close();
    }
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vurovi-page-memory-'));
try {
    const bytes = hugeClaim(8192, 8192);
    console.log(`page: ${path.relative(process.cwd(), webDir) || '.'}; file: ${bytes.length} bytes claiming 8192 x 8192`);
    console.log('files | to thumbnails | to the view | renderer RSS before -> peak | JS heap used | wasm memory peak');
    for (const copies of copiesList) {
        const files = [];
        for (let i = 1; i <= copies; ++i) {
            files.push(path.join(scratch, `huge-${i}.vkt`));
            fs.writeFileSync(files.at(-1), bytes);
        }
        const r = await measure(path.join(scratch, `run-${copies}`), files);
        const wasm = r.wasmPeak === null ? 'n/a' : `${(r.wasmPeak / MIB).toFixed(1)} MiB`;
        console.log(
            `${copies} | ${r.thumbnails.toFixed(0)} ms | ${r.view.toFixed(0)} ms | ` +
                `${r.before.toFixed(0)} -> ${r.peak.toFixed(0)} MiB | ${r.heap.toFixed(1)} MiB | ${wasm}`,
        );
    }
} finally {
    fs.rmSync(scratch, { recursive: true, force: true });
}
