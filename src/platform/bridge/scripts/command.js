// The send function. The invoke key lives only in this closure: no global holds it, nothing
// here writes it to the console, and page code reaches it only by calling the bridge.
//
// Nothing that holds the key is an object page code can reach or change: the fetch init and
// the header record have no prototype, the functions are those of document start called
// through these references, and the payload is turned into its body before the key is added,
// so that no page method (a serialisation method, toJSON, a getter on Object.prototype) runs
// while the key is within reach.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  const osName = __TEMPLATE_os_name__;
  const fetchChannelCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;
  const { encode, encodeJson } = __RAW_process_ipc_message_fn__;
  const apply = Reflect.apply;
  const create = Object.create;
  const entries = Object.entries;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const toText = String;
  const lowerCase = String.prototype.toLowerCase;
  const encodeComponent = encodeURIComponent;
  const then = Promise.prototype.then;
  const send = window.fetch;
  const messageChannel = window.ipc;
  const post = messageChannel.postMessage;

  // Set by the first request on the private scheme that fails; from then on every call of
  // this page takes the script-message path.
  let schemeFailed = false;

  // The page's own headers as a record without a prototype. Page code may run here (its
  // header list is its own), but the key is not in the record yet.
  function headerRecord(given) {
    const record = create(null);
    if (given) {
      const list =
        typeof given.forEach === 'function' && !isArray(given)
          ? (() => {
              const pairs = [];
              given.forEach((value, name) => pairs.push([name, value]));
              return pairs;
            })()
          : isArray(given)
            ? given
            : entries(given);
      for (const [name, value] of list) {
        record[apply(lowerCase, toText(name), [])] = toText(value);
      }
    }
    return record;
  }

  // The answer is read through the engine's functions of document start as well: no page
  // code runs between the response and the call's callback, so none can change or watch an
  // answer on its way, and no lookup walks a prototype the page may have changed.
  const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const headerValue = Headers.prototype.get;
  const readJson = Response.prototype.json;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const trim = String.prototype.trim;

  // The first comma-separated element of the Content-Type, or '' without one.
  function mediaType(value) {
    if (value === null) return '';
    const comma = apply(indexOf, value, [',']);
    return apply(trim, comma < 0 ? value : apply(slice, value, [0, comma]), []);
  }

  // Which of the call's two functions the outcome names, and the body read by its content
  // type; the value goes straight to that function once the body has been read. A reading
  // that fails takes `failed`, as a fetch that fails does.
  function readAnswer(response, callback, error, failed) {
    const headers = apply(responseHeaders, response, []);
    const outcome = apply(headerValue, headers, ['@BRIDGE_OUTCOME_HEADER@']);
    const id = outcome === 'ok' ? callback : error;
    const type = mediaType(apply(headerValue, headers, ['Content-Type']));
    const read =
      type === 'application/json' ? readJson : type === 'text/plain' ? readText : readBytes;
    apply(then, apply(read, response, []), [(value) => bridge.runCallback(id, value), failed]);
  }

  function sendOnScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const url = '@BRIDGE_PRIVATE_SCHEME@://localhost/' + encodeComponent(cmd);
    const { contentType, body } = encode(payload);
    const headers = headerRecord(options && options.headers);
    headers['content-type'] = contentType;
    headers['@BRIDGE_CALLBACK_HEADER@'] = toText(callback);
    headers['@BRIDGE_ERROR_HEADER@'] = toText(error);
    headers['@BRIDGE_KEY_HEADER@'] = invokeKey;
    const init = create(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    const failed = (failure) => {
      console.warn(
        `the bridge request for ${cmd} failed on ${osName} (${failure}); ` +
          'this page now sends its calls as script messages',
      );
      schemeFailed = true;
      sendAsMessage(message);
    };
    // One promise per step: the response, then its body, each with the same way out.
    const request = apply(send, window, [url, init]);
    apply(then, request, [
      (response) => {
        try {
          readAnswer(response, callback, error, failed);
        } catch (failure) {
          failed(failure);
        }
      },
      failed,
    ]);
  }

  function sendAsMessage(message) {
    const { cmd, callback, error, payload } = message;
    const given = message.options;
    // The page's own options are read first, into a record without a prototype: only their
    // headers, as text. The flag is the bridge's own and is written last, as a literal, so
    // that no toJSON, getter or member of the page can change it.
    const headers = headerRecord(given && given.headers);
    // A channel fetch is answered whole, never through the channel again.
    const blocked = schemeFailed || cmd === fetchChannelCommand;
    // Every part the page gave is text before the key joins it; the key itself is a plain
    // string, which JSON writes without looking anything up. It leads the message, so that
    // the shell compares it before it parses anything.
    const rest =
      ',"cmd":' +
      stringify(toText(cmd)) +
      ',"callback":' +
      stringify(callback) +
      ',"error":' +
      stringify(error) +
      ',"payload":' +
      encodeJson(payload) +
      ',"options":{"headers":' +
      stringify(headers) +
      ',"customProtocolIpcBlocked":' +
      (blocked ? 'true' : 'false') +
      '}}';
    const text = '{"@BRIDGE_FALLBACK_KEY_MEMBER@":' + stringify(invokeKey) + rest;
    apply(post, messageChannel, [text]);
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: (message) => (schemeFailed ? sendAsMessage(message) : sendOnScheme(message)),
  });
})();
