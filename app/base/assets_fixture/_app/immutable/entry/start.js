export function start(element) { element.dataset.started = "yes"; }
