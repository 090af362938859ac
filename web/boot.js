// What the page says where its module scripts cannot run. A plain script, not a module: a page
// opened from a file runs this one, and no module.
"use strict";
if (location.protocol === "file:") {
  document.getElementById("status").textContent =
    "The program cannot be loaded from a file: serve this folder over HTTP, for instance " +
    "with python3 -m http.server, and open it from there.";
  document.getElementById("again").disabled = true;
  // A terminal with no program behind it takes no focus and no keys.
  document.getElementById("terminal").inert = true;
}
