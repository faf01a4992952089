(() => {
  // Looked up once, before page scripts run, so that what the bridge sends is its own doing.
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const toArray = Array.from;
  const entries = Object.fromEntries;
  const replacer = (key, value) => {
    if (value instanceof Map) return entries(value);
    if (value instanceof Uint8Array) return toArray(value);
    if (value instanceof ArrayBuffer) return toArray(new Uint8Array(value));
    if (
      value !== null &&
      typeof value === 'object' &&
      typeof value['@BRIDGE_SERIALIZE_METHOD@'] === 'function'
    ) {
      return value['@BRIDGE_SERIALIZE_METHOD@']();
    }
    return value;
  };
  // Binary payloads travel as the bytes they hold; everything else as JSON text.
  return (payload) => {
    if (payload instanceof ArrayBuffer || isView(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    if (Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', body: new Uint8Array(payload) };
    }
    return { contentType: 'application/json', body: stringify(payload, replacer) };
  };
})()
