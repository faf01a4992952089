(() => {
  // Looked up once, before page scripts run, and called through these references only, so
  // that what the bridge sends is its own doing. A value's kind is told by the engine's own
  // brand checks, never by instanceof or a method that page code could replace.
  const apply = Reflect.apply;
  const create = Object.create;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const isInteger = Number.isInteger;
  const fromEntries = Object.fromEntries;
  const toArray = Array.from;
  const Bytes = Uint8Array;
  const getter = (prototype, name) => Object.getOwnPropertyDescriptor(prototype, name).get;
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = Map.prototype.entries;
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedArrayName = getter(Object.getPrototypeOf(Bytes.prototype), Symbol.toStringTag);
  const passes = (check, value) => {
    try {
      apply(check, value, []);
      return true;
    } catch (_) {
      return false;
    }
  };
  const isMap = (value) => passes(mapSize, value);
  const isBuffer = (value) => passes(bufferLength, value);
  const isBytes = (value) => isView(value) && apply(typedArrayName, value, []) === 'Uint8Array';

  const replacer = (key, value) => {
    if (value === null || typeof value !== 'object') return value;
    if (isBytes(value)) return toArray(value);
    if (isBuffer(value)) return toArray(new Bytes(value));
    if (isMap(value)) return fromEntries(apply(mapEntries, value, []));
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
