'use strict';
// Lint rules for the page's scripts (tools/check-page.sh runs them). The
// linter is installed beside the browser tests (tests/browser/package.json).
//
// The build joins the files of scripts/ into the page's inline scripts, which
// share one global scope: a name declared at the top of one file is used by
// the others. Each file is therefore linted with the top-level names of the
// other files as its globals, so a name that no file declares is still found,
// and a name that two files declare (the later one would silently replace a
// function, or stop the page with a redeclared let) stops the lint.

const fs = require('node:fs');
const path = require('node:path');
const { createRequire } = require('node:module');

const requireTool = createRequire(path.resolve(__dirname, '..', '..', 'tests', 'browser', 'package.json'));
const js = requireTool('@eslint/js');
const globals = requireTool('globals');
const espree = requireTool('espree');

const ECMA_VERSION = 2024;
const SCRIPTS = path.join(__dirname, 'scripts');

function patternNames(node, out) {
  if (!node) return out;
  switch (node.type) {
    case 'Identifier': out.push(node.name); break;
    case 'ObjectPattern': node.properties.forEach((p) => patternNames(p.type === 'RestElement' ? p.argument : p.value, out)); break;
    case 'ArrayPattern': node.elements.forEach((e) => patternNames(e, out)); break;
    case 'RestElement': patternNames(node.argument, out); break;
    case 'AssignmentPattern': patternNames(node.left, out); break;
    default: break;
  }
  return out;
}

function topLevelNames(file) {
  const program = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: ECMA_VERSION, sourceType: 'script' });
  const names = [];
  for (const node of program.body) {
    if ((node.type === 'FunctionDeclaration' || node.type === 'ClassDeclaration') && node.id) names.push(node.id.name);
    if (node.type === 'VariableDeclaration') node.declarations.forEach((d) => patternNames(d.id, names));
  }
  return names;
}

const files = fs.readdirSync(SCRIPTS).filter((f) => f.endsWith('.js')).sort();
const declaredBy = new Map();
for (const file of files) {
  for (const name of topLevelNames(path.join(SCRIPTS, file))) {
    if (declaredBy.has(name)) {
      throw new Error(`page scripts: ${name} is declared by both scripts/${declaredBy.get(name)} and scripts/${file}`);
    }
    declaredBy.set(name, file);
  }
}

function othersOf(file) {
  const seen = {};
  for (const [name, owner] of declaredBy) if (owner !== file) seen[name] = 'writable';
  return seen;
}

const common = {
  ecmaVersion: ECMA_VERSION,
  sourceType: 'script',
  parserOptions: { ecmaFeatures: { impliedStrict: true } },
};

module.exports = [
  js.configs.recommended,
  {
    rules: {
      // A top-level name is used by the other files; inside a function an unused name is a fault.
      'no-unused-vars': ['error', { vars: 'local', args: 'after-used', caughtErrors: 'none' }],
      'no-shadow': ['error', { builtinGlobals: false, hoist: 'functions' }],
      eqeqeq: ['error', 'always'],
      'no-var': 'error',
    },
  },
  ...files.map((file) => ({
    files: ['scripts/' + file],
    languageOptions: Object.assign({ globals: Object.assign({}, globals.browser, othersOf(file)) }, common),
  })),
  {
    // Put into the page by the program before the page's scripts: one function expression of its own.
    files: ['bridge.js'],
    languageOptions: Object.assign({ globals: globals.browser }, common),
    rules: { 'no-unused-expressions': 'off' },
  },
  {
    files: ['eslint.config.js'],
    languageOptions: Object.assign({ globals: globals.node }, common, { parserOptions: {} }),
  },
];
