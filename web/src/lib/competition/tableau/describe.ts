// Plain-language texts for a table's keys two devices disagree about.
import type { Translator } from '../../i18n/translator';
import type { Json, LogState } from '../../log/entry';
import { parse_key } from '../../log/keys';
import { NOTHING } from '../../log/readers';
import { display_name } from '../entries/names';
import type { ChangeText } from '../event/describe';
import { read_kind } from '../event/kinds';
import { de_bout, tableau_record } from './kinds';

/** What a DE bout, a table or a swap list says; null for another kind. */
export function describe_tableau_change(tr: Translator, log: LogState, eventId: string, key: string): ChangeText | null {
  const parsed = parse_key(key);
  if (parsed === null || parsed.event !== eventId) return null;
  const name = (id: string) => {
    const v = read_kind(log, 'fencer', eventId, id);
    return v === NOTHING ? tr.t('describe_removed_fencer') : display_name(v);
  };
  switch (parsed.kind) {
    case 'de':
      return {
        what: tr.t('de_describe_bout'),
        says(value: Json) {
          const v = value === null ? NOTHING : de_bout(value);
          if (v === NOTHING) return tr.t('describe_no_score');
          const [a, b] = v.fencers;
          const winner = name(v.fencers[v.winner]);
          if (v.hits === null) return tr.t('de_describe_no_bout', { value1: winner });
          return tr.t('de_describe_score', { value1: name(a), value2: v.hits[0], value3: v.hits[1], value4: name(b), value5: winner });
        },
      };
    case 'tableau':
      return {
        what: tr.t('de_describe_tableau'),
        says(value: Json) {
          const v = value === null ? NOTHING : tableau_record(value);
          return v === NOTHING ? tr.t('describe_pools_thrown') : tr.t('describe_pools_made', { count: v.seeds.length });
        },
      };
    case 'swap':
      return { what: tr.t('describe_setting', { value1: 'swap' }), says: (value: Json) => (value === null ? tr.t('describe_none') : JSON.stringify(value)) };
    default:
      return null;
  }
}
