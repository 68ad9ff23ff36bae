export const node = 0;
