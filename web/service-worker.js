// The service worker of the page served from a web server: keeps the site's
// own files (SITE_FILES, written in front of this by web/build.sh, under
// the cache CACHE_NAME that names this build) so that the page opens and
// converts with no network, and serves them from that cache. It fetches
// nothing but those files, and drops the caches of earlier builds.
'use strict';

const scope = new URL(self.registration.scope);
const siteUrls = new Set(SITE_FILES.map((name) => new URL(name, scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE_NAME).then((cache) => cache.addAll(SITE_FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name !== CACHE_NAME) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The site's own files come from the cache (from the network only if the
// cache has lost one); every other request is left to the browser.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  url.search = '';
  url.hash = '';
  if (event.request.method !== 'GET' || !siteUrls.has(url.href)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE_NAME);
    return (await cache.match(url.href)) || fetch(event.request);
  })());
});
