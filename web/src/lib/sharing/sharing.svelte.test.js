// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SharingPanel from './SharingPanel.svelte';

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};
const button = (target, name) =>
  [...target.querySelectorAll('button')].find((b) => b.textContent.trim() === name || b.getAttribute('aria-label') === name);

let mounted = [];
function show(answers, project = { id: 'p1', name: 'Home', shared: false }) {
  const calls = [];
  const invoke = vi.fn(async (name, args) => {
    calls.push([name, args]);
    const answer = answers[name];
    return typeof answer === 'function' ? answer(args) : (answer ?? null);
  });
  const target = document.createElement('div');
  document.body.append(target);
  const view = mount(SharingPanel, { target, props: { projectId: project.id, projectName: project.name, project, invoke } });
  mounted.push([view, target]);
  return { target, calls };
}
afterEach(() => {
  for (const [view, target] of mounted) {
    unmount(view);
    target.remove();
  }
  mounted = [];
});

const status = (over) => ({ shared: false, shared_with_others: false, service: true, blocked: null, me: 'u1', invites: [], ...over });

describe('SharingPanel', () => {
  it('shares a private project without asking for its members', async () => {
    let shared = false;
    const { target, calls } = show({ share_status: () => status({ shared }), share_project: () => ((shared = true), 2), list_members: { members: [] } });
    await settle();
    expect(target.querySelector('.tag').textContent).toBe('PRIVATE');
    expect(calls.map(([c]) => c)).toEqual(['share_status']);
    button(target, 'Share this project').click();
    await settle();
    expect(target.textContent).toContain('Sharing is on. 2 tasks queued to send.');
    expect([...target.querySelectorAll('.tag')].map((t) => t.textContent)).toContain('ONLY YOU');
  });

  it('invites as typed, shows the delivery, and removes a member in two clicks', async () => {
    const members = [
      { user_id: 'u1', email: 'me@example.com', role: 'owner' },
      { user_id: 'u2', email: 'al@example.com', role: 'editor' },
      { user_id: 'u3', email: null, role: 'viewer' }
    ];
    const { target, calls } = show(
      {
        share_status: status({ shared: true, shared_with_others: true }),
        list_members: () => ({ members, invites: [] }),
        invite_to_project: (args) => ({ id: 'i1', email: args.email.trim(), role: args.role, token: 't1', expires_at: '2999-01-01 00:00:00', emailed: true }),
        invite_delivery: { delivery: 'bounced', outcome: 'accepted' },
        remove_member: { email: 'al@example.com', removed: 'u2', invites_revoked: true }
      },
      { id: 'p1', name: 'Home', shared: true, membership_role: 'owner', can_edit: true }
    );
    await settle();
    const field = target.querySelector('input[aria-label="Email address to invite"]');
    field.value = '  bo@example.com ';
    field.dispatchEvent(new Event('input'));
    button(target, 'Invite').click();
    await settle();
    expect(calls.find(([c]) => c === 'invite_to_project')[1]).toEqual({
      projectId: 'p1',
      projectName: 'Home',
      email: '  bo@example.com ',
      role: 'editor'
    });
    expect(target.textContent).toContain('Invitation emailed to bo@example.com.');
    expect(target.textContent).toContain('· Bounced - check the address');
    expect(target.textContent).toContain('· no address on file');
    expect(button(target, 'Remove me@example.com')).toBeUndefined();

    button(target, 'Remove al@example.com').click();
    flushSync();
    expect(button(target, 'Confirm removing al@example.com').textContent).toBe('Really end their access?');
    button(target, 'Remove u3').click();
    flushSync();
    expect(button(target, 'Remove al@example.com')).toBeDefined();
    expect(calls.some(([c]) => c === 'remove_member')).toBe(false);
    button(target, 'Remove al@example.com').click();
    flushSync();
    button(target, 'Confirm removing al@example.com').click();
    await settle();
    expect(calls.filter(([c]) => c === 'remove_member')).toEqual([['remove_member', { projectId: 'p1', userId: 'u2' }]]);
    expect(target.textContent).toContain('al@example.com is out. Their outstanding invites were cancelled too');
  });

  it('a blocked shared project loads no members until Refresh', async () => {
    const { target, calls } = show({
      share_status: status({ shared: true, blocked: 'Not signed in - sign in to share this project', invites: [{ id: 'i1', token: 't', email: 'x@y', role: 'editor' }] }),
      list_members: () => {
        throw 'Could not reach the sync service: offline';
      }
    });
    await settle();
    expect(target.textContent).toContain('NO SIGN-IN');
    expect(target.textContent).toContain('Asking the service...');
    expect(calls.map(([c]) => c)).toEqual(['share_status']);
    button(target, 'Refresh').click();
    await settle();
    expect(target.textContent).toContain('Could not reach the sync service: offline');
  });
});
