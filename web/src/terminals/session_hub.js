// What the page's terminals hear of their sessions and send back about them: the output of every
// session and the end of every session each come through one subscription for the whole page,
// routed by session id to the one terminal or tab that shows it; and the flow acknowledgements
// of parsed output, gathered per session. The core delivers each event once per subscription,
// so a subscription per terminal would carry and decode every chunk once per open terminal.
import { ApiClient, bridgeToken } from '../kit/core.js';
import { CORE_EVENTS, onCore } from '../kit/events.js';

// A router of one core event: per host bridge (a test installs a fresh one), session id → its
// one handler, and the subscription, held while some route is there. A newer route of an id
// takes over from an ending one at once, so that nothing is delivered twice.
function router(event, deliver) {
  const byBridge = new WeakMap();
  return function route(id, handler) {
    const token = bridgeToken();
    let state = byBridge.get(token);
    if (!state) byBridge.set(token, (state = { routes: new Map(), end: null }));
    state.routes.set(id, handler);
    if (!state.end) {
      const end = onCore(event, (payload) => deliver(state.routes, payload));
      end.ready.catch(() => {
        if (state.end === end) state.end = null; // refused: the next route asks again
      });
      state.end = end;
    }
    const unroute = () => {
      if (state.routes.get(id) === handler) state.routes.delete(id);
      if (state.routes.size > 0 || !state.end) return;
      state.end();
      state.end = null;
    };
    unroute.ready = state.end.ready;
    return unroute;
  };
}

// Routes the output of session `id` to write(data). Returns unroute(); unroute.ready settles once
// the page hears the output (rejects when the host refused the subscription).
export const routeOutput = router(CORE_EVENTS.ptyData, (routes, payload) => {
  const write = payload && routes.get(payload.id);
  if (write) write(payload.data);
});

// Calls ended() when session `id` ends. Returns unroute(), with unroute.ready as routeOutput's.
export const onSessionEnd = router(CORE_EVENTS.ptyExit, (routes, id) => routes.get(id)?.());

// Flow control: the core stops reading a session's terminal while a window of its output is not
// yet acknowledged, so that a flood waits in the program, not in xterm.js's write queue. Each
// output event is acknowledged once xterm.js has parsed it, which a hidden terminal defers; the
// counts of one task (a parse slice, a delivered batch) go in one pty_ack, one entry a session, so
// that a tick parsing hundreds of hidden terminals costs the core one call.
const processed = new Map();

export function acknowledgeOutput(id, events = 1) {
  if (processed.size === 0) queueMicrotask(sendAcknowledgements);
  processed.set(id, (processed.get(id) ?? 0) + events);
}

function sendAcknowledgements() {
  const acks = [...processed].map(([id, events]) => ({ id, events }));
  processed.clear();
  ApiClient.ptyAck(acks).catch(() => {});
}
