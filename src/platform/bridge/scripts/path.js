// What the path service tells the page about this system's paths.
(function () {
  window['@BRIDGE_GLOBAL@'].plugins.path = { sep: '/', delimiter: ':' };
})();
