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

  function deliverEach(records, payloadOf) {
    for (const record of records) {
      if (removed.has(record.event + '\u0000' + record.id)) continue;
      const fn = callbacks.get(record.handler);
      if (typeof fn !== 'function') continue;
      try {
        fn({ event: record.event, id: record.id, payload: payloadOf(record) });
      } catch (e) {
        console.error(e);
      }
    }
  }

  // Records written in the script itself, payloads included.
  const deliver = (records) => deliverEach(records, (record) => record.payload);
  // Records as JSON text naming their payload by its key in `payloads`; a payload is a string,
  // or an object's keys and values in order under "0", "1", ... Each listener gets its own
  // object, built as JSON.parse builds it.
  const fromTexts = (payload) => {
    if (typeof payload === 'string') return payload;
    const entries = [];
    for (let i = 0; i in payload; i += 2) entries.push([payload[i], payload[i + 1]]);
    return Object.fromEntries(entries);
  };
  const deliverTexts = (records, payloads) =>
    deliverEach(parse(records), (record) => fromTexts(payloads[record.payload]));

  const host = Object.freeze({
    invoke,
    transformCallback,
    unregisterListener,
    __deliver: deliver,
    __deliverTexts: deliverTexts,
  });
  Object.defineProperty(window, '__host', { value: host, writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace varnolt
