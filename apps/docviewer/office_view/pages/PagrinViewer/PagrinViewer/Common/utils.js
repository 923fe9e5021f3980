// utils.js: part of the viewer page.
"use strict";
(function (global) {
  const state = { ready: false };
  global.utils = { init() { state.ready = true; }, ready() { return state.ready; } };
})(typeof self !== "undefined" ? self : this);
