#!/usr/bin/env node
// vurovi-convert FILE...: each title image to a PNG beside it (FILE.vkt -> FILE.png), or
// into the folder given by -o DIR. The exit status is 1 when any file failed, 2 on usage.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vurovi = require('../vurovi.cjs');

const USAGE = 'usage: vurovi-convert [-o DIR] FILE...';

function parse(args) {
    const files = [];
    let folder = null;
    for (let i = 0; i < args.length; ++i) {
        if (args[i] === '-o' || args[i] === '--output') {
            folder = args[++i];
            if (!folder) return null;
        } else if (args[i] === '-h' || args[i] === '--help') {
            return null;
        } else {
            files.push(args[i]);
        }
    }
    return files.length > 0 ? { files, folder } : null;
}

async function convert(file, folder) {
    const picture = await vurovi.decode(fs.readFileSync(file));
    if (picture.width === 0 || picture.height === 0) {
        throw new Error(`a ${picture.width} x ${picture.height} picture cannot be a PNG`);
    }
    const name = path.basename(file).replace(/\.[^.]*$/, '') + '.png';
    const target = path.join(folder ?? path.dirname(file), name);
    fs.writeFileSync(target, await vurovi.toPng(picture));
    const cut = picture.truncated ? `, cut short: ${picture.completeRows} of ${picture.height} rows whole` : '';
    console.log(`${file} -> ${target} (${picture.width} x ${picture.height}${cut})`);
}

async function main() {
    const request = parse(process.argv.slice(2));
    if (!request) {
        console.error(USAGE);
        return 2;
    }
    if (request.folder) fs.mkdirSync(request.folder, { recursive: true });
    let status = 0;
    for (const file of request.files) {
        try {
            await convert(file, request.folder);
        } catch (error) {
            console.error(`${file}: ${error.message}`);
            status = 1;
        }
    }
    return status;
}

main().then((status) => {
    process.exitCode = status;
});
