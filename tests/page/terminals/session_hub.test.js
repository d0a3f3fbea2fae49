import { describe, it, expect, beforeEach, vi } from 'vitest';
import { routeOutput, onSessionEnd, acknowledgeOutput } from '../../../web/src/terminals/session_hub.js';
import { installFakeHost, settle } from '../support/fake_host.js';

let host;
beforeEach(() => {
  host = installFakeHost({}, { answerAll: true });
});

describe('the session hub', () => {
  it('routes each session\'s output and end to its own handler through one subscription per event', async () => {
    const got = [];
    const ends = [routeOutput('a', (d) => got.push(['a', d])), routeOutput('b', (d) => got.push(['b', d]))];
    const exits = [onSessionEnd('a', () => got.push(['a ended'])), onSessionEnd('b', () => got.push(['b ended']))];
    await Promise.all([...ends, ...exits].map((e) => e.ready));
    expect([host.listenerCount('pty:data'), host.listenerCount('pty:exit')]).toEqual([1, 1]);
    host.emit('pty:data', { id: 'b', data: 'to b' });
    host.emit('pty:data', { id: 'nobody', data: 'x' });
    host.emit('pty:data', null);
    host.emit('pty:exit', 'a');
    host.emit('pty:exit', 'nobody');
    expect(got).toEqual([['b', 'to b'], ['a ended']]);
    for (const end of [...ends, ...exits]) end();
    await settle();
    expect([host.listenerCount('pty:data'), host.listenerCount('pty:exit')]).toEqual([0, 0]);
  });

  it('a newer route of a session takes over from the one ending, which then removes nothing', async () => {
    const got = [];
    const old = routeOutput('a', (d) => got.push(['old', d]));
    const now = routeOutput('a', (d) => got.push(['new', d]));
    old();
    await now.ready;
    host.emit('pty:data', { id: 'a', data: '1' });
    expect(got).toEqual([['new', '1']]);
    expect(host.listenerCount('pty:data')).toBe(1);
  });

  it('a refused subscription rejects ready; the next route asks again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answer = host.invoke;
    host.invoke = (cmd, args) => (cmd === 'plugin:event|listen' ? Promise.reject('refusé') : answer(cmd, args));
    const failed = routeOutput('a', () => {});
    await expect(failed.ready).rejects.toBe('refusé');
    failed();
    host.invoke = answer;
    const got = [];
    await routeOutput('b', (d) => got.push(d)).ready;
    host.emit('pty:data', { id: 'b', data: 'ok' });
    expect(got).toEqual(['ok']);
    error.mockRestore();
  });

  it('gathers the acknowledgements of one task in one pty_ack, one entry a session', async () => {
    for (const id of ['a', 'b', 'a', 'a']) acknowledgeOutput(id);
    acknowledgeOutput('c', 5);
    expect(host.callsOf('pty_ack')).toEqual([]);
    await settle();
    expect(host.callsOf('pty_ack').map((c) => c.args)).toEqual([
      { acks: [{ id: 'a', events: 3 }, { id: 'b', events: 1 }, { id: 'c', events: 5 }] },
    ]);
  });

  it('a refused call (an ended session among its entries) is not sent again: the core applied the others', async () => {
    host.handlers.pty_ack = ({ acks }) => {
      if (acks.some((a) => a.id === 'gone')) throw 'session PTY inconnue : gone';
      return null;
    };
    acknowledgeOutput('gone');
    acknowledgeOutput('a', 2);
    await settle();
    acknowledgeOutput('a');
    acknowledgeOutput('b');
    await settle();
    expect(host.callsOf('pty_ack').map((c) => c.args)).toEqual([
      { acks: [{ id: 'gone', events: 1 }, { id: 'a', events: 2 }] },
      { acks: [{ id: 'a', events: 1 }, { id: 'b', events: 1 }] },
    ]);
  });
});
