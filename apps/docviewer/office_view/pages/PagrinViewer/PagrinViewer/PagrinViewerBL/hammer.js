// hammer.js: part of the viewer page.
"use strict";
(function (global) {
  const state = { ready: false };
  global.hammer = { init() { state.ready = true; }, ready() { return state.ready; } };
})(typeof self !== "undefined" ? self : this);
