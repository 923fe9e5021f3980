// worker_render_task_manager.js: part of the viewer page.
"use strict";
(function (global) {
  const state = { ready: false };
  global.worker_render_task_manager = { init() { state.ready = true; }, ready() { return state.ready; } };
})(typeof self !== "undefined" ? self : this);
