import { describe, expect, it, vi } from 'vitest';
import { askSettingsEarly, takeSettings } from './firstSettings.js';

describe('first settings', () => {
  it('answers the first take with the early call and asks again after it', async () => {
    const invoke = vi.fn().mockResolvedValueOnce({ theme: 'dark' }).mockResolvedValueOnce({ theme: 'light' });
    askSettingsEarly(invoke);
    expect(await takeSettings(invoke)).toEqual({ theme: 'dark' });
    expect(await takeSettings(invoke)).toEqual({ theme: 'light' });
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(invoke).toHaveBeenCalledWith('get_settings');
  });

  it('keeps an early failure for whoever takes it, unreported until then', async () => {
    const invoke = vi.fn().mockRejectedValueOnce('The settings could not be read.');
    askSettingsEarly(invoke);
    await new Promise((done) => setTimeout(done, 0));
    await expect(takeSettings(invoke)).rejects.toBe('The settings could not be read.');
  });
});
