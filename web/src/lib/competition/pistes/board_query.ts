// The piste board's address options for a venue screen: which pistes it
// shows, whether the sides are swapped and whether it runs as a kiosk.

export interface BoardScreen {
  pistes?: readonly string[] | null;
  mirror?: boolean | null;
}

/**
 * "?pistes=1,2&mirror=1&kiosk=1", each option only when it applies; "" when
 * none does. Piste names are encoded, so a name holding "&" or "#" cannot cut
 * the link; the commas between them stay as they are.
 */
export function board_query(screen: BoardScreen, kiosk: boolean): string {
  const options: string[] = [];
  const pistes = (screen.pistes ?? []).filter((p) => p !== '');
  if (pistes.length > 0) options.push(`pistes=${pistes.map(encodeURIComponent).join(',')}`);
  if (screen.mirror === true) options.push('mirror=1');
  if (kiosk) options.push('kiosk=1');
  return options.length === 0 ? '' : `?${options.join('&')}`;
}
