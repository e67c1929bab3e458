// Rolling a competition back to one of the vault's snapshots, writing under
// a device id of its own that says who restored it.
import { random_hex } from '../log/ids';
import { restore_device, restore_from_snapshot } from '../log/restore';
import type { OrganizerContext } from './context';
import { lan_device_prefix, signed_in } from './routing';

/**
 * The restoring device: under this device's LAN prefix when its LAN context
 * is this competition's, else under the signed-in account, else local.
 */
export function restore_device_for(ctx: OrganizerContext, competitionId: string, hex6: string = random_hex(6)): string {
  const accountId = signed_in(ctx) ? (ctx.account()?.id ?? null) : null;
  return restore_device(hex6, { devicePrefix: lan_device_prefix(ctx, competitionId), accountId });
}

/** The panel's restore, after the user confirmed it. */
export function restore_snapshot(ctx: OrganizerContext, competitionId: string, filename: string) {
  return restore_from_snapshot(competitionId, filename, restore_device_for(ctx, competitionId));
}
