// The WebAssembly modules against the native library, in one run: rounds of the same decode
// (vurovi_decode of one picture into RGBA) by the modules under Node, with and without SIMD,
// and by the native program, each round in a shuffled order, and the medians and their
// ratios are printed.
// CPU time of the process on every side, so that other work on the machine does not count.
//
//   node bench/web_decode.mjs NATIVE_PROGRAM MODULE.wasm SIMD_MODULE.wasm FILE [ROUNDS [NATIVE_128]]
//
// NATIVE_128 is the native program built with the widening held to 16-byte vectors, the
// width of WebAssembly's SIMD (library_decode_timing_128): a like-for-like line beside the
// native library at the widest vectors the processor has.
//
// scripts/web bench builds them and runs this on samples/boing.vkt (640 x 400). Also timed,
// through web/vurovi.js (whose modules are the committed ones, web/vurovi-wasm.js):
// decodeInto() into one buffer of the caller's, which adds the header, the info record (the
// decode itself finds the extent of the rows) and one copy out of the module's memory;
// decodeInto() into an image buffer in the module's memory, the same but no copy; decode(),
// which adds a second decode into the 4-bit DIB rows and copies into new arrays; and the
// native decode into a newly allocated buffer each time, the native counterpart of that.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [native, wasmPath, simdPath, file, roundsText = '15', native128] = process.argv.slice(2);
if (!native || !wasmPath || !simdPath || !file) {
    console.error('usage: node bench/web_decode.mjs NATIVE_PROGRAM MODULE.wasm SIMD_MODULE.wasm FILE [ROUNDS]');
    process.exit(2);
}
const rounds = Number(roundsText);
const image = new Uint8Array(fs.readFileSync(file));
const LAYOUT_RGBA8 = 3;
const DECODES = 400; // per round and side: about 20 to 50 ms for 640 x 400

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { load } = await import(path.join(root, 'web', 'vurovi.js'));
const codec = await load();

// The modules built from the current sources (they may be newer than web/vurovi-wasm.js).
const info = codec.getInfo(image);
const rgbaSize = info.width * info.height * 4;

async function moduleDecoder(modulePath) {
    const { instance } = await WebAssembly.instantiate(fs.readFileSync(modulePath), {});
    const wasm = instance.exports;
    const base = wasm.vurovi_web_arena(image.length + rgbaSize + 16);
    new Uint8Array(wasm.memory.buffer).set(image, base);
    const rgbaAt = base + Math.ceil(image.length / 16) * 16;
    return () => {
        if (wasm.vurovi_decode(base, image.length, LAYOUT_RGBA8, rgbaAt, rgbaSize, 0, 0, 0) !== 0) {
            throw new Error('the module failed to decode');
        }
    };
}
const moduleDecode = await moduleDecoder(wasmPath);
const simdDecode = await moduleDecoder(simdPath);
const target = new Uint8ClampedArray(rgbaSize);
const decodeInto = () => codec.decodeInto(image, target);
const moduleImage = codec.imageBuffer(info.width, info.height);
const decodeInPlace = () => codec.decodeInto(image, moduleImage);

// Node's CPU time, user and system, in microseconds per run.
function microseconds(run, count) {
    const start = process.cpuUsage();
    for (let i = 0; i < count; ++i) run();
    const spent = process.cpuUsage(start);
    return (spent.user + spent.system) / count;
}

function nativeRound(...mode) {
    return programRound(native, ...mode);
}

function programRound(program, ...mode) {
    return Number(execFileSync(program, [file, String(DECODES), ...mode], { encoding: 'utf8' }).trim());
}

// Warm-up: the modules reach their optimised tier, the native program its page cache.
microseconds(moduleDecode, 4 * DECODES);
microseconds(simdDecode, 4 * DECODES);
microseconds(decodeInto, DECODES);
microseconds(decodeInPlace, DECODES);
microseconds(() => codec.decode(image), DECODES);
nativeRound();

const times = { native: [], native128: [], fresh: [], module: [], simd: [], into: [], inPlace: [], api: [] };
// The cases of a round in an order of their own, as Google Benchmark's random interleaving
// does: a case measured right after one that copies a megabyte out of the module's memory
// took several microseconds more than the same case measured first, and the medians should
// not depend on where a case stands in the list.
const cases = [
    ['native', () => nativeRound()],
    ['fresh', () => nativeRound('fresh')],
    ['module', () => microseconds(moduleDecode, DECODES)],
    ['simd', () => microseconds(simdDecode, DECODES)],
    ['into', () => microseconds(decodeInto, DECODES)],
    ['inPlace', () => microseconds(decodeInPlace, DECODES)],
    ['api', () => microseconds(() => codec.decode(image), DECODES / 4)],
];
if (native128) cases.push(['native128', () => programRound(native128)]);
let seed = 2026;
const random = (n) => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 8) % n;
for (let round = 0; round < rounds; ++round) {
    const order = [...cases];
    for (let i = order.length - 1; i > 0; --i) {
        const j = random(i + 1);
        [order[i], order[j]] = [order[j], order[i]];
    }
    for (const [name, run] of order) times[name].push(run());
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const m = Object.fromEntries(Object.entries(times).map(([name, list]) => [name, median(list)]));
const row = (name, us) =>
    `${name.padEnd(48)} ${us.toFixed(1).padStart(9)} us  ${(us / m.native).toFixed(2).padStart(6)} x native`;
console.log(`${path.basename(file)}: ${info.width} x ${info.height}, ${rounds} rounds, medians`);
console.log(row('native vurovi_decode (RGBA)', m.native));
if (native128) console.log(row('native, 16-byte vectors only (as WebAssembly)', m.native128));
console.log(row('native, into a new zeroed buffer each time', m.fresh));
console.log(row('WebAssembly vurovi_decode (RGBA), no SIMD', m.module));
console.log(row('WebAssembly vurovi_decode (RGBA), SIMD', m.simd));
console.log(row(`vurovi.js decodeInto() (RGBA, info, one copy)${codec.simd ? '' : ', no SIMD'}`, m.into));
console.log(row(`vurovi.js decodeInto() into a module buffer${codec.simd ? '' : ', no SIMD'}`, m.inPlace));
console.log(row('vurovi.js decode() (RGBA, info, DIB4, copies)', m.api));
console.log(`modules: ${fs.statSync(wasmPath).size} bytes, with SIMD ${fs.statSync(simdPath).size} bytes`);
if (native128) {
    const against = (name, us) => `${name.padEnd(48)} ${(us / m.native128).toFixed(2).padStart(6)} x native with 16-byte vectors`;
    console.log(against('WebAssembly vurovi_decode (RGBA), SIMD', m.simd));
    console.log(against('vurovi.js decodeInto() into a module buffer', m.inPlace));
}
