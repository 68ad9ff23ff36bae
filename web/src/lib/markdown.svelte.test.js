// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { promoteSectionWords } from './markdown.js';
import MarkdownView from './components/MarkdownView.svelte';

describe('promoteSectionWords', () => {
  test.each([
    ['STATUS: blocked on review', '**Status**\n\nblocked on review'],
    ['WHY', '**Why**'],
    ['Intro\nNEXT steps', 'Intro\nNEXT steps'],
    ['- TODO: x', '- TODO: x'],
    ['HELLO: x', 'HELLO: x'],
    ['Todo: x', 'Todo: x'],
    [' NOTE: indented', ' NOTE: indented'],
    ['```\nWHY\n\nDONE: no\n```\n\nDONE: yes', '```\nWHY\n\nDONE: no\n```\n\n**Done**\n\nyes'],
    ['one\n\nPLAN:   ship it', 'one\n\n**Plan**\n\nship it']
  ])('%j', (source, promoted) => expect(promoteSectionWords(source)).toBe(promoted));
});

describe('MarkdownView', () => {
  let view;
  let target;
  const show = (props) => {
    target = document.createElement('div');
    document.body.append(target);
    view = mount(MarkdownView, { target, props });
    flushSync();
    return target.querySelector('.md');
  };
  afterEach(() => {
    unmount(view);
    target.remove();
    vi.useRealTimers();
  });

  test('section words become bold lines and single line breaks join', () => {
    const md = show({ source: 'STATUS: blocked on review\nstill' });
    expect(md.innerHTML).toBe('<p><strong>Status</strong></p>\n<p>blocked on review\nstill</p>\n');
  });

  test('only the allowed tags and href remain; links open outside', () => {
    const md = show({
      source:
        'x <img src=a onerror=alert(1)> <script>alert(1)</script> <iframe src=y></iframe> <input value=z>\n\n<a href="https://example.com" onclick="evil()" class="c" title="t">site</a> [js](javascript:alert(1))'
    });
    expect(md.querySelector('img, script, iframe, input')).toBeNull();
    const [link, js] = md.querySelectorAll('a');
    expect(link.textContent).toBe('site');
    expect(link.getAttribute('href')).toBe('https://example.com');
    expect(link.hasAttribute('onclick') || link.hasAttribute('class') || link.hasAttribute('title')).toBe(false);
    expect([link.target, link.rel]).toEqual(['_blank', 'noopener']);
    expect(js?.getAttribute('href') ?? null).toBeNull();
  });

  test('the copy button copies the code, says so, and resets after 2,000 ms', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const md = show({ source: '```\nnpm ci\n```' });
    const button = md.querySelector('pre > button.copy');
    expect(button.getAttribute('aria-label')).toBe('Copy');
    button.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(button.getAttribute('aria-label')).toBe('Copied');
    expect(writeText).toHaveBeenCalledWith('npm ci');
    expect(button.title).toBe('Copied');
    expect(button.classList.contains('copied')).toBe(true);
    vi.advanceTimersByTime(1999);
    expect(button.title).toBe('Copied');
    vi.advanceTimersByTime(1);
    expect([button.title, button.getAttribute('aria-label'), button.classList.contains('copied')]).toEqual([
      'Copy',
      'Copy',
      false
    ]);
  });

  test('a refused clipboard says it could not copy', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: () => Promise.reject(new Error('denied')) },
      configurable: true
    });
    const md = show({ source: '    indented code' });
    const button = md.querySelector('pre > button.copy');
    button.click();
    await vi.waitFor(() => expect(button.title).toBe('Could not copy'));
    expect(button.getAttribute('aria-label')).toBe('Copy');
  });

  test('re-rendering never gives a block two buttons; copyable false gives none', () => {
    const props = $state({ source: '```\na\n```' });
    const md = show(props);
    props.source = '```\na\n```\n\n```\nb\n```';
    flushSync();
    props.source = '```\na\n```\n\n```\nb\n```\n';
    flushSync();
    expect([...md.querySelectorAll('pre')].map((pre) => pre.querySelectorAll('button.copy').length)).toEqual([1, 1]);
    unmount(view);
    target.remove();
    expect(show({ source: '```\na\n```', copyable: false }).querySelector('button')).toBeNull();
  });
});
