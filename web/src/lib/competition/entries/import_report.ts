// The texts of an import: the preview's counts and warnings, and the report
// after the batch is written.
import type { Translator } from '../../i18n/translator';
import { weapon_name, gender_name } from '../../i18n/label';
import type { ImportComparison } from './entries';
import type { FieFile } from './fie_xml';
import type { ImportFormat, Role } from './import_text';
import { NAME_ROLES } from './import_text';
import { display_name } from './names';

export const PREVIEW_ROWS = 5;

export const FORMAT_KEYS: Record<Exclude<ImportFormat, 'empty'>, string> = {
  fie: 'import_format_fie',
  fff: 'import_format_fff',
  tsv: 'import_format_tsv',
  csv: 'import_format_csv',
};

export const ROLE_KEYS: Record<Role, string> = {
  ignore: 'import_role_ignore',
  name: 'import_role_name',
  family: 'import_role_family',
  given: 'import_role_given',
  club: 'import_role_club',
  division: 'import_role_division',
  homeNation: 'import_role_home_nation',
  nation: 'import_role_nation',
  licence: 'import_role_licence',
  rating: 'import_role_rating',
  dob: 'import_role_dob',
  gender: 'import_role_gender',
  rank: 'import_role_rank',
  second: 'import_role_second',
  third: 'import_role_third',
  fourth: 'import_role_fourth',
  fifth: 'import_role_fifth',
};

/** "new", "updated", "unchanged", "to check". */
export function import_counts(tr: Translator, c: ImportComparison): string[] {
  return [
    tr.t('import_count_new', { value1: c.added.length }),
    tr.t('import_count_updated', { value1: c.changed.length }),
    tr.t('import_count_unchanged', { value1: c.same.length }),
    tr.t('import_count_check', { value1: c.doubtful.length }),
  ];
}

export const has_name_column = (columns: readonly Role[]): boolean => columns.some((r) => NAME_ROLES.has(r));

/** The warning when an FIE XML file names another weapon, or another gender than a gender's event. */
export function wrong_event_warning(tr: Translator, file: FieFile | null, event: { weapon: string; gender: string }): string | null {
  if (file === null) return null;
  const weapon = file.weapon !== null && file.weapon !== event.weapon;
  const gender = file.gender !== null && event.gender !== 'mixed' && file.gender !== event.gender;
  if (!weapon && !gender) return null;
  return tr.t('import_wrong_event', {
    value1: gender_name(tr, file.gender ?? event.gender).toLocaleLowerCase(tr.locale),
    value2: weapon_name(tr, file.weapon ?? event.weapon).toLocaleLowerCase(tr.locale),
  });
}

/** The first 4 names, then "and N more". */
export function name_list(tr: Translator, names: readonly string[]): string {
  const shown = names.slice(0, 4).join(', ');
  return names.length > 4 ? shown + tr.t('import_names_more', { value1: names.length - 4 }) : shown;
}

/** What the import wrote, what it left, and which headed columns it did not read. */
export function import_report(tr: Translator, c: ImportComparison, ignoredHeadings: readonly string[]): string {
  let text = tr.t('import_added', { count: c.added.length });
  if (c.changed.length > 0)
    text += tr.t('import_changed', {
      value1: c.changed.length,
      value2: name_list(
        tr,
        c.changed.map((x) => display_name(x.value)),
      ),
    });
  text += c.same.length > 0 ? tr.t('import_already', { value1: c.same.length, value2: name_list(tr, c.same.map(display_name)) }) : tr.t('import_full_stop');
  if (c.doubtful.length > 0) text += tr.t('import_to_check', { value1: c.doubtful.length });
  if (ignoredHeadings.length > 0) {
    const quoted = ignoredHeadings.map((h) => tr.t('import_quoted', { value1: h })).join(', ');
    text += tr.t('import_not_read', { count: ignoredHeadings.length, value2: quoted });
  }
  return text;
}

/** How a side of a doubtful pair reads: club (or "no club"), nation and "ranked N". */
export function doubtful_side(tr: Translator, f: { club: string; nation: string; rank: number | null }): string {
  const parts = [f.club || tr.t('import_no_club'), f.nation, f.rank !== null ? tr.t('describe_ranked', { value1: f.rank }) : ''];
  return parts.filter((p) => p !== '').join(', ');
}
