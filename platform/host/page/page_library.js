// The module's imports from the page (futex.h, page.cpp): the waits that
// give the browser its thread back (Asyncify), and the hand-over of the
// machine block, the title and the page's own host keys. Each instance calls the hooks page.js gave it as
// Module.pageHooks.
mergeInto(LibraryManager.library, {
  // Asleep while the word is `seen`, at most timeout_us (-1: no limit), or
  // until page_wake or the page (a key) wakes it.
  page_wait__deps: ['$Asyncify'],
  page_wait: function (word, seen, timeout_us) {
    return Asyncify.handleSleep(function (wakeUp) {
      if (HEAPU32[word >> 2] !== seen) { Module.pageHooks.wait(word, 0, wakeUp); return; }
      Module.pageHooks.wait(word, timeout_us, wakeUp);
    });
  },
  page_wake: function (word) { Module.pageHooks.wake(word); },
  // Runs argv[0] (a path of the DOS folder) in a fresh instance and resumes
  // with its exit code; the machine and the folder go there and back.
  page_exec__deps: ['$Asyncify'],
  page_exec: function (argv, argc, onto_console) {
    var args = [];
    for (var i = 0; i < argc; ++i) args.push(UTF8ToString(HEAP32[(argv >> 2) + i]));
    return Asyncify.handleSleep(function (wakeUp) { Module.pageHooks.exec(args, onto_console !== 0, wakeUp); });
  },
  page_exec_output: function (buffer, size) {
    var bytes = Module.pageHooks.exec_output;
    if (buffer) HEAPU8.set(bytes.subarray(0, Math.min(size, bytes.length)), buffer);
    return bytes.length;
  },
  // The host's standard error (the first program's), from any program of the page.
  page_host_stderr: function (text, size) { Module.pageHooks.host_stderr(HEAPU8.slice(text, text + size)); },
  page_machine_ready: function (block, size) { return Module.pageHooks.machine_ready(block, size) ? 1 : 0; },
  page_last_frame: function () { Module.pageHooks.last_frame(); },
  page_shot_taken: function (name) { Module.pageHooks.shot_taken(UTF8ToString(name)); },
  page_set_title: function (title) { Module.pageHooks.set_title(UTF8ToString(title)); },
  page_full_screen: function () { Module.pageHooks.full_screen(); },
  page_screenshot: function () { Module.pageHooks.screenshot(); },
  // The folders live in the page's memory, which is no disk: statfs says
  // the room the page leaves them (Module.pageHooks.folder_space), so a program
  // that asks before writing (PKUNZIP) refuses what would not fit.
  __syscall_statfs64: function (path, size, buf) {
    var block = 4096, space = Module.pageHooks.folder_space();
    var room = Math.floor(space.room / block);
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_bsize }}}) >> 2] = block;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_frsize }}}) >> 2] = block;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_blocks }}}) >> 2] = Math.ceil(space.whole / block);
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_bfree }}}) >> 2] = room;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_bavail }}}) >> 2] = room;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_files }}}) >> 2] = FS.nextInode;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_ffree }}}) >> 2] = 1000000;
    HEAP32[(buf + {{{ C_STRUCTS.statfs.f_namelen }}}) >> 2] = 255;
    return 0;
  },
  __syscall_fstatfs64__deps: ['__syscall_statfs64'],
  __syscall_fstatfs64: function (fd, size, buf) { return ___syscall_statfs64(0, size, buf); },
});
