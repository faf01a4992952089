// Runs in the bridge's own script world, in the top frame only: the one place that can reach
// the "@BRIDGE_MESSAGE_HANDLER@" message handler. It takes the element the page-side message
// script offers at document start and forwards the texts dispatched on it; no other frame and
// no page script holds that element.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers['@BRIDGE_MESSAGE_HANDLER@'];
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  let port = null;
  const take = (event) => {
    if (port || !event.relatedTarget) return;
    port = event.relatedTarget;
    document.removeEventListener('@BRIDGE_SCRIPT_WORLD@-port', take);
    port.addEventListener('@BRIDGE_SCRIPT_WORLD@-message', (message) => post(message.detail));
    port.dispatchEvent(new Event('@BRIDGE_SCRIPT_WORLD@-acknowledged'));
  };
  document.addEventListener('@BRIDGE_SCRIPT_WORLD@-port', take);
  document.dispatchEvent(new Event('@BRIDGE_SCRIPT_WORLD@-relay'));
})();
