(() => {
  // Looked up once, before page scripts run, and called through these references only, so
  // that what the bridge sends is its own doing. A value's kind is told by walking its
  // prototype chain against the prototypes of document start: instanceof without the
  // Symbol.hasInstance that page code could replace.
  const apply = Reflect.apply;
  const create = Object.create;
  const getPrototypeOf = Object.getPrototypeOf;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const isInteger = Number.isInteger;
  const fromEntries = Object.fromEntries;
  const toArray = Array.from;
  const Bytes = Uint8Array;
  const mapEntries = Map.prototype.entries;
  const mapPrototype = Map.prototype;
  const bufferPrototype = ArrayBuffer.prototype;
  const bytesPrototype = Bytes.prototype;
  const inherits = (value, prototype) => {
    for (let link = getPrototypeOf(value); link !== null; link = getPrototypeOf(link)) {
      if (link === prototype) return true;
    }
    return false;
  };
  const isObject = (value) => value !== null && typeof value === 'object';
  const isBuffer = (value) => isObject(value) && inherits(value, bufferPrototype);

  const replacer = (key, value) => {
    if (!isObject(value)) return value;
    if (inherits(value, mapPrototype)) return fromEntries(apply(mapEntries, value, []));
    if (inherits(value, bytesPrototype)) return toArray(value);
    if (inherits(value, bufferPrototype)) return toArray(new Bytes(value));
    if (typeof value['@BRIDGE_SERIALIZE_METHOD@'] === 'function') {
      return value['@BRIDGE_SERIALIZE_METHOD@']();
    }
    return value;
  };

  // An array payload is a list of byte values; anything else in it refuses the payload
  // rather than being wrapped into a byte (300 is no 44).
  const arrayBytes = (array) => {
    const length = array.length;
    const bytes = new Bytes(length);
    for (let at = 0; at < length; ++at) {
      const value = array[at];
      if (typeof value !== 'number' || !isInteger(value) || value < 0 || value > 255) {
        throw new TypeError(
          `an array payload holds byte values (integers 0 to 255); item ${at} is not one`,
        );
      }
      bytes[at] = value;
    }
    return bytes;
  };

  const encoded = (contentType, body) => {
    const result = create(null);
    result.contentType = contentType;
    result.body = body;
    return result;
  };

  // Binary payloads travel as the bytes they hold; everything else as JSON text.
  const encode = (payload) => {
    if (isView(payload) || isBuffer(payload)) {
      return encoded('application/octet-stream', payload);
    }
    if (isArray(payload)) return encoded('application/octet-stream', arrayBytes(payload));
    return encoded('application/json', stringify(payload, replacer));
  };
  // The payload as JSON text alone, for the fallback message: the same conversions, and
  // "null" for a payload that JSON has no text for.
  const encodeJson = (payload) => {
    const text = stringify(payload, replacer);
    return text === undefined ? 'null' : text;
  };
  return { encode, encodeJson };
})()
