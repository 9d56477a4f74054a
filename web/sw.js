// The page offline: every file it needs is kept at install, and each request for them is
// answered from the server when it answers (so a new version shows at once, and replaces
// the copy) and from the copy otherwise.
'use strict';

const FILES = [
    './',
    'index.html',
    'app.js',
    'strings.js',
    'style.css',
    'vurovi.bundle.js',
    'fflate.js',
    'sample.js',
    'icon.svg',
    'manifest.webmanifest',
];
const CACHE = 'vurovi-page-v1';

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
    event.waitUntil(
        caches
            .keys()
            .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
            .then(() => self.clients.claim()),
    );
});

self.addEventListener('fetch', (event) => {
    const request = event.request;
    if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
    event.respondWith(
        fetch(request)
            .then((response) => {
                const name = new URL(request.url).pathname.replace(/^.*\//, '') || './';
                if (response.ok && FILES.includes(name)) {
                    const copy = response.clone();
                    caches.open(CACHE).then((cache) => cache.put(request, copy));
                }
                return response;
            })
            .catch(() => caches.match(request, { ignoreSearch: true })),
    );
});
