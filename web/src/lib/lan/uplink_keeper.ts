// Keeps one uplink running while this laptop hosts and the user is signed in.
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
}

/** The uplink's parameters while this laptop hosts and the user is signed in, else null. */
export function uplink_params(ctx: UplinkContext, onState: UplinkParams['onState']): UplinkParams | null {
  const status = ctx.localServerStatus();
  const token = ctx.token();
  const accountId = ctx.account()?.id;
  if (!is_desktop() || !status?.running || !status.competitionId || !status.hostToken || !token || !accountId) return null;
  return { competitionId: status.competitionId, hubPort: status.port, hubToken: status.hostToken, cloudBase: ctx.base, cloudToken: token, onState };
}

/** Keeps one uplink running for the current parameters; call `update` whenever they may have changed. */
export function uplink_keeper(ctx: UplinkContext, onChange: () => void) {
  let running: { key: string; stop: () => void } | null = null;
  const update = () => {
    const p = uplink_params(ctx, (state) => {
      ctx.setUplink(state);
      onChange();
    });
    const key = p === null ? '' : [p.competitionId, p.hubPort, p.hubToken, p.cloudBase, p.cloudToken].join('|');
    if (running?.key === key) return;
    running?.stop();
    running = null;
    if (p !== null) running = { key, stop: start_uplink(p) };
    else ctx.setUplink(null);
  };
  return { update, stop: () => (running?.stop(), (running = null)) };
}
