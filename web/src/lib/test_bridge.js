// Test support for the component tests: the bridge's invokeCommand over a
// hoisted `bridge` ({answers, calls}). Each call is kept; an answer that is
// an Error is thrown as its text (as the back end sends a refusal), a
// function is called with the arguments, anything else is returned.
import { vi } from 'vitest';

export function fakeInvokeCommand(bridge) {
  return vi.fn(async (name, args) => {
    bridge.calls.push([name, args]);
    const answer = bridge.answers[name];
    if (answer instanceof Error) throw answer.message;
    return typeof answer === 'function' ? answer(args) : (answer ?? null);
  });
}
