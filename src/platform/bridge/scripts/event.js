// The framework's event listeners are callbacks of the bridge; removing one forgets it.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  Object.defineProperty(window, '@BRIDGE_EVENT_GLOBAL@', {
    value: Object.freeze({
      unregisterListener: (event, id) => bridge.unregisterCallback(id),
    }),
  });
})();
