'use strict';
// The desktop program's bridge script (gui/frontend/bridge.js) called the way
// the program calls it, with the names the program gives it and a fresh
// token, for a page whose native side is the stand-in's nativeEnd.
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadManifest } = require('./server');

const BRIDGE_PATH = path.resolve(__dirname, '..', '..', '..', 'gui', 'frontend', 'bridge.js');

function bridgeNames() {
  return {
    handlerName: 'velto',
    token: crypto.randomBytes(16).toString('hex'),
    globalName: loadManifest().bridge.global,
    deliverName: '__veltoDeliver',
  };
}

function bridgeScript(names) {
  return `(${fs.readFileSync(BRIDGE_PATH, 'utf8')}\n)(${JSON.stringify(names)});\n`;
}

module.exports = { bridgeNames, bridgeScript };
