// A left press on an element marked as a drag region moves the window, a double one toggles
// its maximized state. Both go through the bridge like any page call.
(function () {
  const bridge = window['@BRIDGE_GLOBAL@'];
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute('@BRIDGE_DRAG_REGION_ATTRIBUTE@')) {
      return;
    }
    event.preventDefault();
    const command = event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
    bridge.invoke('plugin:window|' + command).catch(() => {});
  });
})();
