// ansi_speed without Asyncify: the imports it links but never calls while timing.
mergeInto(LibraryManager.library, {
  page_wait: function () {},
  page_wake: function () {},
  page_exec: function () { return -1; },
  page_exec_output: function () { return 0; },
  page_machine_ready: function () { return 0; },
  page_shot_taken: function () {},
  page_last_frame: function () {},
});
