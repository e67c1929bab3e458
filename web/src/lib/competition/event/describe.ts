// Plain-language texts for a key two devices disagree about: what the key is
// about, and what each head's value says.
import type { Json, LogState } from '../../log/entry';
import type { Translator } from '../../i18n/translator';
import { parse_key, type Kind } from '../../log/keys';
import { NOTHING } from '../../log/readers';
import { display_name } from '../entries/names';
import { describe_dispatch_change } from '../dispatch/where';
import { describe_tableau_change } from '../tableau/describe';
import { describe_team_change } from '../teams/describe';
import { find_team } from '../teams/teams';
import { READERS, read_kind } from './kinds';

export interface ChangeText {
  what: string;
  says(value: Json): string;
}

// The kinds described here; the others belong to the concepts that own them.
const SETTINGS: ReadonlySet<Kind> = new Set(['format', 'targets', 'rounds', 'rankings', 'seeding', 'move', 'late', 'source']);

function fencer_name(tr: Translator, log: LogState, eventId: string, id: string): string {
  const v = read_kind(log, 'fencer', eventId, id);
  if (v !== NOTHING) return display_name(v);
  // A team event's bouts are between teams.
  return find_team(log, eventId, id)?.name ?? tr.t('describe_removed_fencer');
}

export function describe_change(tr: Translator, log: LogState, eventId: string, key: string): ChangeText | null {
  const parsed = parse_key(key);
  if (parsed === null || parsed.event !== eventId) return null;
  const { kind, rest } = parsed;
  const name = (id: string) => fencer_name(tr, log, eventId, id);
  switch (kind) {
    case 'fencer':
      return {
        what: tr.t('describe_fencer', { value1: name(rest[0]) }),
        says(value) {
          const v = value === null ? NOTHING : READERS.fencer(value);
          if (v === NOTHING) return tr.t('describe_removed');
          const parts = [
            `${v.given} ${v.family}`.trim(),
            v.club,
            v.nation,
            v.licence,
            v.dob ?? '',
            v.rank !== null ? tr.t('describe_ranked', { value1: v.rank }) : '',
          ];
          return parts.filter((p) => p !== '').join(', ');
        },
      };
    case 'present':
      return { what: tr.t('describe_present', { value1: name(rest[0]) }), says: (value) => tr.t(value === true ? 'describe_here' : 'describe_not_here') };
    case 'out':
      return {
        what: tr.t('describe_out', { value1: name(rest.at(-1) ?? '') }),
        says: (value) => (value === 'withdrew' ? tr.t('describe_withdrew') : value === 'excluded' ? tr.t('describe_excluded') : tr.t('describe_fencing')),
      };
    case 'bout': {
      const [a, b] = (rest.at(-1) ?? '').split(':');
      return {
        what: tr.t('describe_bout', { value1: name(a), value2: name(b) }),
        says(value) {
          const v = value === null ? NOTHING : READERS.bout(value);
          if (v === NOTHING) return tr.t('describe_no_score');
          return tr.t('describe_bout_score', { value1: name(a), value2: v.hits[0], value3: v.hits[1], value4: name(b), value5: name(v.winner === 0 ? a : b) });
        },
      };
    }
    case 'pools':
      return {
        what: tr.t('describe_pools'),
        says(value) {
          const order = value !== null && typeof value === 'object' && !Array.isArray(value) ? value.order : undefined;
          return Array.isArray(order) ? tr.t('describe_pools_made', { count: order.length }) : tr.t('describe_pools_thrown');
        },
      };
    case 'de':
    case 'tableau':
    case 'swap':
      return describe_tableau_change(tr, log, eventId, key);
    case 'where':
    case 'dispatch':
      return describe_dispatch_change(tr, log, eventId, key);
    case 'team':
    case 'member':
    case 'memberPresent':
    case 'defaultLineup':
    case 'lineup':
    case 'leg':
    case 'matchMeta':
    case 'boutLeg':
    case 'fixture':
    case 'approval':
    case 'league':
      return describe_team_change(tr, log, eventId, key);
    default:
      if (!SETTINGS.has(kind)) return null;
      return { what: tr.t('describe_setting', { value1: kind }), says: (value) => (value === null ? tr.t('describe_none') : JSON.stringify(value)) };
  }
}
