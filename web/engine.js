// The terminal behind the page, without the page: the line discipline of a Linux terminal in
// canonical mode, and the replay that runs the WebAssembly module on what has been typed.
//
// A browser cannot block in the middle of a run, and the program waits for input in the middle
// of its run. So the module runs on the bytes typed so far; when it asks for a byte that has
// not been typed yet, its read throws, the run stops, and what it wrote is shown. After the
// next line the module runs again from the start, on all the bytes so far, and only the new
// part of what it writes is shown. That is sound because what the program writes is a
// function of the bytes it has read, and nothing else.
//
// The discipline is Linux's n_tty with the settings that a terminal emulator gives its session,
// those of `stty sane` with iutf8, and without flow control (-ixon): the keys below act as they
// do there, with the same echo, byte for byte, and every other control character stays in the
// line, echoed as ^ and a letter. Long lines are not cut at the kernel's 4,096 bytes.
//
// Everything here costs time in proportion to what has been typed, and input is taken in
// slices, with the page's other work let in between them: a pasted line of ten million digits
// is scanned once, kept as bytes, and echoed as much as the terminal can keep of it.
//
// Nothing here touches the DOM or the network: the page passes in a function that runs the
// module, one that writes to the terminal and one that schedules the next slice, and the tests
// do the same under node.

// The special characters of `stty sane`.
const INTR = 0x03; // ^C ends the run, as SIGINT ends the program
const QUIT = 0x1c; // ^\ ends it as SIGQUIT does
const SUSP = 0x1a; // ^Z: SIGTSTP, which stops nothing where there is no job control
const EOF = 0x04; // ^D sends the line as it stands; on an empty line, the end of the input
const ERASE = 0x7f; // Backspace erases one character
const WERASE = 0x17; // ^W erases a word
const KILL = 0x15; // ^U erases the line
const LNEXT = 0x16; // ^V takes the next byte as it is
const REPRINT = 0x12; // ^R writes the line again on a line of its own
const NL = 0x0a;
const CR = 0x0d;
const TAB = 0x09;
const BS = 0x08;

const isControl = (byte) => byte < 0x20 || byte === 0x7f;
const isContinuation = (byte) => (byte & 0xc0) === 0x80;
// The kernel's isalnum(), whose table is Latin-1's: a UTF-8 character's first byte from 0xC0
// counts as a letter, but for 0xD7 and 0xF7.
const isWordByte = (byte) => (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x5a) ||
  (byte >= 0x61 && byte <= 0x7a) || byte === 0x5f || (byte >= 0xc0 && byte !== 0xd7 && byte !== 0xf7);
// Printable ASCII, one column a byte; and every byte that is no control character, which the
// discipline takes into the line as it is, many at a time.
const isPlain = (byte) => byte >= 0x20 && byte < 0x7f;
const isText = (byte) => byte >= 0x20 && byte !== 0x7f;

// Thrown by standard input when the module asks for more than has been typed: it ends the run.
class NeedsInput extends Error {}

// Runs the module once on the input, which has ended or not; returns what it wrote to standard
// output, its exit status, or null if it stopped to wait for input, how much it had written
// when it first read (the prompt), and how many bytes of the input were scanned for line ends
// (each at most once).
export function runOnce(shim, module, input, ended) {
  const { WASI, Fd, wasi } = shim;
  let scanned = 0;
  let firstRead = null;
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
      firstRead ??= written.reduce((sum, part) => sum + part.length, 0);
      if (this.offset >= input.length) {
        if (!ended) throw new NeedsInput();
        return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
      }
      // A terminal hands over one line at a time, as it was typed. The line's end is found
      // once, however many reads the line takes.
      if (this.lineEnd <= this.offset) {
        const end = input.indexOf(NL, this.offset);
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
  return { output, status, firstRead, scanned };
}

// Bytes in a buffer that doubles as it fills.
export class Bytes {
  constructor() {
    this.buffer = new Uint8Array(1024);
    this.length = 0;
  }
  room(more) {
    if (this.length + more <= this.buffer.length) return;
    let size = this.buffer.length;
    while (size < this.length + more) size *= 2;
    const grown = new Uint8Array(size);
    grown.set(this.buffer.subarray(0, this.length));
    this.buffer = grown;
  }
  append(bytes) {
    this.room(bytes.length);
    this.buffer.set(bytes, this.length);
    this.length += bytes.length;
  }
  push(...bytes) {
    this.room(bytes.length);
    for (const byte of bytes) this.buffer[this.length++] = byte;
  }
  at(index) {
    return this.buffer[index];
  }
  view() {
    return this.buffer.subarray(0, this.length);
  }
  clear() {
    this.length = 0;
  }
}

// What goes to the terminal: the echo and the program's output, in order, through the output
// side of the discipline (opost, onlcr), with the column that the kernel counts for them,
// which erasing a tab needs. A printable run that is longer than the terminal can keep (its
// scrollback and its screen) is kept only as far as the terminal would keep it: its start is
// dropped by whole rows, which leaves every row that the terminal can show as it would be.
class Output {
  constructor(keep, columns) {
    this.bytes = new Bytes();
    this.keep = keep; // bytes of a run that the terminal can keep, whole rows
    this.columns = columns;
    this.run = -1; // where the printable run at the end starts, or -1
    this.column = 0;
    this.canonColumn = 0; // the column where the line being typed started
  }

  // Printable ASCII, from `from` to `to` of `bytes`.
  plain(bytes, from, to) {
    if (this.run < 0) this.run = this.bytes.length;
    this.bytes.append(bytes.subarray(from, to));
    this.column += to - from;
    const length = this.bytes.length - this.run;
    if (this.keep && this.columns && length > this.keep + this.columns) {
      const drop = Math.floor((length - this.keep) / this.columns) * this.columns;
      this.bytes.buffer.copyWithin(this.run, this.run + drop, this.bytes.length);
      this.bytes.length -= drop;
    }
  }

  // Bytes that are no control characters: printable ASCII, and UTF-8, whose characters take a
  // column each as the kernel counts them.
  text(bytes, from, to) {
    for (let at = from; at < to;) {
      let end = at;
      while (end < to && isPlain(bytes[end])) end++;
      if (end > at) this.plain(bytes, at, end);
      const start = end;
      while (end < to && !isPlain(bytes[end])) {
        if (!isContinuation(bytes[end])) this.column += 1;
        end++;
      }
      if (end > start) {
        this.run = -1;
        this.bytes.append(bytes.subarray(start, end));
      }
      at = end;
    }
  }

  // One byte, as the kernel's output processing writes it and counts its column.
  byte(byte) {
    if (isPlain(byte)) {
      this.plain(Uint8Array.of(byte), 0, 1);
      return;
    }
    this.run = -1;
    if (byte === NL) {
      this.bytes.push(CR, NL);
      this.column = this.canonColumn = 0;
      return;
    }
    this.bytes.push(byte);
    if (byte === CR) this.column = this.canonColumn = 0;
    else if (byte === TAB) this.column = (this.column | 7) + 1;
    else if (byte === BS) this.column = Math.max(0, this.column - 1);
    else if (!isControl(byte) && !isContinuation(byte)) this.column += 1;
  }

  // What the program wrote.
  write(bytes) {
    for (let at = 0; at < bytes.length;) {
      let end = at;
      while (end < bytes.length && isPlain(bytes[end])) end++;
      if (end > at) this.plain(bytes, at, end);
      if (end < bytes.length) this.byte(bytes[end++]);
      at = end;
    }
  }

  // A character of the line as echo shows it: a control character but Tab as ^ and a letter.
  echo(byte) {
    if (isControl(byte) && byte !== TAB) {
      this.byte(0x5e);
      this.byte(byte ^ 0x40);
    } else {
      this.byte(byte);
    }
  }

  // What is to be written, taken; a run still growing stays while `hold` says so.
  take(hold) {
    const end = hold && this.run >= 0 ? this.run : this.bytes.length;
    if (end === 0) return null;
    const taken = this.bytes.buffer.slice(0, end);
    this.bytes.buffer.copyWithin(0, end, this.bytes.length);
    this.bytes.length -= end;
    if (this.run >= 0) this.run = hold ? 0 : -1;
    return taken;
  }
}

// How much input is taken at once before the page gets its turn.
export const SLICE = 1 << 18;

// A session: keystrokes in, what the terminal shows out.
//   show(bytes)           writes UTF-8 bytes to the terminal
//   ended(how)            is told once how the run ended: its exit status, "interrupted"
//                         (^C) or "quit" (^\)
//   run(input, ended)     runs the module on the input so far, whether it has ended or not,
//                         and resolves to runOnce()'s result
//   schedule(next)        calls next() once the page has had its turn
//   keep, columns         how many bytes of a printable run the terminal keeps, whole rows of
//                         `columns` (0: all of it)
//   reading(bytes)        is told, while a line longer than a slice is taken and read, how
//                         long it is so far, and 0 once it has been read
//   replayed()            is told each time that what a run wrote has been shown, and the
//                         program waits for more input
export class Session {
  constructor({ show, ended, run, schedule = (next) => setTimeout(next, 0), keep = 0, columns = 0,
    reading = () => {}, replayed = () => {} }) {
    this.show = show;
    this.onEnd = ended;
    this.runModule = run;
    this.schedule = schedule;
    this.reading = reading;
    this.replayed = replayed;
    this.out = new Output(keep, columns);
    this.sent = new Bytes(); // every byte that has been sent to the program
    this.line = new Bytes(); // the bytes of the line being typed, not yet sent
    this.literal = false; // the next byte is taken as it is (^V)
    this.queue = []; // what has been typed and not yet taken, as [bytes, offset]
    this.queued = 0;
    this.inputEnded = false;
    this.started = false;
    this.running = false; // a run of the module is under way
    this.again = false; // and another is due once it is done
    this.shown = 0; // how much of the program's output the terminal has shown
    this.firstRead = null; // how much it had written when it first read: the prompt
    this.ended = false;
    this.long = false; // a long line is being taken or read
    this.idlers = [];
    this.writes = 0; // calls of show()
    this.slices = 0; // slices of input taken
    this.scanned = 0; // bytes scanned for line ends, over every replay
  }

  // The end of the line being typed, as text: what a phone's keyboard is shown of the line, so
  // that a correction names characters that the line holds. At most `limit` bytes of it, from
  // the start of a character.
  lineText(limit = 1024) {
    let from = Math.max(0, this.line.length - limit);
    while (from < this.line.length && (this.line.at(from) & 0xc0) === 0x80) from += 1;
    return new TextDecoder().decode(this.line.buffer.subarray(from, this.line.length));
  }

  // The terminal has new dimensions (a phone turned, a window made narrower): a printable run
  // from here on is kept as far as the terminal now keeps one, in whole rows of its new width.
  resize({ keep, columns }) {
    this.out.keep = keep;
    this.out.columns = columns;
  }

  // The program is ready: it runs on what has been typed so far.
  start() {
    this.started = true;
    this.replay();
  }

  // Whether the program has written its report and now waits for the closing value: it has
  // written more than it had when it first read, and waits.
  get answered() {
    return !this.ended && !this.running && this.firstRead !== null && this.shown > this.firstRead;
  }

  // Resolves once everything typed has been taken, and the program has run on it.
  idle() {
    return new Promise((resolve) => {
      this.idlers.push(resolve);
      this.settle();
    });
  }

  settle() {
    if (this.ended || (!this.queued && !this.running)) {
      for (const resolve of this.idlers.splice(0)) resolve();
    }
  }

  flush() {
    const bytes = this.out.take(this.queued > 0);
    if (!bytes) return;
    this.writes += 1;
    this.show(bytes);
  }

  // What the terminal sends when keys are typed or text is pasted.
  type(data) {
    if (this.ended) return;
    const bytes = typeof data === "string" ? new TextEncoder().encode(data) : data;
    if (!bytes.length) return;
    this.queue.push([bytes, 0]);
    this.queued += bytes.length;
    if (this.queued === bytes.length) this.take();
  }

  // Takes one slice of what is queued, then lets the page have its turn before the next.
  take() {
    let budget = SLICE;
    let sent = false;
    while (this.queue.length && budget > 0 && !this.ended) {
      const entry = this.queue[0];
      const [bytes, offset] = entry;
      const end = Math.min(bytes.length, offset + budget);
      const result = this.discipline(bytes, offset, end);
      sent ||= result.sent;
      const taken = result.at - offset;
      budget -= taken;
      this.queued -= taken;
      entry[1] = result.at;
      if (result.at >= bytes.length) this.queue.shift();
    }
    this.slices += 1;
    if (this.ended) {
      this.queue = [];
      this.queued = 0;
    }
    const long = this.queued > 0 && this.line.length > SLICE;
    if (long || this.long) {
      this.long = long;
      this.reading(long ? this.line.length : 0);
    }
    if (sent && this.started && !this.ended) this.replay();
    this.flush();
    if (this.queued) this.schedule(() => this.take());
    this.settle();
  }

  // The line discipline over bytes[at..end): returns where it stopped, and whether a line (or
  // the end of the input) was sent to the program.
  discipline(bytes, at, end) {
    const out = this.out;
    let sent = false;
    while (at < end && !this.ended) {
      if (!this.literal && isText(bytes[at])) {
        let stop = at + 1;
        while (stop < end && isText(bytes[stop])) stop++;
        if (!this.line.length) out.canonColumn = out.column;
        this.line.append(bytes.subarray(at, stop));
        out.text(bytes, at, stop);
        at = stop;
        continue;
      }
      let byte = bytes[at++];
      if (this.literal) {
        this.literal = false;
        this.ordinary(byte);
        continue;
      }
      if (byte === CR) byte = NL; // icrnl
      switch (byte) {
        case INTR:
        case QUIT:
          out.echo(byte);
          this.interrupt(byte === INTR ? "interrupted" : "quit");
          break;
        case SUSP: // the pending line is dropped, and the program goes on
          out.echo(byte);
          this.line.clear();
          if (!this.started) this.sent.clear();
          break;
        case ERASE:
        case WERASE:
        case KILL:
          this.erase(byte);
          break;
        case LNEXT:
          this.literal = true;
          out.byte(0x5e);
          out.byte(BS);
          break;
        case REPRINT:
          out.echo(byte);
          out.byte(NL);
          for (let index = 0; index < this.line.length; index++) out.echo(this.line.at(index));
          break;
        case NL:
          out.byte(NL);
          this.line.push(NL);
          this.send();
          sent = true;
          break;
        case EOF:
          if (!this.line.length) this.inputEnded = true;
          this.send();
          sent = true;
          break;
        default:
          this.ordinary(byte);
      }
    }
    return { at, sent };
  }

  ordinary(byte) {
    if (!this.line.length) this.out.canonColumn = this.out.column;
    this.line.push(byte);
    this.out.echo(byte);
  }

  send() {
    this.sent.append(this.line.view());
    this.line.clear();
  }

  // ERASE, WERASE and KILL, with the echo of `echoe`, `echoke` and `echoctl`: each character
  // taken back is erased from the screen, a control character's two columns, a tab's as far
  // as the kernel counts it, a UTF-8 character whole.
  erase(kind) {
    const out = this.out;
    const line = this.line;
    let seenWord = false;
    while (line.length) {
      let head = line.length - 1;
      while (head > 0 && isContinuation(line.at(head))) head--;
      const byte = line.at(head);
      if (isContinuation(byte)) break; // never half a character
      if (kind === WERASE) {
        if (isWordByte(byte)) seenWord = true;
        else if (seenWord) break;
      }
      line.length = head;
      if (byte === TAB) {
        // Back to where the tab started: the columns of the line before it, counted from
        // the line's start or the tab before it.
        let columns = 0;
        let afterTab = false;
        for (let index = line.length - 1; index >= 0; index--) {
          const earlier = line.at(index);
          if (earlier === TAB) {
            afterTab = true;
            break;
          }
          if (isContinuation(earlier)) continue;
          columns += isControl(earlier) ? 2 : 1;
        }
        if (!afterTab) columns += out.canonColumn;
        const back = Math.min(8 - (columns & 7), out.column);
        for (let step = 0; step < back; step++) out.byte(BS);
      } else {
        for (let width = isControl(byte) ? 2 : 1; width > 0; width--) {
          out.byte(BS);
          out.byte(0x20);
          out.byte(BS);
        }
      }
      if (kind === ERASE) break;
    }
  }

  // INTR and QUIT: the program ends as the signal ends it. Before it has started there is no
  // program to end, and what was typed is dropped, as the kernel flushes its input.
  interrupt(how) {
    this.line.clear();
    if (!this.started) {
      this.sent.clear();
      return;
    }
    this.end(how);
  }

  // Runs the module again on everything sent so far, and shows what it wrote that is new. A
  // line that comes while it runs waits for it, and then the module runs once more.
  replay() {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    this.again = false;
    const input = this.sent.view().slice();
    const lastLine = input.length - input.lastIndexOf(NL, input.length - 2) - 1;
    if (lastLine > SLICE) this.reading(lastLine);
    new Promise((resolve) => resolve(this.runModule(input, this.inputEnded))).then(({ output, status, firstRead, scanned }) => {
      this.running = false;
      if (this.ended) return this.settle();
      if (lastLine > SLICE && !this.long) this.reading(0);
      this.scanned += scanned || 0;
      const fresh = output.subarray(this.shown);
      this.shown = output.length;
      this.firstRead ??= firstRead;
      this.out.write(fresh);
      if (status !== null) {
        this.end(status);
        return undefined;
      }
      this.flush();
      if (this.again) this.replay();
      else this.replayed();
      this.settle();
      return undefined;
    });
  }

  end(status) {
    if (this.ended) return;
    this.ended = true;
    this.queue = [];
    this.queued = 0;
    this.flush();
    this.onEnd(status);
    this.settle();
  }
}
