// The competition page's frame: which tabs it shows, which tab an address
// anchor selects, the tab kept across a language change, the action protocol
// every form of the page follows, and the event pages fetched ahead.

export const TABS = ['events', 'timetable', 'entries', 'registrations', 'staff', 'venue', 'settings'] as const;
export type TabId = (typeof TABS)[number];

export const TAB_LABELS: Record<TabId, string> = {
  events: 'tab_events',
  timetable: 'tab_timetable',
  entries: 'tab_online_entries',
  registrations: 'tab_registrations',
  staff: 'tab_staff',
  venue: 'tab_venue',
  settings: 'tab_settings',
};

export interface Standing {
  signedIn: boolean;
  paidEntries: boolean;
  lanClient: boolean;
}

export function present_tabs(s: Standing): TabId[] {
  return TABS.filter((tab) => {
    if (tab === 'entries') return s.signedIn ? s.paidEntries : !s.lanClient;
    if (tab === 'registrations') return s.signedIn && s.paidEntries;
    if (tab === 'staff') return s.signedIn;
    return true;
  });
}

const ANCHORS: Record<string, TabId> = {
  events: 'events',
  visibility: 'events',
  account: 'events',
  timetable: 'timetable',
  entries: 'entries',
  registrations: 'registrations',
  staff: 'staff',
  organisers: 'staff',
  referees: 'staff',
  'referee-usage': 'staff',
  venue: 'venue',
  'local-server': 'venue',
  pistes: 'venue',
  machines: 'venue',
  settings: 'settings',
  'competition-details': 'settings',
  delete: 'settings',
};

/** The tab an anchor (without "#") names, or null when it names none. */
export const anchor_tab = (anchor: string): TabId | null => (Object.hasOwn(ANCHORS, anchor) ? ANCHORS[anchor] : null);

/** The tab to show: the anchor's, else the one kept for a language change, else events; one not shown falls back to events. */
export function chosen_tab(anchor: string, kept: string | null, present: readonly TabId[]): TabId {
  const wanted = anchor_tab(anchor) ?? (kept !== null ? anchor_tab(kept) : null) ?? 'events';
  return present.includes(wanted) ? wanted : 'events';
}

export const kept_tab_key = (competitionId: string): string => `vanto-comp-tab:${competitionId}`;

/** Forms whose action ends in "/language" reload the page in another language: the tab is kept for it. */
export const keeps_tab = (action: string): boolean => action.endsWith('/language');

/** The notice each `done` key shows; other keys show none. */
export const NOTICES: Record<string, string> = {
  added: 'notice_added',
  removed: 'notice_removed',
  changed: 'notice_changed',
  invited: 'notice_invited',
  refereed: 'notice_refereed',
  desk: 'notice_desk',
  off: 'notice_off',
  pistes: 'notice_pistes',
  venue: 'notice_venue',
};

export const notice_key = (done: unknown, table: Record<string, string> = NOTICES): string | null =>
  typeof done === 'string' && Object.hasOwn(table, done) ? table[done] : null;

export type Outcome =
  | { kind: 'gone'; deleteFromVault: boolean }
  | {
      kind: 'answered';
      /** The refused answer, kept to refill its form and show its problem; null on success. */
      held: Record<string, unknown> | null;
      notice: string | null;
      /** Only a form whose action went through is cleared: a refused one keeps what was typed. */
      reset: boolean;
    };

/** What the page does with an action's answer. */
export function action_outcome(action: string, ok: boolean, answer: Record<string, unknown>, desktop: boolean): Outcome {
  if (answer.gone === true) return { kind: 'gone', deleteFromVault: desktop && action === 'delete' };
  return { kind: 'answered', held: ok ? null : answer, notice: notice_key(answer.done), reset: ok };
}

/** The problem a held answer shows, when it has one. */
export const held_problem = (held: Record<string, unknown> | null): string | null => (typeof held?.problem === 'string' ? held.problem : null);

/** The event pages fetched ahead, so every console opens without a network. */
export const prefetch_paths = (competitionId: string, events: readonly { id?: unknown }[]): string[] =>
  events.flatMap((e) => (typeof e.id === 'string' && e.id !== '' ? [`/competitions/${competitionId}/events/${e.id}`] : []));
