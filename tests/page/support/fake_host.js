import { vi } from 'vitest';

// A stand-in for the host bridge (window.__host): records every call, answers commands from a
// table of handlers, and delivers events through the same listener table the host uses.
export function installFakeHost(handlers = {}, { answerAll = false } = {}) {
  const calls = [];
  const callbacks = new Map();
  const listeners = new Map(); // event -> Map(eventId -> callback id)
  let nextCallback = 1;
  let nextEvent = 1;
  const host = {
    calls,
    handlers,
    invoke(cmd, args, options) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})), raw: args, options });
      if (cmd === 'plugin:event|listen') {
        const id = nextEvent++;
        if (!listeners.has(args.event)) listeners.set(args.event, new Map());
        listeners.get(args.event).set(id, args.handler);
        return Promise.resolve(id);
      }
      if (cmd === 'plugin:event|unlisten') return Promise.resolve(null);
      const handler = handlers[cmd] ?? (answerAll ? () => null : undefined);
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args ?? {}));
      } catch (err) {
        return Promise.reject(err);
      }
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterListener(event, eventId) {
      listeners.get(event)?.delete(eventId);
    },
    emit(event, payload) {
      for (const [id, cb] of listeners.get(event) ?? []) callbacks.get(cb)?.({ event, id, payload });
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    callsOf(cmd) {
      return calls.filter((c) => c.cmd === cmd);
    },
  };
  window.__host = host;
  return host;
}

// Lets pending promise callbacks and zero-delay timers run.
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i++) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((r) => setTimeout(r, 0));
  }
}
