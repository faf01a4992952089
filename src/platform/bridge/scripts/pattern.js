// The "brownfield" pattern: a call message goes to the send function unchanged.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  const freezeDeep = (value) => {
    for (const member of Object.values(value)) {
      if (member !== null && typeof member === 'object') freezeDeep(member);
    }
    return Object.freeze(value);
  };
  Object.defineProperty(bridge, '@BRIDGE_PATTERN_PROPERTY@', {
    value: freezeDeep({ pattern: 'brownfield' }),
  });
  Object.defineProperty(bridge, 'ipc', {
    value: (message) => bridge.postMessage(message),
  });
})();
