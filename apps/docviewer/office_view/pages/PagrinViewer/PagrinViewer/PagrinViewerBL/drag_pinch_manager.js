// drag_pinch_manager.js: part of the viewer page.
"use strict";
(function (global) {
  const state = { ready: false };
  global.drag_pinch_manager = { init() { state.ready = true; }, ready() { return state.ready; } };
})(typeof self !== "undefined" ? self : this);
