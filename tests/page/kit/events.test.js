import { describe, it, expect, beforeEach, vi } from 'vitest';
import { CORE_EVENTS, PAGE_EVENTS, onCore, onPage, emitPage } from '../../../web/src/kit/events.js';
import { installFakeHost, settle } from '../support/fake_host.js';

let host;
beforeEach(() => {
  host = installFakeHost({}, { answerAll: true });
});

const listens = () => host.callsOf('plugin:event|listen').map((c) => c.args.event);

describe('onCore', () => {
  it('makes one subscription per event for every handler, fanned out in order, each payload once', async () => {
    const got = [];
    const endA = onCore(CORE_EVENTS.fsChanged, (p) => got.push(['a', p]));
    const endB = onCore(CORE_EVENTS.fsChanged, (p) => got.push(['b', p]));
    onCore(CORE_EVENTS.ptyExit, (p) => got.push(['exit', p]));
    await Promise.all([endA.ready, endB.ready]);
    expect(listens()).toEqual(['fs:changed', 'pty:exit']);
    host.emit('fs:changed', { n: 1 });
    host.emit('pty:exit', 's1');
    expect(got).toEqual([['a', { n: 1 }], ['b', { n: 1 }], ['exit', 's1']]);
  });

  it('a failing handler is logged and the others still hear the event', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const got = [];
    onCore(CORE_EVENTS.mcQueue, () => { throw new Error('boom'); });
    await onCore(CORE_EVENTS.mcQueue, (p) => got.push(p)).ready;
    host.emit('mc:queue', 1);
    expect(got).toEqual([1]);
    expect(error).toHaveBeenCalledWith('mc:queue', expect.any(Error));
    error.mockRestore();
  });

  it('ends the subscription with its last handler, even one disposed before the host answered', async () => {
    const a = onCore(CORE_EVENTS.shotsChanged, () => {});
    const b = onCore(CORE_EVENTS.shotsChanged, () => {});
    a();
    b(); // before the listen call has answered
    b(); // a second call changes nothing
    await settle();
    expect(host.listenerCount('ide:shots-changed')).toBe(0);
    expect(host.callsOf('plugin:event|unlisten')).toHaveLength(1);
    const got = [];
    await onCore(CORE_EVENTS.shotsChanged, (p) => got.push(p)).ready;
    host.emit('ide:shots-changed', 'again');
    expect(got).toEqual(['again']);
    expect(host.listenerCount('ide:shots-changed')).toBe(1);
  });

  it('a refused subscription rejects ready, is logged, and the next handler asks again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const answer = host.invoke;
    host.invoke = (cmd, args) => (cmd === 'plugin:event|listen' ? Promise.reject('not allowed by ACL') : answer(cmd, args));
    const first = onCore(CORE_EVENTS.agentState, () => {});
    await expect(first.ready).rejects.toBe('not allowed by ACL');
    expect(error).toHaveBeenCalledWith('listen agent:state', 'not allowed by ACL');
    host.invoke = answer;
    const got = [];
    await onCore(CORE_EVENTS.agentState, (p) => got.push(p)).ready;
    host.emit('agent:state', 'idle');
    expect(got).toEqual(['idle']);
    error.mockRestore();
  });

  it('a fresh host bridge starts with no subscription', async () => {
    await onCore(CORE_EVENTS.agentGone, () => {}).ready;
    const fresh = installFakeHost({}, { answerAll: true });
    const got = [];
    await onCore(CORE_EVENTS.agentGone, (p) => got.push(p)).ready;
    fresh.emit('agent:gone', 's2');
    expect(got).toEqual(['s2']);
    expect(fresh.listenerCount('agent:gone')).toBe(1);
  });

  it('refuses a name outside the table', () => {
    expect(() => onCore('ide:other', () => {})).toThrow('unknown event ide:other');
    expect(() => onCore(PAGE_EVENTS.newAgent, () => {})).toThrow();
  });
});

describe('onPage and emitPage', () => {
  it('carry a detail between parts of the page under page: names, until disposed', () => {
    const got = [];
    const end = onPage(PAGE_EVENTS.newAgent, (d) => got.push(d));
    emitPage(PAGE_EVENTS.newAgent, { provider: 'codex' });
    end();
    emitPage(PAGE_EVENTS.newAgent, { provider: 'claude' });
    expect(got).toEqual([{ provider: 'codex' }]);
    expect(Object.values(PAGE_EVENTS).every((n) => n.startsWith('page:'))).toBe(true);
    expect(Object.values(CORE_EVENTS).some((n) => n.startsWith('page:'))).toBe(false);
  });

  it('refuse a name outside the table', () => {
    expect(() => emitPage('mc:new-agent', {})).toThrow('unknown event mc:new-agent');
    expect(() => onPage(CORE_EVENTS.ptyData, () => {})).toThrow();
  });
});
