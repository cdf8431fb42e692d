import { describe, expect, it } from 'vitest';
import { syncSignatur } from './syncSignatur';

const paar = (mehr: Record<string, unknown>) => ({ id: 'p1', state: 'idle', done: 0, total: 0, files: 3, localFiles: 3, lastSync: '2026-12-19 10:00', pendingDeletes: 0, problems: [], ...mehr });

describe('sync signature', () => {
  it('changes with a pair’s last sync time, file count or the set of pairs, not with progress', () => {
    const grund = syncSignatur({ paused: false, pairs: [paar({})], log: [] });
    const gleich = [paar({ state: 'syncing', done: 2, total: 9 }), paar({ problems: [{ path: 'a', message: 'x', retry: true }], localFiles: 7 })];
    for (const p of gleich) expect(syncSignatur({ paused: true, pairs: [p], log: ['neu'] })).toBe(grund);
    const anders = [[paar({ lastSync: '2026-12-19 10:05' })], [paar({ files: 4 })], [paar({}), paar({ id: 'p2' })], [paar({ id: 'p2' })], []];
    for (const pairs of anders) expect(syncSignatur({ pairs })).not.toBe(grund);
    expect(syncSignatur(null)).toBe(syncSignatur({ pairs: [] }));
  });
});
