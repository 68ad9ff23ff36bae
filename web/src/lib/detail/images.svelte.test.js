// @vitest-environment jsdom
import { flushSync, mount, unmount } from 'svelte';
import { expect, test, vi } from 'vitest';

vi.mock('../bridge.js', () => ({
  invokeCommand: vi.fn(async (name) =>
    name === 'list_task_images' ? [{ id: 'i1', task_id: 't1', filename: 'receipt.png', present: true }] : name === 'get_task_image' ? 'data:image/png;base64,' : null
  ),
  listenEvent: vi.fn(async () => async () => {})
}));

const { default: TaskImagesSection } = await import('./TaskImagesSection.svelte');

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  flushSync();
};

// The detail's column is a stacking layer of its own, under the desk's sticky
// "Speak to Vantu" card: a lightbox drawn inside it would stand under that card.
test('the lightbox stands in the page body, holds the focus, and its buttons still close it', async () => {
  const column = document.createElement('div');
  column.style.position = 'sticky';
  document.body.append(column);
  const view = mount(TaskImagesSection, { target: column, props: { taskId: 't1', canEdit: true } });
  await settle();
  column.querySelector('[aria-label="View receipt.png"]').click();
  await settle();
  const lightbox = document.querySelector('[role="dialog"][aria-label="receipt.png"]');
  expect(lightbox.parentElement).toBe(document.body);
  expect(document.activeElement).toBe(lightbox);
  lightbox.querySelector('button.close').click();
  await settle();
  expect(document.querySelector('[role="dialog"]')).toBeNull();
  unmount(view);
  column.remove();
});
