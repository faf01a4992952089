// The web view's message channel: a frozen global through which the page hands a text to the
// shell's script-message handler. The handler lives in a script world of the bridge's own,
// which neither page code nor any sub-frame can reach; the relay script of that world (top
// frame only) forwards what this script hands to an element that only the two scripts hold.
// Everything used here is looked up now, before any page script runs, so page code cannot put
// itself between the bridge and the engine, nor see what passes.
(function () {
  const apply = Reflect.apply;
  const create = Object.create;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const unlisten = EventTarget.prototype.removeEventListener;
  const TextEvent = CustomEvent;
  const PortEvent = MouseEvent;
  const KindError = TypeError;
  const BoundError = RangeError;
  const maxLength = @BRIDGE_MAX_MESSAGE_BYTES@;
  const doc = document;
  const port = apply(Document.prototype.createElement, doc, ['span']);
  let relayed = false;

  // The element travels to the relay as the related target of an event on the document.
  // Both scripts run at document start, in either order: whichever comes second completes
  // the hand-over, and the relay's acknowledgement on the element ends it before any page
  // script can listen.
  const hello = () => {
    const init = create(null);
    init.relatedTarget = port;
    apply(dispatch, doc, [new PortEvent('@BRIDGE_SCRIPT_WORLD@-port', init)]);
  };
  const relayReady = () => {
    if (!relayed) hello();
  };
  apply(listen, port, [
    '@BRIDGE_SCRIPT_WORLD@-acknowledged',
    () => {
      relayed = true;
      apply(unlisten, doc, ['@BRIDGE_SCRIPT_WORLD@-relay', relayReady]);
    },
  ]);
  apply(listen, doc, ['@BRIDGE_SCRIPT_WORLD@-relay', relayReady]);
  hello();

  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(text) {
        if (!relayed) {
          throw new Error('the "@BRIDGE_MESSAGE_HANDLER@" message handler is not available');
        }
        // Only a text within the bound leaves this function, so that no value of the page's
        // making is copied into the bridge's world, let alone to the shell. A UTF-16 length
        // over the bound is over it in UTF-8 too; the relay checks the bytes.
        if (typeof text !== 'string') {
          throw new KindError('the "@BRIDGE_MESSAGE_HANDLER@" message handler takes a text');
        }
        if (text.length > maxLength) {
          throw new BoundError(`the message is larger than the bridge's limit of ${maxLength} bytes`);
        }
        const init = create(null);
        init.detail = text;
        apply(dispatch, port, [new TextEvent('@BRIDGE_SCRIPT_WORLD@-message', init)]);
      },
    }),
  });
})();
