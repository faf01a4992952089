// The page's Notification, replaced by one that asks the notification service.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  // Filled in by the framework: whether the host is Windows. Nothing below depends on it
  // on the systems this program runs on; it keeps the script's one template for every host.
  const onWindows = __TEMPLATE_windows__;
  let permission = 'default';

  const settle = (granted) => {
    if (granted === true || granted === 'granted') permission = 'granted';
    else if (granted === false || granted === 'denied') permission = 'denied';
    return permission;
  };

  class Notification {
    constructor(title, options = {}) {
      const given = options !== null && typeof options === 'object' ? options : {};
      bridge
        .invoke('plugin:notification|notify', { options: Object.assign({}, given, { title }) })
        .catch(() => {});
    }

    static get permission() {
      return permission;
    }

    static set permission(value) {
      throw new Error('Readonly property');
    }

    static requestPermission(callback) {
      return bridge.invoke('plugin:notification|request_permission').then((answer) => {
        const state = settle(answer);
        if (typeof callback === 'function') callback(state);
        return state;
      });
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: false,
    configurable: false,
  });

  bridge.invoke('plugin:notification|is_permission_granted').then(settle, () => {});
})();
