'use strict';
// Serves the desktop page the way the desktop program does: the page with a
// fresh nonce in every style element, the policy built at compile time with
// those nonces added, and the fonts under the page's own font route.
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const REPO = path.resolve(__dirname, '..', '..', '..');
// The page as the build joined it from gui/frontend: the one the program embeds.
const PAGE_PATH = process.env.VELTO_PAGE || path.join(REPO, 'build', 'gui', 'index.html');
const MANIFEST_PATH = path.join(REPO, 'gui', 'velto.manifest.json');
const POLICY_PATH = process.env.VELTO_PAGE_POLICY || path.join(REPO, 'build', 'gui', 'page-policy.json');

function loadManifest() {
  return JSON.parse(fs.readFileSync(MANIFEST_PATH, 'utf8'));
}

function loadPolicy() {
  if (!fs.existsSync(POLICY_PATH)) {
    throw new Error(`${POLICY_PATH} is missing: build the project first (it is made by the velto-page-policy target)`);
  }
  return JSON.parse(fs.readFileSync(POLICY_PATH, 'utf8'));
}

function pageText() {
  if (!fs.existsSync(PAGE_PATH)) {
    throw new Error(`${PAGE_PATH} is missing: build the project first (it is joined by the velto-page-policy target)`);
  }
  return fs.readFileSync(PAGE_PATH, 'utf8');
}

function randomU64() {
  return crypto.randomBytes(8).readBigUInt64BE().toString(10);
}

// Every placeholder gets its own number, and every number becomes a source of
// the nonce directive.
function servePage(text, policy) {
  const nonces = [];
  const body = text.split(policy.style_nonce_placeholder).reduce((acc, part, i) => {
    if (i === 0) return part;
    const n = randomU64();
    nonces.push(n);
    return acc + n + part;
  }, '');
  const directives = policy.content_security_policy.split('; ').map((d) => {
    const name = d.split(' ')[0];
    if (name !== policy.style_nonce_directive) return d;
    return d + nonces.map((n) => ` 'nonce-${n}'`).join('');
  });
  return { body, csp: directives.join('; '), nonces };
}

// options.page: page text to serve instead of the checked-in page.
async function startServer(options = {}) {
  const manifest = loadManifest();
  const policy = loadPolicy();
  const fontRoute = manifest.fonts.route;
  const fontFiles = new Set(manifest.fonts.files);
  const served = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    served.push(url.pathname);
    if (req.method !== 'GET') {
      res.writeHead(405).end();
      return;
    }
    if (url.pathname === '/' || url.pathname === '/index.html') {
      const { body, csp } = servePage(options.page ?? pageText(), policy);
      res.writeHead(200, {
        'Content-Type': 'text/html; charset=utf-8',
        'Content-Security-Policy': csp,
        'Cache-Control': 'no-store',
      });
      res.end(body);
      return;
    }
    if (url.pathname.startsWith(fontRoute)) {
      const name = url.pathname.slice(fontRoute.length);
      if (fontFiles.has(name)) {
        const file = path.join(manifest.fonts.system_dir, name);
        if (fs.existsSync(file)) {
          res.writeHead(200, { 'Content-Type': 'font/ttf' });
          res.end(fs.readFileSync(file));
          return;
        }
      }
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    url: `http://127.0.0.1:${port}/index.html`,
    served,
    policy,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

module.exports = { startServer, servePage, loadPolicy, loadManifest, pageText, PAGE_PATH };
