// The calendar's mode and anchor, held by the page so that they stay the
// same across view switches. The anchor is today until the user moves it.

import { moveAnchor } from './calendar.js';

export const MODES = [
  { value: 'month', label: 'Month', unit: 'month' },
  { value: 'week', label: 'Week', unit: 'week' },
  { value: 'day', label: 'Day', unit: 'day' }
];

export class CalendarState {
  mode = $state('month');
  #anchor = $state(null);

  /** The anchor date: the one the user chose, else `today`. */
  anchorFor(today) {
    return this.#anchor ?? today;
  }

  step(today, by) {
    this.#anchor = moveAnchor(this.mode, this.anchorFor(today), by);
  }

  toToday(today) {
    this.#anchor = today;
  }

  /** A day of the month grid (its cell or its "+N more"). */
  showDay(date) {
    this.mode = 'day';
    this.#anchor = date;
  }
}
