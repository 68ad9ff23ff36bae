// The fixed list of hints, which of them the dashboard's situation makes
// apply, and which one is offered.

const SETTINGS_MAKER_CALLOUT =
  'Choose the default here, then press Save at the bottom of Settings. Your current view keeps its own filter until the next launch.';

function makerBody(world) {
  if (world.maker === 'all') {
    return 'This view includes agent-created tasks. Choose Me to hide them, or change how Vantu opens in Settings.';
  }
  if (world.maker === 'agent') {
    return 'This view shows agent-created tasks. Choose Me or Anyone, or change how Vantu opens in Settings.';
  }
  if (world.savedMaker === 'me') {
    return 'Vantu opens on Me to keep agent-created tasks out of the way. Change the default in Settings, or switch this view.';
  }
  return 'This view is set to Me, so agent-created tasks are hidden. Switch this view, or change how Vantu opens in Settings.';
}

// `inSharing`: the control is in the sharing dialog of the selected project.
const dest = (target, label, described, more = {}) => ({
  target,
  label,
  described,
  inSettings: false,
  inSharing: false,
  inView: null,
  callout: null,
  ...more
});

export const HINT_CATALOGUE = [
  {
    id: 'maker-filter',
    title: 'Keep your own tasks in view',
    applies: (w) => ['list', 'calendar', 'timeline'].includes(w.view) && w.agentTasksExist,
    body: makerBody,
    destinations: [
      dest('task-maker-filter', 'Show Anyone, Me and Agents', 'Show the Anyone, Me and Agents filter'),
      dest('default-maker-filter', 'Settings', 'Open Default maker filter in Settings', {
        inSettings: true,
        callout: SETTINGS_MAKER_CALLOUT
      })
    ]
  },
  {
    id: 'date-scope',
    title: 'Today is a date filter',
    applies: (w) => w.view === 'list',
    body: () => 'All tasks removes the date filter. Your project and other filters still apply.',
    destinations: [dest('desk-date-scope', 'Show date choices', 'Show the Today and All tasks choices')]
  },
  {
    id: 'type-instead',
    title: 'Type when you cannot speak',
    applies: (w) => w.view === 'list',
    body: () => 'Use Type instead to enter a capture without the microphone.',
    destinations: [dest('desk-type', 'Show Type instead', 'Show the Type instead button')]
  },
  {
    id: 'rules',
    title: 'Give future captures a standing rule',
    applies: (w) => w.rulesReady,
    body: () =>
      'Add a rule in Settings, review it, then confirm it. An explicit instruction in a capture takes precedence.',
    destinations: [
      dest('settings-rules', 'Show Rules', 'Open the Rules card in Settings', {
        inSettings: true,
        callout: 'Write the instruction, then review and confirm it. Nothing becomes a rule until you do.'
      })
    ]
  },
  {
    id: 'plan-agents',
    title: 'Plan has its own agent-task setting',
    applies: (w) => w.view === 'plan' && w.planExcludesAgents !== null && w.planExcludesAgents !== undefined,
    body: (w) =>
      w.planExcludesAgents
        ? 'Plan is leaving agent-created tasks out, independently of your task-view filter.'
        : 'Plan can leave agent-created tasks out, independently of your task-view filter.',
    destinations: [
      dest('settings-plan-agents', 'Show Plan setting', 'Open the Plan agent-task setting in Settings', {
        inSettings: true,
        callout: "This one is Plan's alone. Your task-view filter is unaffected either way."
      })
    ]
  },
  {
    id: 'transcripts',
    title: 'Find your capture history',
    applies: () => true,
    body: () => 'Transcripts keeps the words from previous captures and the recorded changes.',
    destinations: [dest('transcripts-heading', 'Show Transcripts', 'Open Transcripts', { inView: 'transcripts' })]
  },
  {
    id: 'sharing',
    title: 'Share a project with someone',
    applies: (w) => w.shareableProject,
    body: () =>
      'Invite somebody by email and they get their own copy that stays in step with yours. Nothing is sent until you send it.',
    destinations: [dest('project-sharing', 'Show Sharing', 'Open the Sharing panel for this project', { inSharing: true })]
  }
];

/** The hints that apply to `world`, in catalogue order; none before the list settled. */
export function applicableHints(world) {
  if (!world?.settled) return [];
  return HINT_CATALOGUE.filter((hint) => hint.applies(world));
}

/** The hint to offer, or null: none while hidden, quiet or a panel is open. */
export function suggestedHint(world, { seen, quiet, hidden }) {
  if (hidden || quiet || world?.panel) return null;
  return applicableHints(world).find((hint) => !seen.includes(hint.id)) ?? null;
}

/** How many applicable hints are not dismissed. */
export function suggestionCount(world, seen) {
  return applicableHints(world).filter((hint) => !seen.includes(hint.id)).length;
}
