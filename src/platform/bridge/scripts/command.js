// The send function. The invoke key lives only in this closure: no global holds it, nothing
// here writes it to the console, and page code reaches it only by calling the bridge.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  const osName = __TEMPLATE_os_name__;
  const fetchChannelCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const encode = __RAW_process_ipc_message_fn__;
  // Looked up before any page script runs, so that the key goes to the engine and nowhere
  // else.
  const send = window.fetch.bind(window);
  const messageChannel = window.ipc;

  // Set by the first request on the private scheme that fails; from then on every call of
  // this page takes the script-message path.
  let schemeFailed = false;

  function headerRecord(given) {
    const record = Object.create(null);
    if (given) {
      const list =
        typeof given.forEach === 'function' && !Array.isArray(given)
          ? (() => {
              const pairs = [];
              given.forEach((value, name) => pairs.push([name, value]));
              return pairs;
            })()
          : Array.isArray(given)
            ? given
            : Object.entries(given);
      for (const [name, value] of list) record[String(name).toLowerCase()] = String(value);
    }
    return record;
  }

  function readAnswer(response) {
    const outcome = response.headers.get('@BRIDGE_OUTCOME_HEADER@');
    const id = outcome === 'ok' ? 'callback' : 'error';
    const type = (response.headers.get('Content-Type') || '').split(',')[0].trim();
    const body =
      type === 'application/json'
        ? response.json()
        : type === 'text/plain'
          ? response.text()
          : response.arrayBuffer();
    return body.then((value) => ({ id, value }));
  }

  function sendOnScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, body } = encode(payload);
    const headers = headerRecord(options && options.headers);
    headers['content-type'] = contentType;
    headers['@BRIDGE_CALLBACK_HEADER@'] = String(callback);
    headers['@BRIDGE_ERROR_HEADER@'] = String(error);
    headers['@BRIDGE_KEY_HEADER@'] = invokeKey;
    send(bridge.convertFileSrc(cmd, '@BRIDGE_PRIVATE_SCHEME@'), { method: 'POST', body, headers })
      .then(readAnswer)
      .then(
        ({ id, value }) => bridge.runCallback(id === 'callback' ? callback : error, value),
        (failure) => {
          console.warn(
            `the bridge request for ${cmd} failed on ${osName} (${failure}); ` +
              'this page now sends its calls as script messages',
          );
          schemeFailed = true;
          sendAsMessage(message);
        },
      );
  }

  function sendAsMessage(message) {
    const { cmd, callback, error, payload } = message;
    const given = message.options || {};
    const options = Object.assign({}, given, {
      // A channel fetch is answered whole, never through the channel again.
      customProtocolIpcBlocked: schemeFailed || cmd === fetchChannelCommand,
    });
    if (given.headers) options.headers = Object.assign({}, headerRecord(given.headers));
    const { body } = encode({
      cmd,
      callback,
      error,
      payload,
      options,
      '@BRIDGE_FALLBACK_KEY_MEMBER@': invokeKey,
    });
    messageChannel.postMessage(body);
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => (schemeFailed ? sendAsMessage(message) : sendOnScheme(message)),
  });
})();
