// The labels of the window and web view that host this page, filled in per web view.
Object.defineProperty(window['@BRIDGE_GLOBAL@'], 'metadata', {
  value: {
    currentWindow: { label: __BRIDGE_window_label__ },
    currentWebview: { label: __BRIDGE_webview_label__ },
  },
});
