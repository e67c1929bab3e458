// Plain-language texts for a key of a team kind two devices disagree about.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { parse_key } from '../../log/keys';
import { NOTHING, type Reader } from '../../log/readers';
import type { ChangeText } from '../event/describe';
import { READERS, read_team_kind } from './kinds';
import { member_list } from './teams';

const SETTINGS = new Set(['memberPresent', 'defaultLineup', 'league']);

function read<T>(reader: Reader<T>, value: Json): T | null {
  if (value === null) return null;
  const v = reader(value);
  return v === NOTHING ? null : v;
}

export function describe_team_change(tr: Translator, log: LogState, eventId: string, key: string): ChangeText | null {
  const parsed = parse_key(key);
  if (parsed === null || parsed.event !== eventId) return null;
  const { kind, rest } = parsed;
  const team_name = (id: string) => {
    const t = read_team_kind(log, 'team', eventId, id);
    return t === NOTHING ? id : t.name;
  };
  switch (kind) {
    case 'team':
      return {
        what: tr.t('describe_team', { value1: rest[0] ?? '' }),
        says(value) {
          const v = read(READERS.team, value);
          if (v === null) return tr.t('describe_removed');
          return [v.name, v.club, v.nation, v.rank !== null ? tr.t('describe_ranked', { value1: v.rank }) : ''].filter((p) => p !== '').join(', ');
        },
      };
    case 'member':
      return {
        what: tr.t('describe_member', { value1: rest[0] ?? '', value2: rest[1] ?? '' }),
        says(value) {
          const v = read(READERS.member, value);
          if (v === null) return tr.t('describe_removed');
          return [`${v.given} ${v.family}`.trim(), v.club, v.nation].filter((p) => p !== '').join(', ');
        },
      };
    case 'lineup': {
      // The match id may hold "/": the side is the last segment.
      const teamSide = Number(rest.at(-1));
      return {
        what: tr.t('describe_lineup', { value1: teamSide + 1 }),
        says(value) {
          const v = read(READERS.lineup, value);
          if (v === null) return tr.t('describe_cleared');
          const names = new Map(member_list(log, eventId).map((m) => [m.id, m.name]));
          const name = (id: string) => (id === '' ? '—' : (names.get(id) ?? id));
          let text = v.starters.map(name).join(', ');
          if (v.reserve !== null) text += tr.t('describe_lineup_reserve', { value1: name(v.reserve) });
          if (v.locked === true) text += tr.t('describe_lineup_locked');
          return text;
        },
      };
    }
    case 'leg':
      return {
        what: tr.t('describe_leg', { value1: rest.at(-1) ?? '' }),
        says(value) {
          const v = read(READERS.leg, value);
          return v === null ? tr.t('describe_no_score') : tr.t('describe_leg_score', { value1: v.cumulative[0], value2: v.cumulative[1], value3: v.endedBy });
        },
      };
    case 'matchMeta':
      return {
        what: tr.t('describe_match_meta', { value1: rest.at(-1) ?? '' }),
        says(value) {
          const v = read(READERS.matchMeta, value);
          return v === null ? tr.t('describe_cleared') : tr.t('describe_match_meta_value', { value1: v.slots123 + 1, value2: v.pBlackAdvantage + 1 });
        },
      };
    case 'boutLeg':
      return {
        what: tr.t('describe_bout_leg', { value1: rest.at(-1) ?? '' }),
        says(value) {
          const v = read(READERS.boutLeg, value);
          return v === null ? tr.t('describe_no_score') : tr.t('describe_bout_leg_score', { value1: v.hits[0], value2: v.hits[1], value3: v.winner + 1 });
        },
      };
    case 'fixture':
      return {
        what: tr.t('describe_fixture', { value1: rest[0] ?? '' }),
        says(value) {
          const v = read(READERS.fixture, value);
          return v === null
            ? tr.t('describe_removed')
            : tr.t('describe_fixture_value', { value1: team_name(v.home), value2: team_name(v.away), value3: v.kind });
        },
      };
    case 'approval':
      return {
        what: tr.t('describe_approval', { value1: Number(rest[1]) + 1 }),
        says(value) {
          const v = read(READERS.approval, value);
          if (v === null) return tr.t('describe_cleared');
          const note = v.disputeNote !== undefined && v.disputeNote !== '' ? tr.t('describe_approval_dispute', { value1: v.disputeNote }) : '';
          return tr.t('describe_approval_value', { value1: v.approvedByName }) + note;
        },
      };
    default:
      if (!SETTINGS.has(kind)) return null;
      return { what: tr.t('describe_setting', { value1: kind }), says: (value) => (value === null ? tr.t('describe_none') : JSON.stringify(value)) };
  }
}
