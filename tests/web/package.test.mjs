// The npm package `vurovi` as a JavaScript developer meets it: the tarball of
// `scripts/web package`, installed (offline: it has no dependencies) into a fresh CommonJS
// project and a fresh ES module project, decodes every sample exactly; `npx vurovi-convert`
// writes PNGs; two packs give the same bytes.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { ROOT, SAMPLES, firstDifference, pngTexts, readBmp4, readPng, sampleBytes } from './support/images.mjs';

let scratch;
let tarball;

function pack(folder) {
    const out = execFileSync(path.join(ROOT, 'scripts/web'), ['package', folder], { encoding: 'utf8' });
    return out.trim().split('\n').at(-1);
}

// A fresh project of `type` with the tarball installed; npm's cache is the scratch folder's.
function project(type) {
    const dir = path.join(scratch, type);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: `try-${type}`, private: true, type }));
    execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball], {
        cwd: dir,
        env: { ...process.env, npm_config_cache: path.join(scratch, 'npm-cache') },
    });
    return dir;
}

// Each sample's .bmp through the installed package, written to DIR/NAME.bmp.
const PROGRAMS = {
    commonjs: `const { decode, toBmp } = require('vurovi');
const fs = require('node:fs');
(async () => {
    for (const [input, output] of JSON.parse(process.argv[2])) fs.writeFileSync(output, toBmp(await decode(fs.readFileSync(input))));
})();`,
    module: `import { decode, toBmp, VuroviError, errors } from 'vurovi';
import fs from 'node:fs';
for (const [input, output] of JSON.parse(process.argv[2])) fs.writeFileSync(output, toBmp(await decode(fs.readFileSync(input))));
try { await decode(new Uint8Array([1, 2, 3, 4, 5])); } catch (e) { if (!(e instanceof VuroviError) || e.code !== errors.NOT_TITLE_IMAGE) throw e; }`,
};

before(() => {
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vurovi-package-'));
    tarball = pack(path.join(scratch, 'first'));
});

after(() => {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

describe('the npm package', () => {
    test('holds both entry points, the types, the module and the command, and packs the same twice', () => {
        const names = execFileSync('tar', ['tzf', tarball], { encoding: 'utf8' }).trim().split('\n').sort();
        assert.deepEqual(names, [
            'package/LICENSE',
            'package/README.md',
            'package/bin/vurovi-convert.cjs',
            'package/package.json',
            'package/vurovi-wasm.mjs',
            'package/vurovi.cjs',
            'package/vurovi.d.ts',
            'package/vurovi.mjs',
        ]);
        const again = pack(path.join(scratch, 'second'));
        assert.deepEqual(fs.readFileSync(again), fs.readFileSync(tarball), 'two packs differ');
        const manifest = JSON.parse(execFileSync('tar', ['xzOf', tarball, 'package/package.json'], { encoding: 'utf8' }));
        const version = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8').match(/project\(vurovi VERSION ([0-9.]+)/)[1];
        assert.equal(manifest.version, version);
    });

    for (const type of ['commonjs', 'module']) {
        test(`installed into a fresh ${type} project, it decodes every sample to its bitmap`, () => {
            const dir = project(type);
            fs.writeFileSync(path.join(dir, 'run.js'), PROGRAMS[type]);
            const jobs = SAMPLES.map((name) => [path.join(ROOT, 'samples', `${name}.vkt`), path.join(dir, `${name}.bmp`)]);
            execFileSync(process.execPath, ['run.js', JSON.stringify(jobs)], { cwd: dir, stdio: 'pipe' });
            for (const name of SAMPLES) {
                assert.deepEqual(new Uint8Array(fs.readFileSync(path.join(dir, `${name}.bmp`))), sampleBytes(name, 'bmp'), name);
            }
        });
    }

    test('npx vurovi-convert writes a PNG of each file and says which ones failed', () => {
        const dir = project('commonjs');
        fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a picture\n');
        const inputs = [...SAMPLES.map((name) => path.join(ROOT, 'samples', `${name}.vkt`)), 'notes.txt'];
        const run = spawnSync('npx', ['--offline', 'vurovi-convert', '-o', 'out', ...inputs], { cwd: dir, encoding: 'utf8' });
        assert.equal(run.status, 1, run.stderr);
        assert.match(run.stderr, /notes\.txt: .*QV27/);
        for (const name of SAMPLES) {
            const png = new Uint8Array(fs.readFileSync(path.join(dir, 'out', `${name}.png`)));
            const expected = readBmp4(sampleBytes(name, 'bmp'));
            assert.equal(firstDifference(readPng(png).rgba, expected.rgba, expected.width), null, name);
            assert.ok(pngTexts(png)['QV27 comment bytes'], `${name}: the comment kept`);
        }
        assert.equal(spawnSync('npx', ['--offline', 'vurovi-convert'], { cwd: dir }).status, 2, 'no files: usage');
    });
});
