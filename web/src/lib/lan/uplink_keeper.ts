// Keeps one uplink running while this laptop hosts and the user is signed in,
// restarted whenever one of its parameters changes (a new sign-in's token).
import { is_desktop } from '../host/bridge';
import type { LocalServerStatus } from './local_server';
import { start_uplink, type UplinkParams, type UplinkView } from './uplink';

/** What the uplink's keeper needs of the organizer context. */
export interface UplinkContext {
  readonly base: string;
  token(): string | null;
  account(): { id?: string } | null;
  localServerStatus(): LocalServerStatus | null;
  setUplink(state: UplinkView | null): void;
  onChange(listener: () => void): () => void;
}

/** The uplink's parameters while this laptop hosts and the user is signed in, else null. */
export function uplink_params(ctx: UplinkContext, onState: UplinkParams['onState']): UplinkParams | null {
  const status = ctx.localServerStatus();
  const token = ctx.token();
  const accountId = ctx.account()?.id;
  if (!is_desktop() || !status?.running || !status.competitionId || !status.hostToken || !token || !accountId) return null;
  return { competitionId: status.competitionId, hubPort: status.port, hubToken: status.hostToken, cloudBase: ctx.base, cloudToken: token, onState };
}

/** Before the first cycle has reported, the uplink is syncing. */
export const FIRST_CYCLE: UplinkView = { status: 'idle', syncing: true, pending: 0, lastSyncedAt: null };

/**
 * Keeps one uplink running for the context's current parameters: it follows
 * every change of the context, and `update` checks again. `onChange` hears
 * every new uplink state.
 */
export function uplink_keeper(ctx: UplinkContext, onChange: () => void = () => {}, start: (p: UplinkParams) => () => void = start_uplink) {
  let running: { key: string; stop: () => void } | null = null;
  const update = () => {
    const current = { key: '', stop: () => {} };
    // A stopped uplink's last cycle may still report: only the running one counts.
    const p = uplink_params(ctx, (state) => {
      if (running !== current) return;
      ctx.setUplink(state);
      onChange();
    });
    current.key = p === null ? '' : [p.competitionId, p.hubPort, p.hubToken, p.cloudBase, p.cloudToken].join('|');
    if ((running?.key ?? '') === current.key) return;
    running?.stop();
    running = null;
    if (p === null) {
      ctx.setUplink(null);
      onChange();
      return;
    }
    running = current;
    ctx.setUplink(FIRST_CYCLE);
    onChange();
    current.stop = start(p);
  };
  const unsubscribe = ctx.onChange(update);
  return {
    update,
    stop() {
      unsubscribe();
      running?.stop();
      running = null;
    },
  };
}
