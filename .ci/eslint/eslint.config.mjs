// The linter's settings: its recommended rules over every JavaScript file of the tree, with
// the globals of where each runs. The rules and globals are those of the eslint that runs this
// file (build/eslint, from packaging/bin/node-tools .ci/eslint), which it resolves them from.
import { createRequire } from "node:module";

const require = createRequire(process.argv[1]);
const js = require("@eslint/js");
const globals = require("globals");

export default [
  { ignores: ["build/**", "**/node_modules/**"] },
  js.configs.recommended,
  // The page's scripts run in the browser.
  { files: ["web/**/*.js"], languageOptions: { globals: globals.browser } },
  // The tests, the benchmark and the SBOM writer run under node; the browser tests also hand
  // functions to the page, which run there.
  { files: [".ci/**/*.mjs"], languageOptions: { globals: globals.node } },
  { files: ["tests/**/*.mjs", "bench/**/*.mjs"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
  { files: ["packaging/**/*.cjs"], languageOptions: { sourceType: "commonjs", globals: globals.node } },
];
