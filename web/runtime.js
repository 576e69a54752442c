"use strict";
// The program's side of the page: what the module imports, and its run, which
// a wait for a key suspends and the key resumes (Binaryen's Asyncify: the
// stack is written out to memory as the calls unwind, and read back as main
// is called again and they rewind). Emscripten's own script does this and
// much the page never uses; this is all the page needs of it.
//
//   createLsqfit(module, options) resolves to a program of a fresh instance:
//     options.page      what the backend calls (src/web/backend_web.cpp)
//     options.quit      (status) at exit, before its ExitStatus ends the run
//     options.printErr  each line the program writes to its standard error
//   program.main()       runs it; an exit throws an ExitStatus
//   program.faultStop()  ends it through the program's error stop
function ExitStatus(status) {
  this.name = "ExitStatus";
  this.message = `the program ended with status ${status}`;
  this.status = status;
}

function createLsqfit(module, options) {
  const page = options.page;
  let exports = null;
  let memory = null;
  const bytes = () => new Uint8Array(memory.buffer);
  const words = () => new Uint32Array(memory.buffer);
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const text = (at, length) => decoder.decode(bytes().subarray(at, at + length));
  const cString = (at) => {
    const heap = bytes();
    let end = at;
    while (heap[end] !== 0) ++end;
    return decoder.decode(heap.subarray(at, end));
  };
  const optionText = (which) => {
    const o = page.options || {};
    return encoder.encode(which === 0 ? (o.words || []).join("\n") : o.data || "");
  };
  // The machine's faults and the program's aborts come to the page as traps.
  const trap = (why) => { throw new WebAssembly.RuntimeError(why); };
  const exit = (status) => {
    if (options.quit) options.quit(status);
    throw new ExitStatus(status);
  };
  // Standard error, a line at a time; standard output is not the page's.
  const line = [];
  const write = (fd, data) => {
    if (fd === 1) return 0;
    if (fd !== 2) return 8;  // EBADF
    for (const b of data) {
      if (b !== 10) {
        line.push(b);
        continue;
      }
      const said = decoder.decode(Uint8Array.from(line));
      line.length = 0;
      if (options.printErr) options.printErr(said);
    }
    return 0;
  };

  // The run's suspension: where the unwound stack is kept, and its state.
  const stackRoom = 16384;
  let saved = 0;
  let state = "running";  // "unwinding" to a wait, "waiting", "rewinding" from it
  let key = 0;
  function resume() {
    exports.main(0, 0);
    if (state === "unwinding") {
      exports.asyncify_stop_unwind();
      state = "waiting";
    }
  }
  function waitKey(wait) {
    if (state === "rewinding") {
      exports.asyncify_stop_rewind();
      state = "running";
      return key;
    }
    const coming = page.waitKey(wait);
    words().set([saved + 8, saved + stackRoom], saved >> 2);
    exports.asyncify_start_unwind(saved);
    state = "unwinding";
    coming.then((k) => {
      if (state !== "waiting") return;  // the run trapped on its way here, and has ended
      key = k;
      state = "rewinding";
      exports.asyncify_start_rewind(saved);
      resume();
    });
    return 0;
  }

  const calls = {
    start(glyphs, palette, scanCodes) {
      page.start(words().slice(glyphs >> 2, (glyphs >> 2) + 256), words().slice(palette >> 2, (palette >> 2) + 16),
                 cString(scanCodes));
    },
    show_text(at, length, bell) { page.showText(text(at, length), bell !== 0); },
    show_graphics(on) { page.showGraphics(on !== 0); },
    draw(at, count) { page.draw(bytes().subarray(at, at + count)); },
    keep(at, count) { page.keep(bytes().slice(at, at + count)); },
    take_key() { return page.takeKey(); },
    interrupted() { return page.interrupted() ? 1 : 0; },
    discard_keys() { page.discardKeys(); },
    wait_key: waitKey,
    text_length(which) { return optionText(which).length; },
    text_copy(which, at, room) {
      const t = optionText(which).subarray(0, Math.max(room - 1, 0));
      bytes().set(t, at);
      bytes()[at + t.length] = 0;
    },
    output(at, length) { page.output(text(at, length)); },
    describe(points, least, greatest, degree, given) {
      page.describe(points, least, greatest, degree, given !== 0);
    },
  };
  const env = {
    emscripten_memcpy_big(to, from, count) { bytes().copyWithin(to, from, from + count); },
    emscripten_resize_heap() { trap("out of memory"); },
    abort() { trap("abort"); },
    __cxa_allocate_exception() { trap("a C++ exception"); },
    __cxa_throw() { trap("a C++ exception"); },
    exit,
  };
  const wasi = {
    fd_write(fd, iov, count, written) {
      let total = 0;
      for (let i = 0; i < count; ++i) {
        const [at, length] = words().subarray((iov >> 2) + 2 * i, (iov >> 2) + 2 * i + 2);
        const status = write(fd, bytes().subarray(at, at + length));
        if (status) return status;
        total += length;
      }
      words()[written >> 2] = total;
      return 0;
    },
    fd_seek() { return 70; },  // ESPIPE: neither output can seek
    fd_close() { return 0; },
    proc_exit: exit,
  };
  return WebAssembly.instantiate(module, { page: calls, env, wasi_snapshot_preview1: wasi }).then((instance) => {
    exports = instance.exports;
    memory = exports.memory;
    exports.__wasm_call_ctors();
    saved = exports.malloc(stackRoom);
    if (!saved) trap("out of memory");
    return {
      main: resume,
      faultStop() { exports.page_fault_stop(); },
    };
  });
}
