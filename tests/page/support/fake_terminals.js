import { vi } from 'vitest';
import { settle } from './fake_host.js';

// A stand-in for the terminal widget's start variants: each start is recorded with its host and
// options and stays pending until the test resolves (with a handle double) or rejects it.
export function startDouble(state) {
  return (host, opts) =>
    new Promise((resolve, reject) => {
      const handle = { id: opts.id, fit: vi.fn(), focus: vi.fn(), insertText: vi.fn(), dispose: vi.fn() };
      const start = { host, opts, handle, settled: false };
      start.resolve = () => resolve(handle);
      start.reject = (err) => {
        start.settled = true;
        reject(err);
      };
      state.starts.push(start);
    });
}

// Helpers over the recorded starts.
export function fakeTerminals(state) {
  return {
    at: (i) => state.starts[i],
    get all() {
      return state.starts;
    },
    async resolveAll() {
      await settle();
      for (const s of state.starts) {
        if (!s.settled) {
          s.settled = true;
          s.resolve();
        }
      }
      await settle();
    },
  };
}
