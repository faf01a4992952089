// The web view's message channel: a frozen global through which the page hands a text to the
// shell's script-message handler. The handler's postMessage is looked up now, before any page
// script runs, so page code cannot put itself between the bridge and the engine.
(function () {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers['@BRIDGE_MESSAGE_HANDLER@'];
  const post = handler ? handler.postMessage.bind(handler) : null;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(text) {
        if (!post) {
          throw new Error('the "@BRIDGE_MESSAGE_HANDLER@" message handler is not available');
        }
        post(text);
      },
    }),
  });
})();
