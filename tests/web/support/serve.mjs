// A static file server on 127.0.0.1 for the page: `node serve.mjs DIR [PORT]` serves DIR
// until stopped; startServer(dir, port) is the same for tests (port 0: any free port).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
    '.png': 'image/png',
    '.svg': 'image/svg+xml',
    '.webmanifest': 'application/manifest+json',
    '.json': 'application/json',
    '.wasm': 'application/wasm',
};

// `headers` go with every answer (a test's second server allows other pages with CORS).
export function startServer(dir, port = 0, headers = {}) {
    const root = path.resolve(dir);
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://127.0.0.1');
        let file = path.join(root, decodeURIComponent(url.pathname));
        if (!file.startsWith(root + path.sep) && file !== root) {
            response.writeHead(403).end();
            return;
        }
        if (file.endsWith(path.sep) || file === root) file = path.join(file, 'index.html');
        fs.readFile(file, (error, body) => {
            if (error) {
                response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
                return;
            }
            const type = TYPES[path.extname(file)] || 'application/octet-stream';
            response.writeHead(200, { 'content-type': type, 'cache-control': 'no-store', ...headers }).end(body);
        });
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server));
    });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const [dir = '.', port = '8013'] = process.argv.slice(2);
    const server = await startServer(dir, Number(port));
    console.log(`serving ${path.resolve(dir)} on http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)`);
}
