// Which competition's piste feed the machines engine pushes itself, so that
// the event console does not push a board from the log alone over it.
let served = '';

export const set_pushed_pistes = (competitionId: string): void => void (served = competitionId);
export const pushed_pistes = (): string => served;
