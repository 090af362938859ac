// The terminal behind the page, without the page: a line discipline like a terminal's in
// canonical mode, and the replay that runs the WebAssembly module on what has been typed.
//
// A browser cannot block in the middle of a run, and the program waits for input in the middle
// of its run. So the module runs on the bytes typed so far; when it asks for a byte that has
// not been typed yet, its read throws, the run stops, and what it wrote is shown. After the
// next line the module runs again from the start, on all the bytes so far, and only the new
// part of what it writes is shown. That is sound because what the program writes is a
// function of the bytes it has read, and nothing else.
//
// Nothing here touches the DOM or the network: the page passes in the WASI shim, the compiled
// module and a function that writes to the terminal, and the tests do the same under node.

const ERASE = "\b \b";

// Thrown by standard input when the module asks for more than has been typed: it ends the run.
class NeedsInput extends Error {}

// Runs the module once on the input, which has ended or not; returns what it wrote to standard
// output, and its exit status, or null if it stopped to wait for input.
export function runOnce(shim, module, input, ended) {
  const { WASI, Fd, wasi } = shim;
  class Terminal extends Fd {
    fd_fdstat_get() {
      return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0) };
    }
  }
  class Input extends Terminal {
    constructor() {
      super();
      this.offset = 0;
    }
    fd_read(size) {
      if (this.offset >= input.length) {
        if (!ended) throw new NeedsInput();
        return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
      }
      // A terminal hands over one line at a time, as it was typed.
      let end = input.indexOf(0x0a, this.offset);
      end = end < 0 ? input.length : end + 1;
      const data = input.slice(this.offset, Math.min(end, this.offset + size));
      this.offset += data.length;
      return { ret: wasi.ERRNO_SUCCESS, data };
    }
  }
  const written = [];
  class Output extends Terminal {
    fd_write(data) {
      written.push(data.slice());
      return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
    }
  }
  const runtime = new WASI(["digit-report"], [], [new Input(), new Output(), new Output()]);
  const instance = new WebAssembly.Instance(module, { wasi_snapshot_preview1: runtime.wasiImport });
  let status = null;
  try {
    status = runtime.start(instance);
  } catch (error) {
    if (!(error instanceof NeedsInput)) throw error;
  }
  const length = written.reduce((sum, part) => sum + part.length, 0);
  const output = new Uint8Array(length);
  let at = 0;
  for (const part of written) {
    output.set(part, at);
    at += part.length;
  }
  return { output, status };
}

// A session: keystrokes in, what the terminal shows out. `show(text)` writes to the terminal;
// `ended(status)` is told once how the run ended: its exit status, or "interrupted".
export class Session {
  constructor(shim, module, show, ended) {
    this.shim = shim;
    this.module = module;
    this.show = show;
    this.onEnd = ended;
    this.input = []; // every byte that has been sent to the program
    this.line = ""; // the line being typed, not yet sent
    this.shown = 0; // how much of the program's output the terminal has shown
    this.ended = false;
    this.inputEnded = false;
  }

  start() {
    this.replay();
  }

  // Runs the module again on everything sent so far, and shows what it wrote that is new.
  replay() {
    const { output, status } = runOnce(this.shim, this.module, Uint8Array.from(this.input),
      this.inputEnded);
    const fresh = new TextDecoder().decode(output.subarray(this.shown));
    this.shown = output.length;
    // The terminal's output side turns each line feed into CR LF.
    if (fresh) this.show(fresh.replace(/\n/g, "\r\n"));
    if (status !== null) this.end(status);
  }

  end(status) {
    if (this.ended) return;
    this.ended = true;
    this.onEnd(status);
  }

  send(text) {
    for (const byte of new TextEncoder().encode(text)) this.input.push(byte);
  }

  // What the terminal sends when keys are typed or text is pasted: taken character by
  // character, as a terminal in canonical mode takes them. A terminal echoes all that arrives
  // at once, a paste of several lines say, before the program reads any of it; so the program
  // runs once the whole of it has been taken.
  type(data) {
    this.pending = false;
    for (const character of data) {
      if (this.ended) return;
      this.key(character);
    }
    if (this.pending && !this.ended) this.replay();
  }

  key(character) {
    switch (character) {
      case "\r": // Enter, and each line end of a paste
      case "\n":
        this.show("\r\n");
        this.send(this.line + "\n");
        this.line = "";
        this.pending = true;
        return;
      case "\x7f": // Backspace erases one character of the line, and no more
      case "\b":
        if (this.line) {
          this.line = Array.from(this.line).slice(0, -1).join("");
          this.show(ERASE);
        }
        return;
      case "\x04": // Ctrl-D sends the line as it stands; on an empty line, that is the end
        if (this.line) {
          this.send(this.line);
          this.line = "";
        } else {
          this.inputEnded = true;
        }
        this.pending = true;
        return;
      case "\x03": // Ctrl-C ends the run
        this.show("^C");
        this.end("interrupted");
        return;
      default:
        if (character < " ") return; // other control characters do nothing here
        this.line += character;
        this.show(character);
    }
  }
}
