// The desktop flag and the bridge object. The object may already exist when a frame's scripts
// run twice; the services' scripts fill its plugins member later.
(function () {
  Object.defineProperty(window, '@BRIDGE_DESKTOP_FLAG@', { value: true });
  if (!Object.prototype.hasOwnProperty.call(window, '@BRIDGE_GLOBAL@')) {
    Object.defineProperty(window, '@BRIDGE_GLOBAL@', { value: {} });
  }
  const bridge = window['@BRIDGE_GLOBAL@'];
  if (!Object.prototype.hasOwnProperty.call(bridge, 'plugins')) {
    Object.defineProperty(bridge, 'plugins', { value: {} });
  }
})();
