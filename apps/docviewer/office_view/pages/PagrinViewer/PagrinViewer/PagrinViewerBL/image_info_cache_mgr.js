// image_info_cache_mgr.js: part of the viewer page.
"use strict";
(function (global) {
  const state = { ready: false };
  global.image_info_cache_mgr = { init() { state.ready = true; }, ready() { return state.ready; } };
})(typeof self !== "undefined" ? self : this);
