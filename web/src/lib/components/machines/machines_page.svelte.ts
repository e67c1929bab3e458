// What the machines page keeps while open: the engine's last snapshot, a
// clock for the heard times, this laptop's LAN server status, and in a
// plain browser the competition as the page's API reads it.
import type { OrganizerContext } from '../../account/context';
import { cached_get } from '../../account/get_cache';
import type { MachinesEngine, MachinesSnapshot } from '../../apparatus/machines_engine';
import { is_desktop } from '../../host/bridge';
import { local_server_status, on_local_server_changed, type LocalServerStatus } from '../../lan/local_server';

export const CLOCK_MS = 5000;

export class MachinesPage {
  snapshot = $state.raw<MachinesSnapshot | null>(null);
  now = $state(Date.now());
  server = $state.raw<LocalServerStatus | null>(null);
  /** The competition as the API answers it, without an engine. */
  answer = $state.raw<Record<string, unknown> | null>(null);
  readonly engine: MachinesEngine | null;
  readonly desktop: boolean;
  readonly #ctx: OrganizerContext;

  constructor(ctx: OrganizerContext, engine: MachinesEngine | null) {
    this.#ctx = ctx;
    this.engine = engine;
    this.desktop = is_desktop() || engine !== null;
  }

  /** Follows the engine, the clock and the LAN server; the returned function stops. */
  start(): () => void {
    const stops: (() => void)[] = [];
    const clock = setInterval(() => (this.now = Date.now()), CLOCK_MS);
    stops.push(() => clearInterval(clock));
    if (this.engine !== null) {
      stops.push(this.engine.subscribe((s) => (this.snapshot = s)));
      void this.engine.refresh();
    }
    if (this.desktop) {
      const read = () =>
        void local_server_status().then(
          (s) => (this.server = s),
          () => (this.server = null),
        );
      read();
      stops.push(on_local_server_changed(read));
    }
    return () => stops.forEach((stop) => stop());
  }

  /** Points the engine at the page's competition, or reads it from the API without one. */
  follow(competitionId: string): void {
    if (competitionId === '') return;
    if (this.engine !== null) {
      this.engine.attach(competitionId);
      return;
    }
    void cached_get(this.#ctx, `/competitions/${competitionId}`).then(
      (a) => (this.answer = typeof a === 'object' && a !== null ? (a as Record<string, unknown>) : null),
      () => {},
    );
  }
}
