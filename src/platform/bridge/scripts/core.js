// The page's side of the bridge: the callback table, invoke and convertFileSrc.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  // The table has no prototype, and entries are found by own property only: a function that
  // page code hangs on Object.prototype, or on a prototype it gives the table, never takes an
  // answer meant for a call.
  const callbacks = Object.create(null);
  const hasOwn = Object.hasOwn;
  // The random source is taken now, before page code can replace it, and draws into one
  // array of this script's own: an identifier is one 32-bit draw, and the page can neither
  // choose the identifiers nor see them drawn. The array is read as soon as it is filled.
  const getRandomValues = Crypto.prototype.getRandomValues;
  const randomSource = window.crypto;
  const drawn = new Uint32Array(1);
  const draw = () => {
    Reflect.apply(getRandomValues, randomSource, [drawn]);
    return drawn[0];
  };
  const define = (name, value) => Object.defineProperty(bridge, name, { value });

  define('callbacks', callbacks);

  define('transformCallback', (fn, once = false) => {
    let id = draw();
    while (hasOwn(callbacks, id)) id = draw();
    callbacks[id] = (data) => {
      if (once) delete callbacks[id];
      return fn && fn(data);
    };
    return id;
  });

  define('unregisterCallback', (id) => {
    delete callbacks[id];
  });

  define('runCallback', (id, data) => {
    const fn = hasOwn(callbacks, id) ? callbacks[id] : undefined;
    if (typeof fn === 'function') {
      fn(data);
    } else {
      console.warn(`no bridge callback ${id}: its call was answered after the page moved on`);
    }
  });

  define('convertFileSrc', (path, protocol = 'asset') => {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  });

  // Calls made before the send function exists wait here and go out in order.
  const waiting = [];
  let polling = false;
  const whenReady = (action) => {
    if (hasOwn(bridge, 'ipc')) {
      action();
      return;
    }
    waiting.push(action);
    if (polling) return;
    polling = true;
    const timer = setInterval(() => {
      if (!hasOwn(bridge, 'ipc')) return;
      clearInterval(timer);
      polling = false;
      for (const queued of waiting.splice(0)) queued();
    }, 50);
  };

  define('invoke', (cmd, payload = {}, options) => {
    return new Promise((resolve, reject) => {
      const callback = bridge.transformCallback((result) => {
        resolve(result);
        delete callbacks[error];
      }, true);
      const error = bridge.transformCallback((failure) => {
        reject(failure);
        delete callbacks[callback];
      }, true);
      whenReady(() => bridge.ipc({ cmd, callback, error, payload, options }));
    });
  });
})();
