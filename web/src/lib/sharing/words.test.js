import { describe, expect, it } from 'vitest';
import { deliveryText, inviteExpired, memberName } from './words.js';

describe('deliveryText', () => {
  it.each([
    [{ delivery: 'bounced', outcome: 'accepted' }, 'Bounced - check the address'],
    [{ delivery: null, outcome: 'timed_out' }, 'Not sent - send them the link or code yourself'],
    [{ outcome: 'refused' }, "Not sent - Vantu's mail service refused it"],
    [{ delivery: 'lost', outcome: 'accepted' }, ''],
    [{ delivery: null, outcome: 'constructor' }, ''],
    [null, '']
  ])('%j reads %j', (answer, text) => expect(deliveryText(answer)).toBe(text));
});

describe('invites and members', () => {
  it('reads expiry times as UTC', () => {
    const now = Date.parse('2025-03-03T12:00:00Z');
    expect(inviteExpired('2025-03-03 11:59:59', now)).toBe(true);
    expect(inviteExpired('2025-03-03 12:00:01', now)).toBe(false);
    expect(inviteExpired('2025-03-03T13:00:00+02:00', now)).toBe(true);
  });

  it('names the user by e-mail or "you", others by e-mail or id', () => {
    expect(memberName({ user_id: 'u1', email: null }, 'u1')).toBe('you');
    expect(memberName({ user_id: 'u2', email: null }, 'u1')).toBe('u2');
    expect(memberName({ user_id: 'u2', email: 'bo@example.com' }, 'u1')).toBe('bo@example.com');
  });
});
