// Runs in the bridge's own script world, in the top frame only: the one place that can reach
// the "@BRIDGE_MESSAGE_HANDLER@" message handler. It takes the element the page-side message
// script offers at document start and forwards the texts dispatched on it; no other frame and
// no page script holds that element.
//
// Each message goes out with this document's own URL, read here, where page code can change
// nothing: the shell judges the message by the document that sent it, never by the address
// the view may be loading meanwhile. Only texts within the bound go out, and with each its
// first characters on their own, so that the shell checks the leading key before it takes
// the whole text.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers['@BRIDGE_MESSAGE_HANDLER@'];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const maxBytes = @BRIDGE_MAX_MESSAGE_BYTES@;
  const headLength = @BRIDGE_MESSAGE_HEAD_LENGTH@;
  // The text's length in UTF-8, counted without making a copy of it; an unpaired surrogate
  // counts as the three bytes of the replacement character it becomes.
  const utf8Length = (text) => {
    const length = text.length;
    if (length * 3 <= maxBytes) return length;
    let bytes = 0;
    for (let at = 0; at < length; ++at) {
      const unit = text.charCodeAt(at);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xd800 && unit < 0xdc00 && at + 1 < length) {
        const next = text.charCodeAt(at + 1);
        if (next >= 0xdc00 && next < 0xe000) {
          bytes += 4;
          ++at;
        } else {
          bytes += 3;
        }
      } else {
        bytes += 3;
      }
      if (bytes > maxBytes) break;
    }
    return bytes;
  };
  const forward = (text) => {
    // The page-side script sends only texts within the bound; anything else is dropped.
    if (typeof text !== 'string' || text.length > maxBytes || utf8Length(text) > maxBytes) return;
    const url = document.URL;
    if (utf8Length(url) > maxBytes) return;
    post({ url, head: text.slice(0, headLength), message: text });
  };
  let port = null;
  const take = (event) => {
    if (port || !event.relatedTarget) return;
    port = event.relatedTarget;
    document.removeEventListener('@BRIDGE_SCRIPT_WORLD@-port', take);
    port.addEventListener('@BRIDGE_SCRIPT_WORLD@-message', (message) => forward(message.detail));
    port.dispatchEvent(new Event('@BRIDGE_SCRIPT_WORLD@-acknowledged'));
  };
  document.addEventListener('@BRIDGE_SCRIPT_WORLD@-port', take);
  document.dispatchEvent(new Event('@BRIDGE_SCRIPT_WORLD@-relay'));
})();
