import { describe, expect, it } from 'vitest';
import { HINWEIS_STANDARD, hinweisLesen } from './hinweis';

describe('hinweisLesen', () => {
  it.each([
    ['#hilfe-hinweis=', HINWEIS_STANDARD, false],
    ['#hilfe-hinweis=&s=1', HINWEIS_STANDARD, true],
    ['#hilfe-hinweis=%F0%9F%94%B4+Anna+sieht+deinen+Bildschirm&s=1', '🔴 Anna sieht deinen Bildschirm', true],
    ['#hilfe-hinweis=%25%26%2B%E2%80%93', '%&+–', false],
    ['#hilfe-hinweis=a+b&s=0', 'a b', false],
    ['#hilfe-hinweis=a&s=11', 'a', false],
    ['#hilfe-hinweis=%E2%80', '%E2%80', false],
  ])('%s', (fragment, text, entziehen) => {
    expect(hinweisLesen(fragment)).toEqual({ text, entziehen });
  });
});
