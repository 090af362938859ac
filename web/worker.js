// Runs the program's module for the page, off the page's own thread, so that a long run (the
// replay of a line of ten million digits takes most of a second) never holds the page: the
// page sends the compiled module once, then the input of each run, and gets back what the
// run wrote and how it ended (engine.js, runOnce).
import * as shim from "./vendor/browser_wasi_shim/index.js";
import { runOnce } from "./engine.js";

let module = null;
self.addEventListener("message", ({ data }) => {
  if (data.module) {
    module = data.module;
    return;
  }
  const { output, status, firstRead, scanned } = runOnce(shim, module, data.input, data.ended);
  self.postMessage({ id: data.id, output, status, firstRead, scanned }, [output.buffer]);
});
