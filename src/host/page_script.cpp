#include "host/page_script.hpp"

namespace varnolt {

// Calls post JSON.stringify({cmd, args}) and get back an envelope {ok, value|error} as text.
// Callbacks stay registered for the life of the page. An unlistened (event, id) pair is
// remembered so that deliveries already on their way to the page are dropped here.
const char* const kPageBridgeScript = R"JS(
(() => {
  if (window.__host) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const callbacks = new Map();
  const removed = new Set();
  let nextCallback = 1;

  function invoke(cmd, args = {}, options) {
    void options;
    let text;
    try {
      text = stringify({ cmd, args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(text).then((reply) => {
      const envelope = parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }

  function transformCallback(fn) {
    const id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }

  function unregisterListener(event, eventId) {
    removed.add(event + '\u0000' + eventId);
  }

  function deliver(records) {
    for (const record of records) {
      if (removed.has(record.event + '\u0000' + record.id)) continue;
      const fn = callbacks.get(record.handler);
      if (typeof fn !== 'function') continue;
      try {
        fn({ event: record.event, id: record.id, payload: record.payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const host = Object.freeze({ invoke, transformCallback, unregisterListener, __deliver: deliver });
  Object.defineProperty(window, '__host', { value: host, writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace varnolt
