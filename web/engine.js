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
// Everything here costs time in proportion to what has been typed: a pasted line of a million
// digits is scanned once for its end, echoed in one write, and erased from its end one
// character at a time without copying the rest.
//
// Nothing here touches the DOM or the network: the page passes in the WASI shim, the compiled
// module and a function that writes to the terminal, and the tests do the same under node.

// Thrown by standard input when the module asks for more than has been typed: it ends the run.
class NeedsInput extends Error {}

// Runs the module once on the input, which has ended or not; returns what it wrote to standard
// output, its exit status, or null if it stopped to wait for input, and how many bytes of the
// input were scanned for line ends (each at most once).
export function runOnce(shim, module, input, ended) {
  const { WASI, Fd, wasi } = shim;
  let scanned = 0;
  class Terminal extends Fd {
    fd_fdstat_get() {
      return { ret: wasi.ERRNO_SUCCESS, fdstat: new wasi.Fdstat(wasi.FILETYPE_CHARACTER_DEVICE, 0) };
    }
  }
  class Input extends Terminal {
    constructor() {
      super();
      this.offset = 0;
      this.lineEnd = 0; // where the line being read ends, once it has been found
    }
    fd_read(size) {
      if (this.offset >= input.length) {
        if (!ended) throw new NeedsInput();
        return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
      }
      // A terminal hands over one line at a time, as it was typed. The line's end is found
      // once, however many reads the line takes.
      if (this.lineEnd <= this.offset) {
        const end = input.indexOf(0x0a, this.offset);
        this.lineEnd = end < 0 ? input.length : end + 1;
        scanned += this.lineEnd - this.offset;
      }
      const data = input.slice(this.offset, Math.min(this.lineEnd, this.offset + size));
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
  return { output, status, scanned };
}

// The bytes sent to the program so far, in a buffer that doubles as it fills.
class Bytes {
  constructor() {
    this.buffer = new Uint8Array(1024);
    this.length = 0;
  }
  append(bytes) {
    if (this.length + bytes.length > this.buffer.length) {
      let size = this.buffer.length;
      while (size < this.length + bytes.length) size *= 2;
      const grown = new Uint8Array(size);
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
    }
    this.buffer.set(bytes, this.length);
    this.length += bytes.length;
  }
  view() {
    return this.buffer.subarray(0, this.length);
  }
}

// How a character of the line is echoed: a control character as ^ and its letter, as a
// terminal with echoctl set shows it (ESC as ^[), anything else as itself.
function echoOf(character) {
  const code = character.codePointAt(0);
  return code < 0x20 ? "^" + String.fromCharCode(code + 0x40) : character;
}

// What erases a character of the line from the screen: as many columns as its echo took.
function eraseOf(character) {
  return "\b \b".repeat(echoOf(character).length);
}

const encoder = new TextEncoder();

// A session: keystrokes in, what the terminal shows out. `show(text)` writes to the terminal;
// `ended(status)` is told once how the run ended: its exit status, or "interrupted".
export class Session {
  constructor(shim, module, show, ended) {
    this.shim = shim;
    this.module = module;
    this.show = show;
    this.onEnd = ended;
    this.input = new Bytes(); // every byte that has been sent to the program
    this.line = []; // the characters of the line being typed, not yet sent
    this.echo = ""; // what has been typed and is still to be shown
    this.shown = 0; // how much of the program's output the terminal has shown
    this.firstWait = null; // how much it had written when it first waited for input
    this.ended = false;
    this.inputEnded = false;
    this.writes = 0; // calls of show(), which the tests hold to one a paste
    this.scanned = 0; // bytes scanned for line ends, over every replay
  }

  start() {
    this.replay();
  }

  // Whether the program has written its report and now waits for the closing value: it has
  // written more since it first waited for input, and waits again.
  get answered() {
    return !this.ended && this.firstWait !== null && this.shown > this.firstWait;
  }

  write(text) {
    this.writes += 1;
    this.show(text);
  }

  // Shows what has been typed and not yet shown, in one write.
  flush() {
    if (!this.echo) return;
    const text = this.echo;
    this.echo = "";
    this.write(text);
  }

  // Runs the module again on everything sent so far, and shows what it wrote that is new.
  replay() {
    this.flush();
    const { output, status, scanned } = runOnce(this.shim, this.module, this.input.view(),
      this.inputEnded);
    this.scanned += scanned;
    const fresh = new TextDecoder().decode(output.subarray(this.shown));
    this.shown = output.length;
    if (status === null && this.firstWait === null) this.firstWait = output.length;
    // The terminal's output side turns each line feed into CR LF.
    if (fresh) this.write(fresh.replace(/\n/g, "\r\n"));
    if (status !== null) this.end(status);
  }

  end(status) {
    if (this.ended) return;
    this.flush();
    this.ended = true;
    this.onEnd(status);
  }

  send(text) {
    this.input.append(encoder.encode(text));
  }

  // What the terminal sends when keys are typed or text is pasted: taken character by
  // character, as a terminal in canonical mode takes them. A terminal echoes all that arrives
  // at once, a paste of several lines say, before the program reads any of it; so the program
  // runs once the whole of it has been taken, and the echo is shown in one write.
  type(data) {
    this.pending = false;
    for (const character of data) {
      if (this.ended) break;
      this.key(character);
    }
    if (this.ended) return;
    if (this.pending) this.replay();
    else this.flush();
  }

  key(character) {
    switch (character) {
      case "\r": // Enter, and each line end of a paste
      case "\n":
        this.echo += "\r\n";
        this.line.push("\n");
        this.send(this.line.join(""));
        this.line = [];
        this.pending = true;
        return;
      case "\x7f": // Backspace erases one character of the line, and no more
      case "\b":
        if (this.line.length) this.echo += eraseOf(this.line.pop());
        return;
      case "\x04": // Ctrl-D sends the line as it stands; on an empty line, that is the end
        if (this.line.length) {
          this.send(this.line.join(""));
          this.line = [];
        } else {
          this.inputEnded = true;
        }
        this.pending = true;
        return;
      case "\x03": // Ctrl-C ends the run
        this.echo += "^C";
        this.end("interrupted");
        return;
      case "\x1b": // Escape, and the start of what the arrows and function keys send
        this.line.push(character);
        this.echo += echoOf(character);
        return;
      default:
        if (character < " ") return; // other control characters do nothing here
        this.line.push(character);
        this.echo += character;
    }
  }
}
