// What the page does before its module scripts run, and where they cannot. A plain script, not
// a module, fetched first and run as soon as the page is parsed: a page opened from a file runs
// this one, and no module.
"use strict";
if (location.protocol === "file:") {
  for (const early of document.querySelectorAll("#terminal > *")) early.remove();
  document.getElementById("status").textContent =
    "The program cannot be loaded from a file: serve this folder over HTTP, for instance " +
    "with python3 -m http.server, and open it from there.";
  document.getElementById("again").disabled = true;
  // A terminal with no program behind it takes no focus and no keys.
  document.getElementById("terminal").inert = true;
} else {
  // Until the terminal stands (xterm.js is the largest script), a place to type in the
  // terminal's box, which the page holds from its HTML on: what is typed is kept, in order, as
  // the keys that the terminal would send, and the line discipline itself (engine.js, which
  // holds no xterm.js) draws its echo in a plain element once it has come. app.js takes both
  // over: it types what was kept into the program's session, whose terminal then shows the
  // same echo.
  const box = document.getElementById("terminal");
  const field = box.querySelector(".early-field");
  const echo = box.querySelector(".early-echo");
  const focusField = () => field.focus();
  box.addEventListener("click", focusField);

  const kept = [];
  let session = null; // engine.js's, once it has come: it draws the echo, and runs nothing
  const type = (text) => {
    kept.push(text);
    session?.type(text);
  };
  // The echo, as a terminal draws it: rows of characters, a cursor that a backspace moves back.
  const rows = [[]];
  let column = 0;
  const decoder = new TextDecoder();
  const draw = (bytes) => {
    for (const character of decoder.decode(bytes, { stream: true })) {
      const row = rows[rows.length - 1];
      if (character === "\n") {
        rows.push([]);
        column = 0;
      } else if (character === "\r") {
        column = 0;
      } else if (character === "\b") {
        column = Math.max(0, column - 1);
      } else if (character >= " ") {
        row[column] = character;
        column += 1;
      }
    }
    echo.textContent = rows.map((row) => Array.from(row, (character) => character ?? " ").join("")).join("\n");
  };
  // What was typed into the field before this script ran, as the field holds it.
  if (field.value) type(field.value.replace(/\n/g, "\r"));
  field.value = "";
  import("./engine.js").then(({ Session }) => {
    session = new Session({ show: draw, ended: () => {}, run: () => new Promise(() => {}) });
    for (const text of kept) session.type(text);
    performance.mark("digit-report:echo"); // for bench/web: the echo is drawn from here on
  }).catch(() => {}); // the page's own scripts say what failed to come

  // The keys that the terminal sends for what is not text; text comes in input events.
  const ARROWS = { ArrowUp: "\x1b[A", ArrowDown: "\x1b[B", ArrowRight: "\x1b[C", ArrowLeft: "\x1b[D" };
  let escaped = false;
  field.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      escaped = true;
      event.preventDefault();
      return;
    }
    if (event.key === "Tab" && escaped) return; // Escape and Tab leave it, as they leave the terminal
    escaped = false;
    let sent = null;
    if (event.key === "Backspace") sent = "\x7f";
    else if (event.key === "Enter") sent = "\r";
    else if (event.key === "Tab") sent = "\t";
    else if (ARROWS[event.key]) sent = ARROWS[event.key];
    else if (event.ctrlKey && !event.altKey && !event.metaKey && /^[a-z\\]$/i.test(event.key)) {
      sent = String.fromCharCode(event.key.toUpperCase().charCodeAt(0) & 0x1f);
    }
    if (sent !== null) {
      event.preventDefault();
      type(sent);
    }
  });
  field.addEventListener("input", (event) => {
    if (event.isComposing) return;
    if (event.inputType === "insertLineBreak" || event.inputType === "insertParagraph") type("\r");
    else if (event.data) type(event.data);
    field.value = "";
  });
  field.addEventListener("compositionend", (event) => {
    if (event.data) type(event.data);
    field.value = "";
  });

  // The module, as the page's preload brings it: watched from its first bytes, so that the
  // status gives a figure as it comes, and handed to app.js whole, as a branch of its body.
  const preload = document.querySelector('link[rel="preload"][href="digit-report.wasm"]');
  const size = Number(preload?.dataset.size);
  let arrived = 0;
  let moduleDone = false;
  const module = preload && fetch(preload.href).then((response) => {
    if (!response.ok || !response.body) return response;
    const [watched, handed] = response.body.tee();
    const reader = watched.getReader();
    (async () => {
      try {
        for (let part = await reader.read(); !part.done; part = await reader.read()) arrived += part.value.length;
      } catch {
        // app.js reads the other branch, and says what went wrong.
      }
      moduleDone = true;
    })();
    return new Response(handed, { status: response.status, statusText: response.statusText, headers: response.headers });
  });
  module?.catch(() => {}); // app.js awaits it, and says what went wrong

  // The status line, while the scripts come: which of them are still coming, as the browser's
  // record of what it fetched says (a page cannot watch a script in flight); once one fails, it
  // names it. The page's own words say the rest where this script cannot run.
  const status = document.getElementById("status");
  const scripts = [...document.querySelectorAll('link[rel="modulepreload"]')].map((link) => link.href);
  const failed = new Set();
  const name = (address) => address.slice(address.lastIndexOf("/") + 1);
  // The page's module script, whose error stands for any script of its graph that failed.
  let graphFailed = false;
  window.addEventListener("error", (event) => {
    const element = event.target;
    if (element instanceof HTMLScriptElement) graphFailed = true;
    else if (element instanceof HTMLLinkElement) failed.add(element.href);
  }, true);
  const started = performance.now();
  const watch = setInterval(() => {
    const say = () => {
      const named = failed.size ? [...failed].map(name).join(", ") : "app.js, or a script that it imports,";
      status.textContent = `The page's script ${named} could not be loaded: check the connection, then reload the page.`;
    };
    // A script that the server refused (a 404, say), as the browser's record gives its status.
    for (const address of scripts) {
      if (performance.getEntriesByName(address).some((entry) => entry.responseStatus >= 400)) failed.add(address);
    }
    if (failed.size || graphFailed) return say();
    const coming = scripts.filter((address) => !performance.getEntriesByName(address).some((entry) => entry.responseEnd > 0));
    const after = Math.round((performance.now() - started) / 1000);
    const said = [];
    if (arrived && !moduleDone) {
      said.push(`downloading the program: ${Math.round(arrived / 1024)} of ${Math.round(size / 1024)} KiB`);
    }
    if (coming.length) {
      said.push(`loading the page: ${scripts.length - coming.length} of its ${scripts.length} scripts have come; ` +
        `still coming: ${coming.map(name).join(", ")}` + (after >= 20 ? ` (after ${after} s: on a very slow network ` +
        "they may still come; reload the page to try again)" : ""));
    }
    if (said.length) status.textContent = said.join("; ");
  }, 250);

  window.digitReportEarly = {
    // What was typed, whether the place to type had the focus, and the module's response as
    // it comes; the place goes, and the status line is the page's from here on.
    take() {
      clearInterval(watch);
      const focused = document.activeElement === field;
      box.removeEventListener("click", focusField);
      field.remove();
      echo.remove();
      return { typed: kept.join(""), focused, module };
    },
  };
}
