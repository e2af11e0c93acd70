// The service worker of the page served from a web server: keeps the site's
// own files (SITE_FILES, written in front of this by web/build.sh with BUILD,
// a name for this build made from their contents) so that the page opens and
// converts with no network, and serves them from its cache. It fetches
// nothing but those files.
//
// Its cache is named after the scope and the build, so that copies of the
// page at other paths of the host, and other sites' caches there, are left
// alone: a new build drops only the caches of earlier builds at this scope.
'use strict';

const scope = new URL(self.registration.scope);
// The scope ends the prefix with a space, which a URL cannot hold, so that
// no other scope's names start with it.
const CACHE_PREFIX = `fcdoc2html ${scope.href} `;
const CACHE_NAME = `${CACHE_PREFIX}${BUILD}`;
const siteUrls = new Set(SITE_FILES.map((name) => new URL(name, self.location).href));
const INDEX_URL = new URL('index.html', self.location).href;

// Each file straight from the server: the browser's HTTP cache may still
// hold an earlier build's copy, which must not go into this build's cache.
self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE_NAME);
    await cache.addAll([...siteUrls].map((url) => new Request(url, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(CACHE_PREFIX) && name !== CACHE_NAME) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The cached URL a request is for: a site file (its query and fragment
// dropped), or the page for a visit to the scope itself, which a server need
// not map to index.html. Null for any other request.
function cachedUrl(request) {
  if (request.method !== 'GET') return null;
  const url = new URL(request.url);
  url.search = '';
  url.hash = '';
  if (siteUrls.has(url.href)) return url.href;
  return request.mode === 'navigate' && url.href === scope.href ? INDEX_URL : null;
}

// The site's own files come from the cache (from the network only if the
// cache has lost one); every other request is left to the browser.
self.addEventListener('fetch', (event) => {
  const url = cachedUrl(event.request);
  if (url === null) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE_NAME);
    return (await cache.match(url)) || fetch(url);
  })());
});
