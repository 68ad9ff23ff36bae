// The bridge inside the desktop program's web view: what the shell's reply
// makes of the page's call.
import { afterEach, describe, expect, it, vi } from 'vitest';

// The bridge picks its transport when it loads: a fresh copy over a web
// view whose message handler resolves every call with `reply`.
async function bridgeReplying(reply) {
  const postMessage = vi.fn(async () => {
    if (reply instanceof Error) throw reply;
    return reply;
  });
  vi.stubGlobal('window', { webkit: { messageHandlers: { vantu: { postMessage } } } });
  vi.resetModules();
  const bridge = await import('./bridge.js');
  return { ...bridge, postMessage };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('invokeCommand in the web view', () => {
  it.each([
    ['a value', '{"ok":{"tasks":[{"id":"t1","title":"Buy milk"}]}}', { tasks: [{ id: 't1', title: 'Buy milk' }] }],
    ['null', '{"ok":null}', null],
    ['false', '{"ok":false}', false],
    ['zero', '{"ok":0}', 0]
  ])('resolves with the value of a success carrying %s', async (_, reply, value) => {
    const { invokeCommand, postMessage } = await bridgeReplying(reply);
    await expect(invokeCommand('capture_text', { text: 'buy milk' })).resolves.toEqual(value);
    expect(postMessage).toHaveBeenCalledWith({ cmd: 'capture_text', args: { text: 'buy milk' } });
  });

  it('rejects with the error value of a failure', async () => {
    const { invokeCommand } = await bridgeReplying('{"err":"llm: no answer"}');
    await expect(invokeCommand('capture_text', { text: 'buy milk' })).rejects.toBe('llm: no answer');
  });

  // WebKit rejects a failure the shell sent without a value with an error
  // of its own; the page gets its sentence as it gets any other failure's.
  it('rejects a failure sent without a value with its sentence', async () => {
    const { invokeCommand } = await bridgeReplying(new Error('llm: no answer'));
    await expect(invokeCommand('capture_text', { text: 'buy milk' })).rejects.toBe('llm: no answer');
  });

  // WebKit resolves a reply the shell let go unanswered with undefined: the
  // palette must not close as for a saved capture.
  it.each([
    ['undefined', undefined],
    ['null', null],
    ['JSON null', 'null'],
    ['an object with neither member', '{}']
  ])('rejects a reply of %s with the sentence the page shows', async (_, reply) => {
    const { invokeCommand, NO_ANSWER } = await bridgeReplying(reply);
    await expect(invokeCommand('capture_text', { text: 'buy milk' })).rejects.toBe(NO_ANSWER);
  });
});
